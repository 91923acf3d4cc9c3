// The behaviour every generated table shares, run on a text-keyed table (location) and an
// int-keyed one (productsupportsfeature): upsert, callbacks, memory, row numbers, lookups.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "HostLock.h"
#include "generated/imdb/location.h"
#include "generated/imdb/productsupportsfeature.h"

namespace {

struct LocationTraits {
  using Table = QTFTPDB_LOCATION_TABLE;
  using Row = QTFTPDB_LOCATION;
  static Table& table() { return qtftpdb_get_location_table(); }
  // A text key shaped like a UUID; for n of two digits the text grows longer but keys stay
  // distinct.
  static std::string key(int n) {
    return "00000000-0000-0000-0000-00000000000" + std::to_string(n);
  }
  // `variant` goes into a field other than the key, so rows under one key can differ.
  static Row row(int n, int variant = 0) {
    Row r;
    r.pkid_m = key(n);
    r.name_m = "Loc" + std::to_string(n);
    r.withinlocation_kbits_m = variant;
    return r;
  }
  // Changes a field row() never sets, so the changed row differs from every row(n, variant).
  static void change(Row& r) { r.withinlocation_videokbits_m += 1; }
};

struct FeatureTraits {
  using Table = QTFTPDB_PRODUCTSUPPORTSFEATURE_TABLE;
  using Row = QTFTPDB_PRODUCTSUPPORTSFEATURE;
  static Table& table() { return qtftpdb_get_productsupportsfeature_table(); }
  static int key(int n) { return n; }
  // The key is enum_m itself; model and feature are fixed, and `variant` is stored as text in
  // param.
  static Row row(int n, int variant = 0) {
    Row r;
    r.enum_m = n;
    r.tkmodel_m = 7;
    r.tksupportsfeature_m = 3;
    r.param_m = std::to_string(variant);
    return r;
  }
  static void change(Row& r) { r.tkdeviceprotocol_m += 1; }
};

template <class Traits>
class TableTest : public ::testing::Test {
 protected:
  // Both tables are process-wide, so each test clears its table and starts from empty.
  void SetUp() override {
    qtftp::test::HostLock::install();
    table.clear();
  }
  // A reference to the process-wide table, not a copy.
  typename Traits::Table& table = Traits::table();

