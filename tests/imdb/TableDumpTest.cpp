// Dumps of tables to change-record files and their restore, in a private QTFTP_ROOT.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "HostLock.h"
#include "generated/imdb/Registry.h"
#include "generated/imdb/dBProcs.h"
#include "support/TempRoot.h"

namespace {

namespace fs = std::filesystem;

// The location table is a process-wide object, so each test clears it and dumps into the tmp
// folder of its own temporary root.
class TableDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qtftp::test::HostLock::install();
    root.makeDir("/tmp");
    qtftpdb_get_location_table().clear();
  }
  // Reads the whole file as one string; a missing file gives an empty string.
  static std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Keys k1000 upward have four digits, so their text order matches insertion order; each name
  // holds a line feed to test escaping.
  static void putLocations(int count) {
    for (int i = 0; i < count; ++i) {
      QTFTPDB_LOCATION row;
      row.pkid_m = "k" + std::to_string(1000 + i);
      row.name_m = "Loc\n" + std::to_string(i);
      qtftpdb_get_location_table().insert(row.pkid_m, row, nullptr);
    }
  }

  qtftp::test::TempRoot root;
  // Declared after `root` so that it is initialised once the temporary root exists; the first test
  // checks it is root's tmp folder.
  const std::string folder = QTFTPDB_TableDump::defaultFolder();
  // One dump file per table, named after the table.
  const std::string file = folder + "/qtftpdb_location_table.xml";
  QTFTPDB_dBProcs procs;
};

TEST_F(TableDumpTest, EmptyTableGivesTheTwoFramingLines) {
  EXPECT_EQ(folder, (root.path() / "tmp").string());
  EXPECT_TRUE(procs.QTFTPDB_ToXml_Any_TABLE(qtftpdb_get_location_table(), folder.c_str()));
  // An empty table still gives the opening and closing lines of the frame.
  EXPECT_EQ(read(file), "<msgs>\n</msgs>\n");
}

TEST_F(TableDumpTest, DumpIsPrivateAndOneRecordPerRowInKeyOrder) {
  putLocations(300);
  // Lookup by name ignores case: "LoCaTiOn" selects the location table.
  ASSERT_TRUE(procs.QTFTPDB_ToXml_Any_TABLE(std::string("LoCaTiOn"), folder.c_str()));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Only the owner may read or write the dump.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::istringstream lines(read(file));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "<msgs>");
  std::string first;
  std::getline(lines, first);
  QTFTPDB_LOCATION row;
  // from_xml returns 0 for a line holding one whole record.
  EXPECT_EQ(row.from_xml(first), 0);
  EXPECT_EQ(row.pkid_m, "k1000");
  EXPECT_EQ(row.name_m, "Loc\n0");  // the line feed travels escaped
  int records = 1;
  // Counts the remaining record lines up to the closing line; with the first that makes one per
  // row.
  while (std::getline(lines, line) && line != "</msgs>") {
    ++records;
  }
  EXPECT_EQ(records, 300);
  // A name with a leading space or an extra letter selects no table, so the dump fails.
  EXPECT_FALSE(procs.QTFTPDB_ToXml_Any_TABLE(std::string(" location"), folder.c_str()));
  EXPECT_FALSE(procs.QTFTPDB_ToXml_Any_TABLE(std::string("locations"), folder.c_str()));
}

// docs/design.md §7: a planted link must not redirect the dump.
TEST_F(TableDumpTest, DumpReplacesAPlantedLinkInsteadOfFollowingIt) {
  const std::string target = (root.path() / "victim").string();
  std::ofstream(target) << "keep";
  // A link planted at the dump's own path points at a file outside the folder.
  fs::create_symlink(target, file);
  putLocations(1);
  ASSERT_TRUE(procs.QTFTPDB_ToXml_Any_TABLE(qtftpdb_get_location_table(), folder.c_str()));
  EXPECT_EQ(read(target), "keep");
  EXPECT_FALSE(fs::is_symlink(file));
  // The dump wrote a real file at that path, holding this table's records.
  EXPECT_NE(read(file).find("<table>location</table>"), std::string::npos);
}

TEST_F(TableDumpTest, MissingFolderFailsByReferenceAndSucceedsByName) {
  const std::string missing = folder + "/missing";
  // By reference a missing folder fails; by name, and for all tables, the calls return true yet no
  // folder is created.
  EXPECT_FALSE(procs.QTFTPDB_ToXml_Any_TABLE(qtftpdb_get_location_table(), missing.c_str()));
  EXPECT_TRUE(procs.QTFTPDB_ToXml_Any_TABLE(std::string("location"), missing.c_str()));
  EXPECT_TRUE(procs.QTFTPDB_ToXml_ALL_TABLES(missing.c_str()));
  EXPECT_FALSE(fs::exists(missing));
}

