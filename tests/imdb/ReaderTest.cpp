// The generated readers and the restore into the database, over a scripted cursor: the select
// texts, the rows read column by column, and the statements a restore hands to the cursor.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <vector>

#include "HostLock.h"
#include "generated/imdb/Registry.h"
#include "generated/imdb/dBProcs.h"
#include "generated/imdb/locationReader.h"
#include "generated/imdb/productsupportsfeatureReader.h"
#include "imdb/QTFTPDB_FastAccessFactory.h"
#include "support/TempRoot.h"

namespace {

using Row = std::map<std::string, std::string>;

// Plays back rows and records every text it is given.
class ScriptedCursor : public QTFTPDB_FastAccess {
 public:
  // The log is held by reference, so it must outlive the cursor; the rows are moved in and
  // replayed by index.
  ScriptedCursor(const char* table, std::vector<Row> rows, std::vector<std::string>& log,
                 bool throwOnExecute = false)
      : QTFTPDB_FastAccess(table),
        m_rows(std::move(rows)),
        m_log(log),
        m_throwOnExecute(throwOnExecute) {}

  // Rewinds to the first row, so each select replays the same scripted rows from the start.
  void SelectCustom(const std::string& sql) override {
    m_log.push_back("select: " + sql);
    m_at = 0;
  }
  // The statement is logged before the throw, so a failing statement still shows up in the log.
  bool execute(const std::string& sql) override {
    m_log.push_back("execute: " + sql);
    if (m_throwOnExecute) {
      throw std::runtime_error("connection lost");
    }
    return true;
  }
  // Every update reports exactly one affected row and never throws, whatever throwOnExecute says.
  int executeUpdate(const std::string& sql) override {
    m_log.push_back("executeUpdate: " + sql);
    return 1;
  }
  bool IsEOF() const override { return m_at >= m_rows.size(); }
  void MoveNext() override { ++m_at; }
  std::string getGuid(const std::string& column) const override { return value(column); }
  std::string getString(const std::string& column) const override { return value(column); }
  // The leading "0" makes a missing column parse as 0 instead of making std::stoi throw; a value
  // of "4" becomes "04" and reads as 4.
  int getInt(const std::string& column) const override { return std::stoi("0" + value(column)); }
  // Only the exact text "1" reads as true; a missing column reads as false.
  bool getBool(const std::string& column) const override { return value(column) == "1"; }