  // An ASSERT inside a void helper ends only this call, not the whole test.
  void put(int n, int variant = 0) {
    ASSERT_TRUE(table.insert(Traits::key(n), Traits::row(n, variant), nullptr));
  }
  // The row's address inside the table, used to check that updates happen in place.
  const QTFTPDB_ROW* stored(int n) { return table.handle().at(Traits::key(n)); }
};

using Tables = ::testing::Types<LocationTraits, FeatureTraits>;
TYPED_TEST_SUITE(TableTest, Tables);

TYPED_TEST(TableTest, UpsertUpdatesInPlaceAndEqualRowsChangeNothing) {
  this->put(1);
  const QTFTPDB_ROW* address = this->stored(1);
  const size_t mem = this->table.mem_size();
  // An equal row still counts as an update but neither changes memory nor the stored row.
  this->put(1);  // equal: counts an update, changes nothing
  EXPECT_EQ(this->table.get_stats().insert_cnt_m, 1);
  EXPECT_EQ(this->table.get_stats().update_cnt_m, 1);
  EXPECT_EQ(this->table.mem_size(), mem);
  auto changed = TypeParam::row(1);
  TypeParam::change(changed);
  ASSERT_TRUE(this->table.insert(TypeParam::key(1), changed, nullptr));
  // The changed row is written over the stored one at the same address.
  EXPECT_EQ(this->stored(1), address);
  typename TypeParam::Row copy;
  ASSERT_TRUE(this->table.find(TypeParam::key(1), copy));
  EXPECT_EQ(copy, changed);
  EXPECT_EQ(this->table.get_stats().update_cnt_m, 2);
  EXPECT_EQ(this->table.size(), 1);
  // Only find with an output row counts as a copy; nothing has yet checked for existence alone.
  EXPECT_EQ(this->table.get_stats().find_copy_cnt_m, 1) << "a lookup that copied the row out";
  EXPECT_EQ(this->table.get_stats().find_exist_cnt_m, 0);
}

// The row's XML text, so rows of either type can be compared and printed as strings.
template <class Row>
std::string text(const Row& row) {
  std::string out;
  row.to_xml(out);
  return out;
}

struct Call {
  int action;
  std::string tag;
  std::string oldRow;  // the rows handed to the callback, as text
  std::string newRow;
  void* context;
};
std::vector<Call> g_calls;
// A callback that logs its calls: `app` is the tag given at registration and kTag marks which
// registration fired; the base rows are cast to the table's row type.
template <class Row, int kTag>
void record(QTFTPDB_ACTION action, const QTFTPDB_ROW& old_row, const QTFTPDB_ROW& new_row,
            void* app, void* context) {
  g_calls.push_back({action, std::string(static_cast<const char*>(app)) + std::to_string(kTag),
                     text(static_cast<const Row&>(old_row)), text(static_cast<const Row&>(new_row)),
                     context});
}

TYPED_TEST(TableTest, CallbacksForAllRowsRunBeforeThoseOfTheRow) {
  g_calls.clear();
  // The all-rows key has the type of the table's key: text for location, int for
  // productsupportsfeature.
  auto all = [] {
    if constexpr (std::is_same_v<TypeParam, LocationTraits>) {
      return QTFTPDB_STR_REGISTER_ALL_KEY;
    } else {
      return QTFTPDB_INT_REGISTER_ALL_KEY;
    }
  }();
  // Writable arrays because the registration takes the tag as a plain pointer.
  char rowTag[] = "row";
  char allTag[] = "all";
  using Row = typename TypeParam::Row;
  // Mask 7 covers insert, update and removal, so this callback sees every change to row 1.
  this->table.register_cb(TypeParam::key(1), 7, record<Row, 1>, rowTag);
  this->table.register_cb(all, 7, record<Row, 2>, allTag);
  this->put(1);
  // An equal row fires no callback, so three changes at two registrations give six calls.
  this->put(1);  // equal: no callback
  auto changed = TypeParam::row(1);
  TypeParam::change(changed);
  char updating[] = "update", removing[] = "remove";
  this->table.insert(TypeParam::key(1), changed, updating);
  this->table.remove(TypeParam::key(1), removing);
  ASSERT_EQ(g_calls.size(), 6u);
  const int actions[] = {QTFTPDB_INSERT_ACTION, QTFTPDB_UPDATE_ACTION, QTFTPDB_REMOVE_ACTION};
  for (int i = 0; i < 3; ++i) {
    // For each change the all-rows callback comes first, then the one registered for the row.
    EXPECT_EQ(g_calls[2 * i].tag, "all2");
    EXPECT_EQ(g_calls[2 * i + 1].tag, "row1");
    EXPECT_EQ(g_calls[2 * i].action, actions[i]);
  }
  // Each callback gets the row as it was and as it is now: an insert has the empty record as its
  // old row, a removal the removed row as its old row and the empty record as its new one.
  const std::string none = text(Row()), first = text(TypeParam::row(1)), now = text(changed);
  const struct {
    std::string oldRow;
    std::string newRow;
    void* context;
  } handed[] = {{none, first, nullptr}, {first, now, updating}, {now, none, removing}};
  for (size_t i = 0; i < g_calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g_calls[i].oldRow, handed[i / 2].oldRow);
    EXPECT_EQ(g_calls[i].newRow, handed[i / 2].newRow);
    EXPECT_EQ(g_calls[i].context, handed[i / 2].context);
    EXPECT_EQ(g_calls[i].action, actions[i / 2]);
  }
  this->table.clear();
  this->put(1);
  EXPECT_EQ(g_calls.size(), 6u);  // clear() dropped the registrations
}

