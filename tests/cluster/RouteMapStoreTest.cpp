// The route-map store: table behaviour, the record line and the table file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <vector>

#include "cluster/RouteMapFile.h"
#include "cluster/RouteMapRegistry.h"
#include "cluster/RouteMapSQLString.h"
#include "cluster/RouteMapStore.h"

namespace {

namespace fs = std::filesystem;

// The fixed field values make two records built with the same arguments compare equal; count 2 and
// searchtime 3 show up in the expected line and statement texts below.
CRMDB_CLUSTERROUTEMAP_ROW record(const std::string& pkid, const std::string& cluster = "c1",
                                 const std::string& state = "FileFound") {
  CRMDB_CLUSTERROUTEMAP_ROW row;
  row.pkid_m = pkid;
  row.clusterid_m = cluster;
  row.count_m = 2;
  row.filetype_m = 1;
  row.lastaccesstime_m = 1700000100;
  row.lastsearchtime_m = 1700000000;
  row.requeststate_m = state;
  row.searchtime_m = 3;
  return row;
}

// One callback call: its action and the pkid of the old and the new row it was given.
struct Change {
  CRMDB_ACTION action;
  std::string oldPkid;
  std::string newPkid;
};
std::vector<Change> g_changes;

// An insert passes an empty old row and a remove an empty new row, which is why those pkids are
// checked as "".
void recordChange(CRMDB_ACTION action, const CRMDB_ROW& o, const CRMDB_ROW& n, void*, void*) {
  g_changes.push_back({action, static_cast<const CRMDB_CLUSTERROUTEMAP_ROW&>(o).pkid_m,
                       static_cast<const CRMDB_CLUSTERROUTEMAP_ROW&>(n).pkid_m});
}

// Read in binary so the framing lines and record lines are compared byte for byte.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class RouteMapStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table().clear();
    g_changes.clear();
    // One folder per process id keeps concurrent test runs apart; TearDown removes it with
    // everything in it.
    folder = fs::temp_directory_path() / ("crmdb-" + std::to_string(::getpid()));
    fs::create_directories(folder);
  }
  void TearDown() override {
    table().clear();
    fs::remove_all(folder);
  }
  static CRMDB_CLUSTERROUTEMAP_TABLE& table() { return crmdb_get_clusterroutemap_table(); }
  fs::path file() const { return CRMDB_dBProcs::tableFile(folder.string()); }
  // Reads the table file of `dir` into the table, as the route map does at start-up.
  static bool load(const fs::path& dir) {
    // The last argument false applies the lines to the table; true, as at 719, turns them into
    // statements instead.
    CRMDB_FastAccessFactory factory;
    return CRMDB_dBProcs().CRMDB_FromXml_CLUSTERROUTEMAP_TABLE(factory, dir.string(), nullptr,
                                                               false);
  }
  fs::path folder;
};

TEST_F(RouteMapStoreTest, UpsertCountsAndCallsBackOnlyOnChange) {
  ASSERT_TRUE(table().register_cb(CRMDB_STR_REGISTER_ALL_KEY, 7, recordChange, nullptr));
  // An empty key is refused outright and no callback runs.
  EXPECT_FALSE(table().insert("", record("x"), nullptr));
  EXPECT_TRUE(table().insert("a.cnf", record("a.cnf"), nullptr));
  EXPECT_TRUE(table().insert("a.cnf", record("a.cnf"), nullptr));  // equal: nothing happens
  CRMDB_CLUSTERROUTEMAP_ROW changed = record("a.cnf");
  changed.searchtime_m = 9;
  EXPECT_TRUE(table().insert("a.cnf", changed, nullptr));
  EXPECT_TRUE(table().remove("a.cnf", nullptr));
  // The key is already gone, so the second remove fails and adds no callback.
  EXPECT_FALSE(table().remove("a.cnf", nullptr));

  ASSERT_EQ(g_changes.size(), 3u);
  EXPECT_EQ(g_changes[0].action, CRMDB_INSERT_ACTION);
  EXPECT_EQ(g_changes[0].oldPkid, "");
  EXPECT_EQ(g_changes[1].action, CRMDB_UPDATE_ACTION);
  EXPECT_EQ(g_changes[1].oldPkid, "a.cnf");
  EXPECT_EQ(g_changes[2].action, CRMDB_REMOVE_ACTION);
  EXPECT_EQ(g_changes[2].newPkid, "");
  CRMDB_STATS stats;
  table().get_stats(stats);
  EXPECT_EQ(stats.insert_cnt_m, 1);
  // The equal re-insert at 376 counts as an update here although it ran no callback, so the two
  // updates are the equal row and the changed one.
  EXPECT_EQ(stats.update_cnt_m, 2);
  EXPECT_EQ(stats.remove_cnt_m, 1);

  table().clear();  // drops the registrations too
  table().insert("b.cnf", record("b.cnf"), nullptr);
  EXPECT_EQ(g_changes.size(), 3u);
}