 private:
  // Reads the current row, so it must only be called while IsEOF() is false; a column absent from
  // the row gives an empty string.
  std::string value(const std::string& column) const {
    auto it = m_rows[m_at].find(column);
    return it == m_rows[m_at].end() ? std::string() : it->second;
  }
  std::vector<Row> m_rows;
  size_t m_at = 0;
  // Not owned: it points at the caller's vector (or the factory's log), which gathers every text
  // this cursor gets.
  std::vector<std::string>& m_log;
  const bool m_throwOnExecute;
};

// Counts cursors out and back so a test can check that each created cursor reaches Destroy, even
// when a statement throws; all its cursors write into the one shared log.
class ScriptedFactory : public QTFTPDB_FastAccessFactory {
 public:
  QTFTPDB_FastAccess* Create(const char* table) override {
    ++created;
    // The cursor gets no rows, so any select on it is at EOF at once and only the statements a
    // restore sends are scripted.
    return new ScriptedCursor(table, {}, log, throwOnExecute);
  }
  void Destroy(QTFTPDB_FastAccess** cursor) override {
    ++destroyed;
    // After counting, the cursor is handed to the base factory's Destroy.
    QTFTPDB_FastAccessFactory::Destroy(cursor);
  }
  std::vector<std::string> log;
  bool throwOnExecute = false;
  int created = 0;
  int destroyed = 0;
};

// The second scripted row has only pkid and isstandard, so its other columns read as empty text, 0
// or false.
TEST(ReaderTest, LoadsRowsColumnByColumnFromTheSelect) {
  qtftp::test::HostLock::install();
  std::vector<std::string> log;
  ScriptedCursor cursor("location",
                        {{{"pkid", "k1"}, {"name", "One"}, {"fkmatrix", "m"}, {"id", "4"}},
                         {{"pkid", "k2"}, {"isstandard", "1"}}},
                        log);
  QTFTPDB_Read_LOCATION_List reader(&cursor);
  // With no clause the select text keeps a space before the semicolon, as the first expectation
  // shows.
  reader.SelectAll();
  auto& table = qtftpdb_get_location_table();
  for (; !reader.IsEOF(); reader.MoveNext()) {
    QTFTPDB_LOCATION row;
    reader.get_row(row);
    // The rows read go into the in-memory location table, keyed by pkid.
    table.insert(row.pkid_m, row, nullptr);
  }
  EXPECT_EQ(log, std::vector<std::string>{"select: select * from location ;"});
  QTFTPDB_LOCATION row;
  ASSERT_TRUE(table.find("k1", row));
  EXPECT_EQ(row.fkmatrix_m, gStrDict2.find("m"));
  // The text "4" comes back as the integer 4 through getInt.
  EXPECT_EQ(row.id_m, 4);
  ASSERT_TRUE(table.find("k2", row));
  EXPECT_TRUE(row.isstandard_m);

  std::vector<std::string> featureLog;
  ScriptedCursor features("productsupportsfeature", {}, featureLog);
  QTFTPDB_Read_PRODUCTSUPPORTSFEATURE_List featureReader(&features);
  // The custom clause is placed between the table name and the semicolon.
  featureReader.SelectCustom("where tkmodel = 7");
  EXPECT_EQ(featureLog.back(), "select: select * from productsupportsfeature where tkmodel = 7;");
  // No rows were scripted, so the reader is at its end right after the select.
  EXPECT_TRUE(featureReader.IsEOF());
}

TEST(ReaderTest, RestoreIntoTheDatabaseRunsInsertsAndUpdatesOnOneCursor) {
  qtftp::test::HostLock::install();
  qtftp::test::TempRoot root;
  const std::string folder = root.makeDir("/tmp").string();
  auto& table = qtftpdb_get_location_table();
  for (const char* key : {"a", "b"}) {
    QTFTPDB_LOCATION row;
    row.pkid_m = key;
    row.name_m = std::string("name ") + key;
    table.insert(key, row, nullptr);
  }
  QTFTPDB_dBProcs procs;
  // The dump holds a with "name a" and b, before a is renamed and b removed in memory.
  ASSERT_TRUE(procs.QTFTPDB_ToXml_LOCATION_TABLE(folder.c_str()));
  QTFTPDB_LOCATION changed;
  table.find("a", changed);
  changed.name_m = "renamed";
  table.insert("a", changed, nullptr);
  table.remove("b", nullptr);

  ScriptedFactory factory;
  // With the last argument true the dump goes to the database: a, still present, gets an UPDATE
  // back to its dumped name, and b, now missing, gets an INSERT; both statements use one cursor.
  ASSERT_TRUE(procs.QTFTPDB_FromXml_LOCATION_TABLE(factory, folder.c_str(), nullptr, true));
  EXPECT_EQ(factory.log,
            (std::vector<std::string>{
                "executeUpdate: UPDATE location SET name = 'name a' WHERE pkid = 'a';",
                "execute: INSERT INTO location (pkid, id, name) VALUES ('b', '0', 'name b');"}));
  EXPECT_EQ(factory.created, 1);
  EXPECT_EQ(factory.destroyed, 1);
  // A restore into the database leaves memory as it was, so b is still gone and only a remains.
  EXPECT_EQ(table.size(), 1);

  // With false the same dump goes back into memory only: no statement reaches a cursor (the log
  // stays at two entries) and b returns.
  ASSERT_TRUE(procs.QTFTPDB_FromXml_ALL_TABLES(factory, folder.c_str(), nullptr, false));
  EXPECT_EQ(table.size(), 2);
  EXPECT_EQ(factory.log.size(), 2u);
}

// The restore of every table puts the 53 enumeration tables back into memory only, whatever the
// caller asks; the tables after them follow the caller. The first, the 53rd (the last
// enumeration table) and the 54th table of the load order each have a row; their dumps are the
// only ones in the folder.
TEST(ReaderTest, RestoreOfEveryTableKeepsTheEnumerationTablesInMemory) {
  qtftp::test::HostLock::install();
  qtftp::test::TempRoot root;
  const std::string folder = root.makeDir("/tmp").string();
  QTFTPDB_TYPEAPPSERVER first;
  first.enum_m = 3;
  first.name_m = "First";
  qtftpdb_get_typeappserver_table().insert(first.enum_m, first, nullptr);
  QTFTPDB_TYPEZZUSERINFO last;
  last.enum_m = 2;
  last.moniker_m = "USER_INFO_PHONE";
  last.name_m = "phone";
  qtftpdb_get_typezzuserinfo_table().insert(last.enum_m, last, nullptr);
  QTFTPDB_APPLICATIONDIALRULE rule;
  rule.pkid_m = "r1";
  rule.name_m = "Rule";
  rule.tkapplicationdialrule_m = 1;
  qtftpdb_get_applicationdialrule_table().insert(rule.pkid_m, rule, nullptr);
  QTFTPDB_dBProcs procs;
  ASSERT_TRUE(procs.QTFTPDB_ToXml_TYPEAPPSERVER_TABLE(folder.c_str()));
  ASSERT_TRUE(procs.QTFTPDB_ToXml_TYPEZZUSERINFO_TABLE(folder.c_str()));
  ASSERT_TRUE(procs.QTFTPDB_ToXml_APPLICATIONDIALRULE_TABLE(folder.c_str()));
  qtftpdb_get_typeappserver_table().clear();
  qtftpdb_get_typezzuserinfo_table().clear();
  qtftpdb_get_applicationdialrule_table().clear();

  ScriptedFactory factory;
  // Asked for the database, only the applicationdialrule row becomes a statement, and one cursor
  // serves the whole restore.
  ASSERT_TRUE(procs.QTFTPDB_FromXml_ALL_TABLES(factory, folder.c_str(), nullptr, true));
  EXPECT_EQ(factory.log,
            (std::vector<std::string>{"execute: INSERT INTO applicationdialrule (pkid, name, "
                                      "tkapplicationdialrule) VALUES ('r1', 'Rule', '1');"}));
  EXPECT_EQ(factory.created, 1);
  QTFTPDB_TYPEAPPSERVER firstBack;
  ASSERT_TRUE(qtftpdb_get_typeappserver_table().find(3, firstBack));
  EXPECT_EQ(firstBack.name_m, "First");
  QTFTPDB_TYPEZZUSERINFO lastBack;
  ASSERT_TRUE(qtftpdb_get_typezzuserinfo_table().find(2, lastBack));
  EXPECT_EQ(lastBack.moniker_m, "USER_INFO_PHONE");
  EXPECT_EQ(lastBack.name_m, "phone");
  // That table's row went to the database, so the cleared in-memory table stays empty.
  EXPECT_EQ(qtftpdb_get_applicationdialrule_table().size(), 0);
}

// The exception of a failing cursor leaves the restore, but the cursor (and with it its
// database connection) is still given back to the factory.
TEST(ReaderTest, RestoreGivesTheCursorBackWhenAStatementThrows) {
  qtftp::test::HostLock::install();
  qtftp::test::TempRoot root;
  const std::string folder = root.makeDir("/tmp").string();
  auto& table = qtftpdb_get_location_table();
  // Clearing first makes "gone" the only row in the dump, so the restore has exactly one row to
  // insert.
  table.clear();
  QTFTPDB_LOCATION row;
  row.pkid_m = "gone";
  table.insert(row.pkid_m, row, nullptr);
  QTFTPDB_dBProcs procs;
  ASSERT_TRUE(procs.QTFTPDB_ToXml_LOCATION_TABLE(folder.c_str()));
  // With the row removed from memory, the restore must INSERT it, which reaches the throwing
  // execute.
  table.remove("gone", nullptr);

  ScriptedFactory factory;
  factory.throwOnExecute = true;
  EXPECT_THROW(procs.QTFTPDB_FromXml_LOCATION_TABLE(factory, folder.c_str(), nullptr, true),
               std::runtime_error);
  EXPECT_EQ(factory.created, 1);
  // Destroy still runs once, matching the one Create, although the exception left the restore.
  EXPECT_EQ(factory.destroyed, 1);
}

}  // namespace