TYPED_TEST(TableTest, MemoryReturnsToItsStartAfterRemoveAndClear) {
  const size_t empty = this->table.mem_size();
  const size_t emptyVirtual = this->table.virtual_mem_size();
  // An empty table counts only the size of its own object.
  EXPECT_EQ(empty, sizeof(typename TypeParam::Table));
  this->put(1);
  this->put(2);
  EXPECT_GT(this->table.mem_size(), empty);
  EXPECT_TRUE(this->table.remove(TypeParam::key(2), nullptr));
  EXPECT_TRUE(this->table.remove(TypeParam::key(1), nullptr));
  // Removing a missing key returns false and is not counted, so the removal count stays 2.
  EXPECT_FALSE(this->table.remove(TypeParam::key(1), nullptr));
  EXPECT_EQ(this->table.get_stats().remove_cnt_m, 2);
  EXPECT_EQ(this->table.mem_size(), empty);
  EXPECT_EQ(this->table.virtual_mem_size(), emptyVirtual);
  this->put(3);
  this->table.clear();
  EXPECT_EQ(this->table.mem_size(), empty);
  EXPECT_EQ(this->table.size(), 0);
  // clear() also resets the statistics.
  EXPECT_EQ(this->table.get_stats().insert_cnt_m, 0);
}

// Freed row numbers are reused oldest first; new numbers are handed out only when none is free.
TYPED_TEST(TableTest, RowNumbersReuseTheOldestFreedNumberFirst) {
  auto number = [this](int n) { return this->stored(n)->row_idx_m; };
  this->put(1);
  this->put(2);
  this->put(3);
  EXPECT_EQ(number(3), 3);
  this->table.remove(TypeParam::key(2), nullptr);
  this->put(4);
  // Number 2 was freed by the removal of key 2, so key 4 takes it instead of 4.
  EXPECT_EQ(number(4), 2);
  this->table.remove(TypeParam::key(1), nullptr);
  this->table.remove(TypeParam::key(3), nullptr);
  this->put(5);
  this->put(6);
  // Numbers 1 and 3 were freed in that order, so key 5 takes 1 and key 6 takes 3.
  EXPECT_EQ(number(5), 1);
  EXPECT_EQ(number(6), 3);
  // With 1..4 in use and 2 freed, an update of row 4 takes 2 and frees 4.
  this->put(7);
  // Numbers 1 to 3 are in use again and none is free, so key 7 takes the new number 4.
  EXPECT_EQ(number(7), 4);
  this->table.remove(TypeParam::key(4), nullptr);
  auto changed = TypeParam::row(7);
  TypeParam::change(changed);
  this->table.insert(TypeParam::key(7), changed, nullptr);
  EXPECT_EQ(number(7), 2);
}

// A walk over 1..size() must reach every row even while a freed number waits for reuse.
TYPED_TEST(TableTest, WalkOverRowNumbersSkipsNoRowAfterARemoval) {
  for (int n = 1; n <= 4; ++n) {
    this->put(n);
  }
  this->table.remove(TypeParam::key(2), nullptr);
  std::vector<int> seen;
  typename TypeParam::Row row;
  // find_ith_record counts live rows in number order; it does not take a row number, so after
  // number 2 is freed the third row has number 4.
  for (int i = 1; i <= this->table.size(); ++i) {
    ASSERT_TRUE(this->table.find_ith_record(i, row));
    seen.push_back(row.row_idx_m);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 3, 4}));
  // Positions start at 1; zero, negatives and anything past size() fail.
  EXPECT_FALSE(this->table.find_ith_record(0, row));
  EXPECT_FALSE(this->table.find_ith_record(-1, row));
  EXPECT_FALSE(this->table.find_ith_record(4, row));
  // Out of order, and again after the numbers changed.
  for (const auto& [ith, number] : {std::pair{3, 4}, {1, 1}, {2, 3}, {2, 3}}) {
    ASSERT_TRUE(this->table.find_ith_record(ith, row));
    EXPECT_EQ(row.row_idx_m, number);
  }
  this->table.remove(TypeParam::key(1), nullptr);
  // With number 1 also gone, the live numbers are 3 and 4, so position 2 is number 4.
  ASSERT_TRUE(this->table.find_ith_record(2, row));
  EXPECT_EQ(row.row_idx_m, 4);
}