// Each column alone is a change: the stored row takes it and the UPDATE callbacks run once; the
// same row again changes nothing.
TEST_F(RouteMapStoreTest, AChangeOfAnyOneColumnAloneIsAnUpdate) {
  using Row = CRMDB_CLUSTERROUTEMAP_ROW;
  // Each entry changes exactly one column of record("a.cnf"), so each pass tests that column
  // alone.
  const std::vector<std::pair<const char*, std::function<void(Row&)>>> columns = {
      {"pkid", [](Row& r) { r.pkid_m = "other.cnf"; }},
      {"clusterid", [](Row& r) { r.clusterid_m = "c2"; }},
      {"count", [](Row& r) { r.count_m = 3; }},
      {"filetype", [](Row& r) { r.filetype_m = 0; }},
      {"lastaccesstime", [](Row& r) { r.lastaccesstime_m = 1700000101; }},
      {"lastsearchtime", [](Row& r) { r.lastsearchtime_m = 1700000001; }},
      {"requeststate", [](Row& r) { r.requeststate_m = "Busy"; }},
      {"searchtime", [](Row& r) { r.searchtime_m = 4; }},
  };
  for (const auto& [column, change] : columns) {
    SCOPED_TRACE(column);
    table().clear();
    g_changes.clear();
    ASSERT_TRUE(table().register_cb(CRMDB_STR_REGISTER_ALL_KEY, 7, recordChange, nullptr));
    ASSERT_TRUE(table().insert("a.cnf", record("a.cnf"), nullptr));
    Row changed = record("a.cnf");
    change(changed);
    // Guards against an entry that changes nothing, which would make the pass meaningless.
    ASSERT_NE(changed, record("a.cnf"));
    EXPECT_TRUE(table().insert("a.cnf", changed, nullptr));
    EXPECT_TRUE(table().insert("a.cnf", changed, nullptr));  // again: nothing happens
    ASSERT_EQ(g_changes.size(), 2u);
    EXPECT_EQ(g_changes[1].action, CRMDB_UPDATE_ACTION);
    EXPECT_EQ(g_changes[1].oldPkid, "a.cnf");
    // For the pkid entry, the new row's pkid is "other.cnf", yet the row stays under the key
    // "a.cnf" passed to insert, as the find at 431 shows.
    EXPECT_EQ(g_changes[1].newPkid, changed.pkid_m);
    Row stored;
    ASSERT_TRUE(table().find("a.cnf", stored));
    // Whole, column by column, not through the comparison under test.
    std::string storedLine;
    std::string changedLine;
    stored.to_xml(storedLine);
    changed.to_xml(changedLine);
    EXPECT_EQ(storedLine, changedLine);
  }
}

