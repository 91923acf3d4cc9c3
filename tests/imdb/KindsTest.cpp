// The generator, through its test schema: every column kind, column option, index form and
// the default-row flag, compiled and exercised, and its SQLite DDL loaded into sqlite3.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "HostLock.h"
#include "SqlShell.h"
#include "generated/imdb/kinds.h"
#include "support/TempRoot.h"

// The registry of the product tables does not know the test table; this stands in for it.
QTFTPDB_KINDS_TABLE& qtftpdb_get_kinds_table() {
  // A function-local static, built on first call and shared by every test in this file; SetUp
  // empties it, so no test may rely on rows left by another.
  static QTFTPDB_KINDS_TABLE table;
  return table;
}

namespace {

// Each test installs the host lock before clearing the table, so the clear already runs with the
// host's acquire and release set in QTFTPDB_LOCK.
class KindsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qtftp::test::HostLock::install();
    table.clear();
  }
  QTFTPDB_KINDS_TABLE& table = qtftpdb_get_kinds_table();

  // Only the key is set; every other field keeps the schema defaults checked in
  // DefaultsComeFromTheSchema.
  static QTFTPDB_KINDS row(const std::string& pkid) {
    QTFTPDB_KINDS r;
    r.pkid_m = pkid;
    return r;
  }
};

TEST_F(KindsTest, DefaultsComeFromTheSchema) {
  const QTFTPDB_KINDS r;
  EXPECT_EQ(r.table_idx_m, 9999);
  EXPECT_TRUE(r.enabled_m);
  EXPECT_FALSE(r.isdefault_m);
  EXPECT_EQ(r.count_m, -1);
  EXPECT_EQ(r.label_m, "none");
  // Interned fields hold a handle from gStrDict2, so their default is compared with the handle
  // found for the empty string, not with a text.
  EXPECT_EQ(r.fkowner_m, gStrDict2.find(""));
  EXPECT_EQ(r.blob_m, gStrDict2.find(""));
}

TEST_F(KindsTest, MemoryCountsAndStatisticsFollowTheKinds) {
  QTFTPDB_KINDS r = row("key");
  r.doc_m = "{}";
  r.ikdevice_m = "dev";
  r.fkowner_m = gStrDict2.find("owner");
  r.blob_m = gStrDict2.find("<big/>");
  // own texts pkid, doc, ikdevice, label, stamp, note 6 x 24; interned 3 x 4; int 4; bools 2 x 1
  EXPECT_EQ(r.mem_size(), 162u + 3 + 2 + 3 + 4);
  // The 3 + 2 + 3 + 4 above are the lengths of key, {}, dev and none held in the row's own texts;
  // here 5 and 6 are the lengths of the interned owner and <big/>.
  EXPECT_EQ(r.virtual_mem_size(), 60u + 5 + 6);
  QTFTPDB_STATS stats;
  r.column_sizes(stats, true);
  // Only doc, label, stamp and note may appear: pkid, ikdevice and the interned columns get no
  // statistics entry.
  std::set<std::string> names;
  for (const auto& [name, col] : stats.column_sizes_m) {
    names.insert(name);
  }
  EXPECT_EQ(names, (std::set<std::string>{"doc", "label", "stamp", "note"}));
}

TEST_F(KindsTest, DefaultRowKeyIsTheLastFlaggedRow) {
  std::string pkid;
  // An empty table has no default row, and the output key is not relied on.
  EXPECT_FALSE(table.get_default_pkid(pkid));
  QTFTPDB_KINDS a = row("a");
  a.isdefault_m = true;
  QTFTPDB_KINDS b = row("b");
  b.isdefault_m = true;
  table.insert("a", a, nullptr);
  table.insert("b", b, nullptr);
  // Both rows are flagged; the later insert, b, wins.
  ASSERT_TRUE(table.get_default_pkid(pkid));
  EXPECT_EQ(pkid, "b");
  table.remove("b", nullptr);
  // Row a is still flagged, yet no default is reported, so removing the default row does not fall
  // back to an earlier flagged one.
  EXPECT_FALSE(table.get_default_pkid(pkid));
}