// The dump writes 256 rows at a time and the restore reads 256 lines at a time (the framing
// lines count): files of 256, 257 and 513 lines, and tables of 256 and 257 rows, come back
// whole, each line applied exactly once and in file order.
TEST_F(TableDumpTest, EveryLineIsRestoredOnceAcrossTheBatchBounds) {
  auto& table = qtftpdb_get_location_table();
  // 254 to 511 rows give 256 to 513 lines with the two framing lines: tables of 256 and 257 rows
  // and files of 256, 257 and 513 lines straddle one batch.
  for (int rows : {254, 255, 256, 257, 511}) {
    SCOPED_TRACE(std::to_string(rows + 2) + " lines");
    table.clear();
    putLocations(rows);
    ASSERT_TRUE(procs.QTFTPDB_ToXml_Any_TABLE(table, folder.c_str()));
    std::istringstream lines(read(file));
    std::vector<std::string> keys;
    std::string line;
    while (std::getline(lines, line)) {
      QTFTPDB_LOCATION row;
      // Framing lines are not records, so they are kept as their text and compared with "<msgs>"
      // and "</msgs>".
      keys.push_back(row.from_xml(line) == 0 ? row.pkid_m : line);
    }
    std::vector<std::string> expected{"<msgs>"};
    std::vector<std::string> statements;
    for (int i = 0; i < rows; ++i) {
      const std::string key = "k" + std::to_string(1000 + i);
      expected.push_back(key);
      // The statement carries the default id '0' and the name with its line feed unescaped inside
      // the quotes.
      statements.push_back("insert: INSERT INTO location (pkid, id, name) VALUES ('" + key +
                           "', '0', 'Loc\n" + std::to_string(i) + "');");
    }
    expected.push_back("</msgs>");
    EXPECT_EQ(keys, expected);

    table.clear();
    std::vector<std::string> sent;
    auto sink = [&](const std::string& kind, const std::string& sql) {
      sent.push_back(kind + ": " + sql);
    };
    // With the database flag set, restore only hands statements to the sink and leaves the table
    // empty.
    ASSERT_TRUE(QTFTPDB_TableDump::restore(table, folder.c_str(), nullptr, true, sink));
    EXPECT_EQ(sent, statements);
    EXPECT_EQ(table.size(), 0);
    // Without the flag, restore puts each row back into memory.
    ASSERT_TRUE(QTFTPDB_TableDump::restore(table, folder.c_str(), nullptr));
    EXPECT_EQ(table.size(), rows);
  }
}

// A record longer than the line buffer (131,071 characters) reaches the table in pieces, none
// of which is a whole record: the row is left out and the lines after it still apply.
TEST_F(TableDumpTest, ARecordCutIntoPiecesGivesNoRowAndTheNextLinesApply) {
  putLocations(3);
  auto& table = qtftpdb_get_location_table();
  QTFTPDB_LOCATION longRow;
  ASSERT_TRUE(table.find("k1001", longRow));
  // 140,000 characters is longer than a line piece, so this record cannot be read back whole.
  longRow.name_m = std::string(140000, 'x');
  table.insert(longRow.pkid_m, longRow, nullptr);
  ASSERT_TRUE(procs.QTFTPDB_ToXml_Any_TABLE(table, folder.c_str()));
  table.clear();
  std::vector<std::string> sent;
  auto sink = [&](const std::string& kind, const std::string&) { sent.push_back(kind); };
  ASSERT_TRUE(QTFTPDB_TableDump::restore(table, folder.c_str(), nullptr, true, sink));
  // Only k1000 and k1002 produce statements; no piece of k1001 parses as a record.
  EXPECT_EQ(sent, (std::vector<std::string>{"insert", "insert"}));
  ASSERT_TRUE(QTFTPDB_TableDump::restore(table, folder.c_str(), nullptr));
  EXPECT_EQ(table.size(), 2);
  EXPECT_TRUE(table.find("k1000"));
  EXPECT_FALSE(table.find("k1001"));
  EXPECT_TRUE(table.find("k1002"));
}

TEST_F(TableDumpTest, RestoreBringsBackEveryRowOrItsStatements) {
  putLocations(3);
  ASSERT_TRUE(procs.QTFTPDB_ToXml_ALL_TABLES(folder.c_str()));
  // Dumping all tables writes a file for each, the int-keyed table included.
  EXPECT_TRUE(fs::exists(folder + "/qtftpdb_productsupportsfeature_table.xml"));
  auto& table = qtftpdb_get_location_table();
  QTFTPDB_LOCATION changed;
  ASSERT_TRUE(table.find("k1001", changed));
  changed.name_m = "it's new";
  table.insert(changed.pkid_m, changed, nullptr);
  // After the dump, k1001 is changed and k1002 removed, so the file differs from memory in two
  // rows.
  table.remove("k1002", nullptr);

  std::vector<std::string> statements;
  auto sink = [&](const std::string& kind, const std::string& sql) {
    statements.push_back(kind + ": " + sql);
  };
  ASSERT_TRUE(QTFTPDB_TableDump::restore(table, folder.c_str(), nullptr, true, sink));
  // One statement per record: k1000 is equal (empty update), k1001 is set back, and k1002 is
  // inserted again.
  ASSERT_EQ(statements.size(), 3u);
  EXPECT_EQ(statements[0], "update: ");  // equal rows give no statement
  EXPECT_EQ(statements[1], "update: UPDATE location SET name = 'Loc\n1' WHERE pkid = 'k1001';");
  EXPECT_EQ(statements[2],
            "insert: INSERT INTO location (pkid, id, name) VALUES ('k1002', '0', 'Loc\n2');");
  // The database path leaves memory as it was: two rows.
  EXPECT_EQ(table.size(), 2);

  ASSERT_TRUE(QTFTPDB_TableDump::restore(table, folder.c_str(), nullptr));
  EXPECT_EQ(table.size(), 3);
  QTFTPDB_LOCATION back;
  ASSERT_TRUE(table.find("k1001", back));
  EXPECT_EQ(back.name_m, "Loc\n1");
  // A folder without the dump file makes restore fail.
  EXPECT_FALSE(QTFTPDB_TableDump::restore(table, (folder + "/missing").c_str(), nullptr));
}

}  // namespace