TEST_F(RouteMapStoreTest, FindCopiesRowIndexAndReusesOldestFreedIndex) {
  for (const char* name : {"a", "b", "c", "d"}) {
    table().insert(name, record(name), nullptr);
  }
  CRMDB_CLUSTERROUTEMAP_ROW row;
  ASSERT_TRUE(table().find("c", row));
  // "c" is the third insert and gets row index 3, so row indices start at 1.
  EXPECT_EQ(row.row_idx_m, 3);
  EXPECT_EQ(row.table_idx_m, 1);
  // An empty key is never found.
  EXPECT_FALSE(table().find("", row));
  table().remove("b", nullptr);
  table().remove("a", nullptr);
  table().insert("e", record("e"), nullptr);
  ASSERT_TRUE(table().find("e", row));
  EXPECT_EQ(row.row_idx_m, 2);  // b's index was freed first
  // find_ith_record looks a row up by its row index, so index 2 now holds "e".
  ASSERT_TRUE(table().find_ith_record(2, row));
  EXPECT_EQ(row.pkid_m, "e");
}

TEST_F(RouteMapStoreTest, MemoryAccountingAndClusterIndex) {
  EXPECT_EQ(table().mem_size(), 256u);
  table().insert("KXPabc.cnf.xml", record("KXPabc.cnf.xml", "", "Busy"), nullptr);
  EXPECT_EQ(table().mem_size(), 256u + 28 + 8 + 92 + 14 + 4);
  table().insert("b", record("b", "c9"), nullptr);
  table().insert("c", record("c", "c9"), nullptr);
  CRMDB_CLUSTERROUTEMAP_LIST list;
  // The lookup by cluster id matches exactly and is case-sensitive: "C9" finds nothing, and ""
  // finds nothing although the first row's cluster id is empty.
  EXPECT_TRUE(table().build_list_given_clusterid("c9", list, nullptr, nullptr, CRMDB_CLEAR));
  EXPECT_EQ(list.size(), 2u);
  EXPECT_FALSE(table().build_list_given_clusterid("", list, nullptr, nullptr, CRMDB_CLEAR));
  EXPECT_FALSE(table().build_list_given_clusterid("C9", list, nullptr, nullptr, CRMDB_CLEAR));
  table().remove("b", nullptr);
  table().remove("c", nullptr);
  table().remove("KXPabc.cnf.xml", nullptr);
  // Every insert adds to the accounted size and every remove gives it back, so after all three
  // removes only the empty table's base remains.
  EXPECT_EQ(table().mem_size(), 256u);
}

TEST_F(RouteMapStoreTest, RecordLineByteForByteAndBack) {
  std::string line;
  // The pkid holds each character the line escapes; an empty cluster id is written as null, and a
  // plain record line carries action Q and time 0 with the row under <old>.
  ASSERT_EQ(record("a&b<c>d\ne\rf", "").to_xml(line), 0);
  EXPECT_EQ(line,
            "<msg><type>CRMDB</type><table>clusterroutemap</table><action>Q</action><time>0</time>"
            "<old><pkid>a&amp;b&lt;c&gt;d&CR;e&LF;f</pkid><clusterid>null</clusterid>"
            "<count>2</count><filetype>1</filetype><lastaccesstime>1700000100</lastaccesstime>"
            "<lastsearchtime>1700000000</lastsearchtime><requeststate>FileFound</requeststate>"
            "<searchtime>3</searchtime></old></msg>\n");
  CRMDB_CLUSTERROUTEMAP_ROW back;
  ASSERT_EQ(back.from_xml(line), 0);
  EXPECT_EQ(back, record("a&b<c>d\ne\rf", ""));

  // A negative integer survives the round trip.
  CRMDB_CLUSTERROUTEMAP_ROW negative = record("n");
  negative.searchtime_m = -4;
  ASSERT_EQ(negative.to_xml(line), 0);
  ASSERT_EQ(back.from_xml(line), 0);
  EXPECT_EQ(back.searchtime_m, -4);
}