TEST_F(KindsTest, EveryIndexFormFindsItsRows) {
  QTFTPDB_KINDS r = row("a");
  r.fkowner_m = gStrDict2.find("O1");
  r.fkowner_backup_m = gStrDict2.find("O1");
  r.label_m = "MiXed";
  r.count_m = 0;
  // Measured after the clear, so the remove at the end must bring the size back exactly.
  const size_t before = table.mem_size();
  table.insert("a", r, nullptr);
  // 28 key + record + 8 number + 12 x (fkowner once, label, count, counttext, mfi)
  EXPECT_EQ(table.mem_size() - before, 28 + r.mem_size() + 8 + 12 * 5);
  QTFTPDB_KINDS_LIST list;
  EXPECT_TRUE(table.build_list_given_fkowner("O1", list, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(list.size(), 1u);
  // The fkowner index is exact: O1 matches, o1 does not.
  EXPECT_FALSE(table.build_list_given_fkowner("o1", list, nullptr, nullptr, QTFTPDB_CLEAR));
  // The label index folds case, so mixed finds MiXed.
  EXPECT_TRUE(table.build_list_given_label("mixed", list, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_TRUE(table.build_list_given_count(0, list, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_TRUE(table.build_list_given_counttext(0, list, nullptr, nullptr, QTFTPDB_CLEAR));
  // An interned field is looked up case-insensitively through the composite key.
  EXPECT_TRUE(table.build_list_given_mfi_fkowner_label_count("o1", "MIXED", 0, list, nullptr,
                                                             nullptr, QTFTPDB_CLEAR));
  // Changing only count to 1 finds nothing, so the composite key matches on count too.
  EXPECT_FALSE(table.build_list_given_mfi_fkowner_label_count("o1", "MIXED", 1, list, nullptr,
                                                              nullptr, QTFTPDB_CLEAR));
  table.remove("a", nullptr);
  EXPECT_EQ(table.mem_size(), before);
}

TEST_F(KindsTest, TextFormAndSqlOfEveryKind) {
  // The quote in the key checks that SQL doubles it, giving 'k''1' below.
  QTFTPDB_KINDS r = row("k'1");
  r.doc_m = "{\"a\": \"<b>\"}";
  r.enabled_m = false;
  r.ikdevice_m = "dev";
  r.fkowner_m = gStrDict2.find("o");
  r.blob_m = gStrDict2.find("line1\nline2");
  r.count_m = 7;
  r.stamp_m = "s";
  std::string xml;
  ASSERT_EQ(r.to_xml(xml), 0);
  QTFTPDB_KINDS back;
  ASSERT_EQ(back.from_xml(xml), 0);
  // The round trip must restore every field, including the quotes, angle brackets and newline.
  EXPECT_EQ(back, r);
  std::string insert;
  ASSERT_TRUE(table.create_sql_insert(row("k"), insert));
  // A key-only row still inserts label with its default none.
  EXPECT_EQ(insert, "INSERT INTO kinds (pkid, label) VALUES ('k', 'none');");
  insert.clear();
  ASSERT_TRUE(table.create_sql_insert(r, insert));
  // Booleans are written as 'f'/'t', numbers are quoted ('7'), the newline is copied as is, and
  // stamp is left out although it is set.
  EXPECT_EQ(insert,
            "INSERT INTO kinds (pkid, doc, enabled, fkowner, ikdevice, blob, count, label) VALUES "
            "('k''1', '{\"a\": \"<b>\"}', 'f', 'o', 'dev', 'line1\nline2', '7', 'none');");
  QTFTPDB_KINDS counted = r;
  counted.count_m = 8;
  std::string update;
  EXPECT_FALSE(table.create_sql_update(counted, r, update));  // count is never updated
}

TEST_F(KindsTest, TriggersSendLargeColumnsAsChanged) {
  qtftp::test::TempRoot root;
  // Loads the kinds schema's SQLite DDL into a fresh file under the temporary root.
  qtftp::test::SqlShell db(root.path(), QTFTP_IMDB_KINDS_DIR "/schema_sqlite.sql");
  db.run("INSERT INTO kinds (pkid, blob, fkowner, note) VALUES ('k1', 'big text', 'o1', 'n');");
  const auto records = db.records();
  ASSERT_EQ(records.size(), 1u);
  // enabled was not given, so the record carries the schema default t.
  EXPECT_NE(records[0].find("<enabled>t</enabled>"), std::string::npos);
  // blob, note and doc are sent as changed instead of their values, while fkowner keeps o1.
  EXPECT_NE(records[0].find("<blob>changed</blob><count>-1</count><label>none</label>"),
            std::string::npos);
  EXPECT_NE(records[0].find("<note>changed</note>"), std::string::npos);
  EXPECT_NE(records[0].find("<new><pkid>k1</pkid><doc>changed</doc>"), std::string::npos);
  int error = 0;
  QTFTPDB_XMLString xml(records[0], error);
  ASSERT_EQ(error, 0);
  // Applying the record stores the changed texts, which the checks below expect.
  ASSERT_TRUE(table.process_cnf(xml, nullptr));
  QTFTPDB_KINDS stored;
  ASSERT_TRUE(table.find("k1", stored));
  EXPECT_EQ(*stored.blob_m, "changed");  // the receiver re-reads the column
  EXPECT_EQ(stored.note_m, "changed");
  EXPECT_EQ(stored.doc_m, "changed");
  EXPECT_EQ(*stored.fkowner_m, "o1");
  EXPECT_EQ(stored.count_m, -1);
}

}  // namespace

namespace {

// The generator refuses a schema it cannot read faithfully, naming the file and the line.
TEST(GeneratorTest, RefusesSchemasItCannotRead) {
  // Each case pairs a schema text with a message the generator's output must contain.
  struct Case {
    const char* name;
    const char* text;
    const char* message;
  } cases[] = {
      {"unknown kind", "table t\nkey pkid guid\ncolumn a float\n", "bad column line"},
      {"key not first", "table t\ncolumn a int\nkey pkid guid\n", "the key must be the first"},
      {"key of another name", "table t\nkey id int\n", "the key is pkid (guid) or enum (int)"},
      {"column twice", "table t\nkey pkid guid\ncolumn a int\ncolumn a int\n", "named twice"},
      {"index over no column", "table t\nkey pkid guid\nindex x exact nope\n", "no column nope"},
      {"unknown option", "table t\nkey pkid guid\ncolumn a int sorted\n", "unknown column option"},
      {"default row not bool", "table t\nkey pkid guid\ncolumn a int\ndefault-row a\n",
       "must be bool"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qtftp::test::TempRoot root;
    // The temporary stream is flushed and closed at the end of the statement, before the generator
    // runs.
    std::ofstream(root.path() / "t.schema") << c.text;
    // 2>&1 merges the generator's error stream into the pipe, so its message is read with the
    // rest.
    const std::string command =
        "python3 " QTFTP_SOURCE_DIR "/tools/imdbgen/imdbgen.py --schema-dir " +
        root.path().string() + " --out " + (root.path() / "out").string() + " --tables-only 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[1024];
    // Reads until fread returns 0, at end of output.
    for (size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
      out.append(buffer, n);
    }
    // A nonzero status from pclose means the generator did not succeed.
    EXPECT_NE(::pclose(pipe), 0);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    // A refused schema must leave no header behind.
    EXPECT_FALSE(std::filesystem::exists(root.path() / "out" / "t.h"));
  }
}

}  // namespace
