// The batch loop of the table readers over a scripted cursor: the calls of the progress callbacks
// around each batch of 512, the row filter, the keys a table refuses, and a fetch that fails.
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScriptedCursor.h"
#include "generated/imdb/Registry.h"
#include "generated/loader/TableReaders.h"
#include "imdb/StrDict.h"

namespace qtftp::test {
namespace {

// Collects every progress callback as one text line in call order, so a test can compare the whole
// sequence at once; the reader hands it back through its void* app argument.
struct Journal {
  std::vector<std::string> calls;
  int refuseFrom = -1;  // the row filter refuses rows whose enum is at least this
};

// Records a read progress call as "read <table> <rows>", with " done" on the last call; the count
// is every row read so far, refused rows included, as the 1000 in AllButTwoRefused shows.
void reading(const char* table, void* app, int rows, bool done) {
  static_cast<Journal*>(app)->calls.push_back(std::string("read ") + table + " " +
                                              std::to_string(rows) + (done ? " done" : ""));
}

// Records each flush as "process <table> <count>" with the rows in that batch; a final flush with
// nothing left still calls it with 0.
void processing(const char* table, void* app, int count) {
  static_cast<Journal*>(app)->calls.push_back(std::string("process ") + table + " " +
                                              std::to_string(count));
}

// Returns true to keep a row: with refuseFrom negative every row is kept, otherwise only rows
// whose enum is below it. The cast assumes a typeclass row, so it is passed only to the typeclass
// reader.
bool refuse(const QTFTPDB_ROW& row, void* app) {
  const auto& journal = *static_cast<Journal*>(app);
  return journal.refuseFrom < 0 ||
         static_cast<const QTFTPDB_TYPECLASS&>(row).enum_m < journal.refuseFrom;
}

// Row i carries enum i-1 and name "n<i>", so the keys start at -1 and 0; for a count of 3 the
// enums are -1, 0 and 1.
std::vector<ScriptedRow> enumRows(int count) {
  std::vector<ScriptedRow> rows;
  for (int i = 0; i < count; ++i) {
    rows.push_back({{"enum", std::to_string(i - 1)}, {"name", "n" + std::to_string(i)}});
  }
  return rows;
}

// One case: the rows scripted, the filter threshold, the exact callback lines expected and the
// rows the table ends with.
struct BatchCase {
  const char* name;
  int rows;
  int refuseFrom;
  std::vector<std::string> calls;
  int stored;
};

// Lets gtest name a failing case by its name field instead of dumping its bytes.
void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }

class BatchTest : public testing::TestWithParam<BatchCase> {};

TEST_P(BatchTest, CallsBackAroundEachBatchAndStoresTheAcceptedRows) {
  const BatchCase& c = GetParam();
  CursorScript script;
  script.rows = enumRows(c.rows);
  ScriptedFactory factory(script);
  Journal journal;
  journal.refuseFrom = c.refuseFrom;
  EXPECT_TRUE(QTFTPDB_dBLoad::QTFTPDB_Read_TYPECLASS_TABLE(factory, "", nullptr, &refuse, &reading,
                                                           &processing, &journal));
  EXPECT_EQ(journal.calls, c.calls);
  EXPECT_EQ(qtftpdb_get_typeclass_table().size(), c.stored);
  // The filter text goes after "typeclass " and before ";", so an empty filter leaves a space
  // before the semicolon.
  EXPECT_EQ(script.statements, std::vector<std::string>{"select * from typeclass ;"});
  // One cursor is made and given back for the table.
  EXPECT_EQ(script.created, 1);
  EXPECT_EQ(script.destroyed, 1);
}

// For OneMore: 512 rows fill the first batch, which is flushed and followed by a read call at 512;
// the one row left is flushed at the end and the done call reports 513. After exactly 512 rows the
// last flush is empty.
INSTANTIATE_TEST_SUITE_P(
    Rows, BatchTest,
    testing::Values(BatchCase{"Empty",
                              0,
                              -1,
                              {"read typeclass 0", "process typeclass 0", "read typeclass 0 done"},
                              0},
                    BatchCase{"OneBatch",
                              512,
                              -1,
                              {"read typeclass 0", "process typeclass 512", "read typeclass 512",
                               "process typeclass 0", "read typeclass 512 done"},
                              512},
                    BatchCase{"OneMore",
                              513,
                              -1,
                              {"read typeclass 0", "process typeclass 512", "read typeclass 512",
                               "process typeclass 1", "read typeclass 513 done"},
                              513},
                    // Keys -1 and 0 are kept; every later row is refused and none is flushed.
                    BatchCase{
                        "AllButTwoRefused",
                        1000,
                        1,
                        {"read typeclass 0", "process typeclass 2", "read typeclass 1000 done"},
                        2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TableReaderTest, AFilterGoesAfterTheTableAndNullCallbacksAreNotCalled) {
  CursorScript script;
  script.rows = enumRows(3);
  ScriptedFactory factory(script);
  // Null callbacks and a null row filter are allowed; the read still succeeds and stores every
  // row.
  EXPECT_TRUE(QTFTPDB_dBLoad::QTFTPDB_Read_TYPECLASS_TABLE(factory, " where enum = 1", nullptr,
                                                           nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(script.statements,
            std::vector<std::string>{"select * from typeclass  where enum = 1;"});
  // The scripted cursor ignores the statement, so all three rows arrive; only the recorded text
  // shows where the filter went.
  EXPECT_EQ(qtftpdb_get_typeclass_table().size(), 3);
}

TEST(TableReaderTest, AnEmptyKeyIsNotStoredTheLaterOfTwoRowsWinsAndNullsReadAsEmpty) {
  CursorScript script;
  // The second row's key is empty and is dropped, the third leaves priority out so it reads NULL,
  // and the fourth repeats m1 and replaces the first.
  script.rows = {{{"pkid", "m1"}, {"fktelvane", "t1"}, {"priority", "1"}},
                 {{"pkid", ""}, {"fktelvane", "t9"}, {"priority", "9"}},
                 {{"pkid", "m2"}, {"fktelvane", "t1"}},
                 {{"pkid", "m1"}, {"fktelvane", "t1"}, {"priority", "3"}}};
  ScriptedFactory factory(script);
  EXPECT_TRUE(QTFTPDB_dBLoad::QTFTPDB_Read_TELVANEGROUPMEMBER_TABLE(factory, "", nullptr, nullptr,
                                                                    nullptr, nullptr, nullptr));
  auto& table = qtftpdb_get_telvanegroupmember_table();
  ASSERT_EQ(table.size(), 2);
  QTFTPDB_TELVANEGROUPMEMBER m1;
  QTFTPDB_TELVANEGROUPMEMBER m2;
  ASSERT_TRUE(table.find("m1", m1));
  ASSERT_TRUE(table.find("m2", m2));
  EXPECT_EQ(m1.priority_m, 3);
  // A NULL integer reads as 0 because getInt turns the empty text into 0.
  EXPECT_EQ(m2.priority_m, 0);
  // One interned text for both rows; the NULL group is the dictionary's empty string.
  EXPECT_EQ(m1.fktelvane_m, m2.fktelvane_m);
  EXPECT_EQ(m2.fktelvanegroup_m, qtftpdb_getStrDict2().find(""));
}

// Each batch record is moved into the table and then refilled for a later row: every column
// of every row is that row's own, a NULL text reads empty and never as a stale one.
TEST(TableReaderTest, EveryRowOfEveryBatchKeepsItsOwnColumns) {
  // 1100 rows make batches of 512, 512 and 76.
  constexpr int kRows = 1100;  // three batches, the last one partial
  CursorScript script;
  for (int i = 0; i < kRows; ++i) {
    ScriptedRow row{{"enum", std::to_string(i)}, {"name", "name" + std::to_string(i)}};
    // Every third row leaves moniker out, so NULL rows sit between rows with a value; a refilled
    // record that kept the previous moniker would show up here.
    if (i % 3 != 0) {
      row["moniker"] = "m" + std::to_string(i);
    }
    script.rows.push_back(row);
  }
  ScriptedFactory factory(script);
  EXPECT_TRUE(QTFTPDB_dBLoad::QTFTPDB_Read_TYPECLASS_TABLE(factory, "", nullptr, nullptr, nullptr,
                                                           nullptr, nullptr));
  auto& table = qtftpdb_get_typeclass_table();
  ASSERT_EQ(table.size(), kRows);
  for (int i = 0; i < kRows; ++i) {
    SCOPED_TRACE(i);
    QTFTPDB_TYPECLASS row;
    ASSERT_TRUE(table.find(i, row));
    EXPECT_EQ(row.name_m, "name" + std::to_string(i));
    EXPECT_EQ(row.moniker_m, i % 3 != 0 ? "m" + std::to_string(i) : "");
  }
}

TEST(TableReaderTest, AFailedFetchEndsTheTableKeepsTheFlushedBatchesAndReleasesTheCursor) {
  CursorScript script;
  script.rows = enumRows(700);
  // MoveNext throws when leaving row 600, after the first batch of 512 was flushed and before the
  // second is full.
  script.failAdvanceAt = 600;
  ScriptedFactory factory(script);
  Journal journal;
  EXPECT_THROW(QTFTPDB_dBLoad::QTFTPDB_Read_TYPECLASS_TABLE(factory, "", nullptr, nullptr, &reading,
                                                            &processing, &journal),
               std::runtime_error);
  // No done call follows: the exception leaves the reader before its final flush.
  EXPECT_EQ(journal.calls, (std::vector<std::string>{"read typeclass 0", "process typeclass 512",
                                                     "read typeclass 512"}));
  // Only the flushed batch is stored; the rows gathered toward the second batch are not.
  EXPECT_EQ(qtftpdb_get_typeclass_table().size(), 512);
  // The cursor is still destroyed although the read threw.
  EXPECT_EQ(script.destroyed, 1);
}

}  // namespace
}  // namespace qtftp::test