TEST_F(RouteMapStoreTest, RecordLineReadingRules) {
  std::string good;
  ASSERT_EQ(record("a").to_xml(good), 0);
  // Returns the good line with the first occurrence of `from` replaced by `to`.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  CRMDB_CLUSTERROUTEMAP_ROW row;
  // The null marker is read regardless of case and becomes an empty string.
  ASSERT_EQ(row.from_xml(replaced("<clusterid>c1<", "<clusterid>NuLl<")), 0);
  EXPECT_EQ(row.clusterid_m, "");
  // An integer is read from its leading digits and stops at the first other character; with no
  // digits at all it reads as 0.
  ASSERT_EQ(row.from_xml(replaced("<count>2<", "<count>12abc<")), 0);
  EXPECT_EQ(row.count_m, 12);
  ASSERT_EQ(row.from_xml(replaced("<count>2<", "<count>abc<")), 0);
  EXPECT_EQ(row.count_m, 0);
  // Refused: any action but Q, a line with a column missing, and the two framing lines on their
  // own.
  for (const std::string& bad :
       {replaced("<action>Q<", "<action>I<"), replaced("<action>Q<", "<action>U<"),
        replaced("<action>Q<", "<action>D<"), replaced("<searchtime>3</searchtime>", ""),
        std::string("<msgs>\n"), std::string("</msgs>\n")}) {
    SCOPED_TRACE(bad);
    EXPECT_NE(row.from_xml(bad), 0);
  }
}

// Even with no rows the file gets its opening and closing lines.
TEST_F(RouteMapStoreTest, EmptyTableFileIsTwoLines) {
  ASSERT_TRUE(CRMDB_dBProcs().CRMDB_ToXml_CLUSTERROUTEMAP_TABLE(folder.string()));
  EXPECT_EQ(readAll(file()), "<msgs>\n</msgs>\n");
}

// The file is replaced whole: a link planted under its name is replaced, never written
// through, and a write that cannot finish leaves no file behind.
TEST_F(RouteMapStoreTest, TheFileIsReplacedWholeNeverWrittenThroughALink) {
  const fs::path victim = folder / "victim.txt";
  { std::ofstream(victim) << "keep"; }
  // A link to another file is planted under the table file's name before the write.
  fs::create_symlink(victim, file());
  table().insert("a.cnf", record("a.cnf"), nullptr);
  ASSERT_TRUE(CRMDB_dBProcs().CRMDB_ToXml_CLUSTERROUTEMAP_TABLE(folder.string()));
  EXPECT_FALSE(fs::is_symlink(file()));
  EXPECT_EQ(readAll(victim), "keep");
  std::string a;
  record("a.cnf").to_xml(a);
  EXPECT_EQ(readAll(file()), "<msgs>\n" + a + "</msgs>\n");

  // A folder that does not exist makes the write fail, and the folder count shows no half-written
  // file was left in the real folder.
  EXPECT_FALSE(CRMDB_dBProcs().CRMDB_ToXml_CLUSTERROUTEMAP_TABLE((folder / "missing").string()));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2)
      << "only the file and the victim: no temporary file is left";
}

TEST_F(RouteMapStoreTest, FileInKeyOrderAndDumpByName) {
  // "b/x.cnf" goes in first, yet the file lists "a.cnf" first, because rows are written in key
  // order.
  table().insert("b/x.cnf", record("b/x.cnf"), nullptr);
  table().insert("a.cnf", record("a.cnf", "c2", "Busy"), nullptr);
  // An unknown table name fails and writes nothing; the lookup at 549 takes the name in other
  // case, so names are matched without regard to case.
  EXPECT_FALSE(CRMDB_dBProcs().CRMDB_ToXml_Any_TABLE("routemap", folder.string()));
  EXPECT_FALSE(fs::exists(file()));
  ASSERT_TRUE(CRMDB_dBProcs().CRMDB_ToXml_Any_TABLE("ClusterRouteMap", folder.string()));
  std::string a, b;
  record("a.cnf", "c2", "Busy").to_xml(a);
  record("b/x.cnf").to_xml(b);
  EXPECT_EQ(readAll(file()), "<msgs>\n" + a + b + "</msgs>\n");
}