TYPED_TEST(TableTest, FindOnAMissLeavesTheRowUntouched) {
  this->put(1);
  auto row = TypeParam::row(9, 5);
  // A miss returns false and must not overwrite the caller's row.
  EXPECT_FALSE(this->table.find(TypeParam::key(2), row));
  EXPECT_EQ(row, TypeParam::row(9, 5));
  // The key-only find counts as an existence check, not as a copy.
  EXPECT_TRUE(this->table.find(TypeParam::key(1)));
  EXPECT_EQ(this->table.get_stats().find_exist_cnt_m, 1);
  EXPECT_EQ(this->table.get_stats().find_copy_cnt_m, 0);
}

// Takes the first row it is shown and sets `quit` to end the walk there.
bool takeAndQuit(const QTFTPDB_ROW&, const QTFTPDB_ROW&, bool& quit, void*) {
  quit = true;
  return true;
}
bool takeAll(const QTFTPDB_ROW&, const QTFTPDB_ROW&, bool&, void*) { return true; }

TYPED_TEST(TableTest, TextFormsRoundTripThroughTheTable) {
  this->put(1, 11);
  this->put(2, 22);
  this->put(3, 33);
  QTFTPDB_STRING_LIST texts;
  QTFTPDB_ROW match;
  // Without a filter function the walk produces nothing and returns false.
  EXPECT_FALSE(this->table.to_xml_list(match, texts, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_TRUE(this->table.to_xml_list(match, texts, takeAll, nullptr, QTFTPDB_CLEAR));
  ASSERT_EQ(texts.size(), 3u);
  QTFTPDB_STRING_LIST one;
  this->table.to_xml_list(match, one, takeAndQuit, nullptr, QTFTPDB_CLEAR);
  EXPECT_EQ(one.size(), 1u);

  this->table.remove(TypeParam::key(2), nullptr);
  QTFTPDB_STRING_LIST statements;
  QTFTPDB_STRING_LIST kinds;
  // The database path compares each text with memory: keys 1 and 3 are present (update), key 2 was
  // removed (insert).
  EXPECT_TRUE(this->table.from_xml_list(texts, statements, kinds, nullptr, true));
  EXPECT_EQ(kinds, (QTFTPDB_STRING_LIST{"update", "insert", "update"}));
  EXPECT_EQ(statements.size(), 3u);
  EXPECT_EQ(this->table.size(), 2);  // the database path leaves memory alone
  // The memory path applies the texts, bringing back key 2 with its variant 22.
  EXPECT_TRUE(this->table.from_xml_list(texts, statements, kinds, nullptr, false));
  EXPECT_EQ(this->table.size(), 3);
  typename TypeParam::Row back;
  ASSERT_TRUE(this->table.find(TypeParam::key(2), back));
  EXPECT_EQ(back, TypeParam::row(2, 22));
}

}  // namespace

namespace {

// Lookups, figures and statistics from other threads while one thread writes: every access
// goes through the host lock, so the readers always see whole rows.
TYPED_TEST(TableTest, ReadersOnOtherThreadsSeeWholeRowsWhileOneThreadWrites) {
  // Enough rounds for the readers to overlap the writer many times.
  constexpr int kRounds = 2000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < kRounds; ++i) {
      // The writer upserts key i % 50 and removes the key 25 places away, so rows keep appearing
      // and vanishing.
      this->put(i % 50, i);
      this->table.remove(TypeParam::key((i + 25) % 50), nullptr);
    }
    done = true;
  });
  std::vector<std::thread> readers;
  std::atomic<int> torn{0};
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      typename TypeParam::Row row;
      QTFTPDB_STATS stats;
      while (!done) {
        for (int n = 0; n < 50; ++n) {
          // Stored rows have numbers of at least 1, so a found row with number 0 or below counts
          // as torn.
          if (this->table.find(TypeParam::key(n), row) && row.row_idx_m <= 0) {
            ++torn;
          }
        }
        // Statistics and memory figures are also read during writes, to run them alongside the
        // writer.
        this->table.get_stats(stats);
        (void)this->table.mem_size();
      }
    });
  }
  writer.join();
  for (std::thread& t : readers) {
    t.join();
  }
  EXPECT_EQ(torn, 0);
  // Only 50 keys are ever used, so the table can hold at most 50 rows.
  EXPECT_LE(this->table.size(), 50);
}

}  // namespace