// Reloading and writing again must give the same bytes, which holds because the file is in key
// order whatever order the rows were inserted in.
TEST_F(RouteMapStoreTest, ManyRowsRoundTripThroughTheFile) {
  for (int i = 0; i < 600; ++i) {
    const std::string name = "f" + std::to_string(i);
    table().insert(name, record(name), nullptr);
  }
  ASSERT_TRUE(CRMDB_dBProcs().CRMDB_ToXml_CLUSTERROUTEMAP_TABLE(folder.string()));
  const std::string written = readAll(file());
  table().clear();
  ASSERT_TRUE(load(folder));
  EXPECT_EQ(table().size(), 600);
  ASSERT_TRUE(CRMDB_dBProcs().CRMDB_ToXml_CLUSTERROUTEMAP_TABLE(folder.string()));
  EXPECT_EQ(readAll(file()), written);
}

TEST_F(RouteMapStoreTest, DamagedFileLoadsOnlyCompleteLines) {
  std::string a, b, c;
  record("a").to_xml(a);
  record("b").to_xml(b);
  record("c").to_xml(c);
  std::string missingColumn = b;
  // Cutting out the count element leaves b's line one column short.
  missingColumn.erase(missingColumn.find("<count>"), std::string("<count>2</count>").size());
  {
    std::ofstream out(file(), std::ios::binary);
    out << "<msgs>\n"
        << a << missingColumn << "garbage line\n"
        << "<msg><type>CRMDB</type><table>clusterroutemap</table><action>I</action>"
           "<time>0</time><new><pkid>d</pkid></new></msg>\n"
        << c.substr(0, c.size() / 2);  // cut short, no end line
  }
  ASSERT_TRUE(load(folder));
  EXPECT_EQ(table().size(), 1);
  EXPECT_TRUE(table().find("a"));
  EXPECT_FALSE(load(folder / "none"));
}

TEST_F(RouteMapStoreTest, ChangeMessagesApply) {
  CRMDB_XMLString insert;
  insert.setString(
      "<msg><type>CRMDB</type><table>clusterroutemap</table><action>I</action><time>0</time>"
      "<new><pkid>x.cnf</pkid><clusterid>null</clusterid><count>4</count></new></msg>");
  // An insert message may carry only some columns; its null cluster id reads as an empty string.
  EXPECT_TRUE(table().process_cnf(insert, nullptr));
  CRMDB_CLUSTERROUTEMAP_ROW row;
  ASSERT_TRUE(table().find("x.cnf", row));
  EXPECT_EQ(row.count_m, 4);
  EXPECT_EQ(row.clusterid_m, "");
  CRMDB_XMLString remove;
  remove.setString(
      "<msg><type>CRMDB</type><table>clusterroutemap</table><action>D</action><time>0</time>"
      "<old><pkid>x.cnf</pkid></old></msg>");
  // A delete message needs only the pkid under <old>.
  EXPECT_TRUE(table().process_cnf(remove, nullptr));
  EXPECT_FALSE(table().find("x.cnf"));
}

// A table that only records the batches of lines the file reader hands it.
class BatchRecorder : public CRMDB_DUMMY_EMPTY_TABLE {
 public:
  const char* name() const override { return "clusterroutemap"; }
  bool from_xml_list(CRMDB_STRING_LIST& lines, CRMDB_STRING_LIST&, CRMDB_STRING_LIST&, void*,
                     bool) override {
    // Records each batch's size and joins its lines, so the test can check that the batches add up
    // to the whole file.
    sizes.push_back(lines.size());
    for (const std::string& line : lines) {
      text += line;
    }
    return true;
  }
  std::vector<size_t> sizes;
  std::string text;
};

TEST_F(RouteMapStoreTest, FileIsAppliedInBatchesOf256Lines) {
  for (int i = 0; i < 598; ++i) {  // with the two framing lines, 600 lines
    const std::string name = "f" + std::to_string(i);
    table().insert(name, record(name), nullptr);
  }
  ASSERT_TRUE(CRMDB_dBProcs().CRMDB_ToXml_CLUSTERROUTEMAP_TABLE(folder.string()));
  BatchRecorder recorder;
  CRMDB_FastAccessFactory factory;
  ASSERT_TRUE(
      CRMDB_dBProcs().CRMDB_FromXml_Any_TABLE(recorder, factory, folder.string(), nullptr, false));
  // 600 lines go in batches of 256, 256 and 88, framing lines included, since the joined text
  // equals the file.
  EXPECT_EQ(recorder.sizes, (std::vector<size_t>{256, 256, 88}));
  EXPECT_EQ(recorder.text, readAll(file()));
}

// Every value goes between apostrophes with its own apostrophes doubled; the store's null marker
// is written as 'null' and its mandatory marker refuses the statement, while the core's marker
// texts are plain values here.
TEST_F(RouteMapStoreTest, InsertStatementQuotesEveryValueAndTranslatesTheMarkers) {
  // The shared start of each expected INSERT: every column in table order.
  const std::string columns =
      "INSERT INTO clusterroutemap (pkid, clusterid, count, filetype, lastaccesstime, "
      "lastsearchtime, requeststate, searchtime) VALUES (";
  CRMDB_CLUSTERROUTEMAP_ROW nulls = record("n.cnf", "");
  // Both null markers are written as 'null', while the empty cluster id is written as '', not null
  // as in the record line.
  nulls.count_m = CRMDB_INT_NULL_TAG;
  nulls.requeststate_m = CRMDB_STR_NULL_TAG;
  // The core's null marker passes through as its own text.
  CRMDB_CLUSTERROUTEMAP_ROW core = record("q.cnf", "c1", QTFTPDB_STR_NULL_TAG);
  CRMDB_CLUSTERROUTEMAP_ROW mandatoryInt = record("m.cnf");
  // With the mandatory marker, the call returns false and the statement is built without that
  // column.
  mandatoryInt.searchtime_m = CRMDB_INT_MANDATORY_TAG;
  struct Case {
    const char* name;
    CRMDB_CLUSTERROUTEMAP_ROW row;
    bool accepted;
    std::string statement;
  } cases[] = {
      {"apostrophes", record("o'brien.cnf", "c'1"), true,
       columns +
           "'o''brien.cnf', 'c''1', '2', '1', '1700000100', '1700000000', 'FileFound', '3');"},
      {"null markers", nulls, true,
       columns + "'n.cnf', '', 'null', '1', '1700000100', '1700000000', 'null', '3');"},
      {"core markers are values", core, true,
       columns + "'q.cnf', 'c1', '2', '1', '1700000100', '1700000000', 'QTFTPDB_STR_NULL_TAG', "
                 "'3');"},
      {"mandatory marker", mandatoryInt, false,
       "INSERT INTO clusterroutemap (pkid, clusterid, count, filetype, lastaccesstime, "
       "lastsearchtime, requeststate) VALUES ('m.cnf', 'c1', '2', '1', '1700000100', "
       "'1700000000', 'FileFound');"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Prefilled so the checks show that create_sql_insert appends to the string rather than
    // replacing it.
    std::string statement = "-- ";
    EXPECT_EQ(table().create_sql_insert(c.row, statement), c.accepted);
    EXPECT_EQ(statement, "-- " + c.statement);
  }
}

TEST_F(RouteMapStoreTest, UpdateStatementSetsOnlyChangedColumnsAndDeleteNamesTheKey) {
  const CRMDB_CLUSTERROUTEMAP_ROW old = record("o'brien.cnf");
  CRMDB_CLUSTERROUTEMAP_ROW changed = old;
  changed.count_m = 5;
  changed.requeststate_m = "it's Busy";
  changed.clusterid_m = CRMDB_STR_NULL_TAG;   // a marker never overwrites a value
  changed.searchtime_m = CRMDB_INT_NULL_TAG;  // likewise for an integer
  std::string statement;
  // Only count and requeststate differ in real values, so only they appear in SET, with the key's
  // apostrophe doubled in WHERE.
  EXPECT_TRUE(table().create_sql_update(changed, old, statement));
  EXPECT_EQ(statement,
            "UPDATE clusterroutemap SET count = '5', requeststate = 'it''s Busy' "
            "WHERE pkid = 'o''brien.cnf';");
  statement.clear();
  // With no change, or with an empty key, the call fails and leaves the statement empty.
  EXPECT_FALSE(table().create_sql_update(old, old, statement));
  EXPECT_EQ(statement, "");
  CRMDB_CLUSTERROUTEMAP_ROW noKey = changed;
  noKey.pkid_m.clear();
  EXPECT_FALSE(table().create_sql_update(noKey, old, statement));
  EXPECT_EQ(statement, "");

  EXPECT_TRUE(table().create_sql_delete(old, statement));
  EXPECT_EQ(statement, "DELETE FROM clusterroutemap WHERE pkid = 'o''brien.cnf';");
  statement.clear();
  // Without a key, no DELETE is produced.
  EXPECT_FALSE(table().create_sql_delete(noKey, statement));
  EXPECT_EQ(statement, "");
}

// With update_db the table is left alone: each complete line gives an UPDATE when its key is
// stored, an INSERT otherwise, and a line that yields no statement keeps its place, empty.
TEST_F(RouteMapStoreTest, LinesBecomeStatementsWithoutTouchingTheTable) {
  table().insert("a", record("a"), nullptr);
  table().insert("same", record("same"), nullptr);
  CRMDB_CLUSTERROUTEMAP_ROW changed = record("a", "c2");
  std::string a, b, same;
  changed.to_xml(a);
  record("b'x").to_xml(b);
  record("same").to_xml(same);
  // Holds the framing lines, a garbage line, a changed row, a new key with an apostrophe, and an
  // unchanged row, with the lists prefilled.
  CRMDB_STRING_LIST lines{"<msgs>\n", a, "garbage\n", b, same, "</msgs>\n"};
  CRMDB_STRING_LIST statements{"left over"};
  CRMDB_STRING_LIST kinds{"left over"};
  EXPECT_TRUE(table().from_xml_list(lines, statements, kinds, nullptr, true));
  // The framing and garbage lines add no entry and the left-over entries are gone; the unchanged
  // row gives an empty statement, though still of kind "update".
  EXPECT_EQ(statements,
            (CRMDB_STRING_LIST{"UPDATE clusterroutemap SET clusterid = 'c2' WHERE pkid = 'a';",
                               "INSERT INTO clusterroutemap (pkid, clusterid, count, filetype, "
                               "lastaccesstime, lastsearchtime, requeststate, searchtime) VALUES "
                               "('b''x', 'c1', '2', '1', '1700000100', '1700000000', 'FileFound', "
                               "'3');",
                               ""}));
  EXPECT_EQ(kinds, (CRMDB_STRING_LIST{"update", "insert", "update"}));
  CRMDB_CLUSTERROUTEMAP_ROW stored;
  ASSERT_TRUE(table().find("a", stored));
  // The stored row keeps its old cluster id, and the new key was never inserted.
  EXPECT_EQ(stored, record("a"));
  EXPECT_FALSE(table().find("b'x"));

  CRMDB_STRING_LIST none{"<msgs>\n", "</msgs>\n"};
  // With only framing lines there is nothing to apply, so the call fails and both lists are left
  // empty.
  EXPECT_FALSE(table().from_xml_list(none, statements, kinds, nullptr, true));
  EXPECT_TRUE(statements.empty());
  EXPECT_TRUE(kinds.empty());
}

}  // namespace
