// The string dictionary, the secondary indexes and the callback registry.
#include "imdb/StrDict.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// gStrDict2 is a process-wide dictionary, so memory is compared against the figure read at the
// start rather than against zero.
TEST(StrDictTest, InterningSharesOneCopyAndCountsOnce) {
  const int before = gStrDict2.mem_size();
  // A lookup through the const accessor of text never interned gives the same pointer as looking
  // up "", and neither lookup grows the counted memory.
  EXPECT_EQ(gStrDict2.find(""), qtftpdb_getStrDict2_const().find("never-interned-text"));
  EXPECT_EQ(gStrDict2.mem_size(), before);
  const std::string* a = gStrDict2.find("abc");
  // Text assembled from pieces finds the same stored copy, so equal texts share one address.
  EXPECT_EQ(gStrDict2.find(std::string("ab") + "c"), a);
  EXPECT_EQ(*a, "abc");
  // "abc" adds 7 to the count once; the second lookup adds nothing.
  EXPECT_EQ(gStrDict2.mem_size(), before + 7);
}

// The index maps a text value to the rows holding it and reports its memory change through `mem`.
TEST(StrDictTest, TextIndexCountsPairsAndSkipsEmptyValues) {
  QTFTPDB_STR_2_PKID_HASH index;
  QTFTPDB_ROW row;
  size_t mem = 0;
  EXPECT_TRUE(index.insert("v", &row, mem));
  EXPECT_TRUE(index.insert("v", &row, mem));
  // A duplicate (value, row) pair still returns true but is counted once: 12 for the one pair, not
  // 24.
  EXPECT_EQ(mem, 12u);
  // An empty value is refused and adds nothing to the count.
  EXPECT_FALSE(index.insert("", &row, mem));
  bool found = false;
  EXPECT_EQ(index.find("v", found).size(), 1u);
  EXPECT_TRUE(found);
  // One removal takes out the pair whatever number of inserts it had; the second removal finds
  // nothing and returns false.
  EXPECT_TRUE(index.remove("v", &row, mem));
  EXPECT_FALSE(index.remove("v", &row, mem));
  EXPECT_EQ(mem, 0u);
  index.find("v", found);
  EXPECT_FALSE(found);
  // A find for an unknown value must not intern that value into the global dictionary.
  const size_t dictSize = gStrDict2.size();
  index.find("looked-up-only", found);
  EXPECT_EQ(gStrDict2.size(), dictSize);
}

// The rows under one index value: address order whatever the order of arrival, each row once,
// one row kept inline and more in an array; copies and moves keep the rows.
TEST(StrDictTest, ARowSetKeepsAddressOrderAndEachRowOnce) {
  // Elements of one array, so their addresses rise with the index and the expected order is known.
  QTFTPDB_ROW rows[6];
  const auto contents = [](const QTFTPDB_ROW_SET& set) {
    return std::vector<const QTFTPDB_ROW*>(set.begin(), set.end());
  };
  QTFTPDB_ROW_SET set;
  EXPECT_TRUE(set.empty());
  // The first row is kept inline; the five inserts that follow move the set into its array form.
  EXPECT_TRUE(set.insert(&rows[3]));
  EXPECT_EQ(contents(set), (std::vector<const QTFTPDB_ROW*>{&rows[3]}));
  for (int i : {1, 5, 0, 4, 2}) {
    EXPECT_TRUE(set.insert(&rows[i]));
  }
  // A row already present is refused, whether it was inserted first or later.
  EXPECT_FALSE(set.insert(&rows[1]));
  EXPECT_FALSE(set.insert(&rows[5]));
  EXPECT_EQ(contents(set), (std::vector<const QTFTPDB_ROW*>{&rows[0], &rows[1], &rows[2],
                                                            &rows[3], &rows[4], &rows[5]}));
  // erase returns the number of rows removed: 1 for a present row, 0 when it is absent.
  EXPECT_EQ(set.erase(&rows[3]), 1u);
  EXPECT_EQ(set.erase(&rows[3]), 0u);
  EXPECT_EQ(set.erase(&rows[0]), 1u);
  const std::vector<const QTFTPDB_ROW*> left{&rows[1], &rows[2], &rows[4], &rows[5]};
  EXPECT_EQ(contents(set), left);
  QTFTPDB_ROW_SET copy(set);
  QTFTPDB_ROW_SET moved(std::move(set));
  EXPECT_EQ(contents(copy), left);
  EXPECT_EQ(contents(moved), left);
  QTFTPDB_ROW_SET one;
  one.insert(&rows[2]);
  // Copy assignment replaces the four rows with the one row of `one`.
  copy = one;
  EXPECT_EQ(contents(copy), (std::vector<const QTFTPDB_ROW*>{&rows[2]}));
  // Move assignment from a set that holds its row inline must still carry that row over.
  moved = std::move(one);
  EXPECT_EQ(contents(moved), (std::vector<const QTFTPDB_ROW*>{&rows[2]}));
  EXPECT_EQ(moved.erase(&rows[2]), 1u);
  EXPECT_TRUE(moved.empty());
}

// A lookup hands out the rows under a value in address order, also after removals.
TEST(StrDictTest, TextIndexListsTheRowsOfAValueInAddressOrder) {
  QTFTPDB_STR_2_PKID_HASH index;
  QTFTPDB_ROW rows[4];
  size_t mem = 0;
  // Inserted out of address order; the lookup must still return them sorted.
  for (int i : {2, 0, 3, 1}) {
    index.insert("shared", &rows[i], mem);
  }
  index.insert("other", &rows[0], mem);
  index.remove("shared", &rows[2], mem);
  // Four distinct pairs remain at 12 each: rows 0, 1 and 3 under "shared" and row 0 under "other".
  EXPECT_EQ(mem, 4 * 12u);
  bool found = false;
  const QTFTPDB_ROW_SET& set = index.find("shared", found);
  EXPECT_TRUE(found);
  EXPECT_EQ(std::vector<const QTFTPDB_ROW*>(set.begin(), set.end()),
            (std::vector<const QTFTPDB_ROW*>{&rows[0], &rows[1], &rows[3]}));
}

// Zero is a valid key here, unlike the empty text in the text index.
TEST(StrDictTest, IntIndexTakesZero) {
  QTFTPDB_INT_2_PKID_HASH index;
  QTFTPDB_ROW row;
  size_t mem = 0;
  EXPECT_TRUE(index.insert(0, &row, mem));
  bool found = false;
  index.find(0, found);
  EXPECT_TRUE(found);
}

// Each call appends its letter and the action number, so the order of calls can be read from one
// string.
std::string g_calls;
void cbF(QTFTPDB_ACTION a, const QTFTPDB_ROW&, const QTFTPDB_ROW&, void*, void*) {
  g_calls += "F" + std::to_string(a);
}
void cbG(QTFTPDB_ACTION a, const QTFTPDB_ROW&, const QTFTPDB_ROW&, void*, void*) {
  g_calls += "G" + std::to_string(a);
}

TEST(StrDictTest, CallbacksRunInAddressOrderOncePerFunction) {
  QTFTPDB_STR_2_CB_HASH registry;
  // A second registration of the same function under the same key replaces its action mask rather
  // than adding an entry, hence two entries.
  EXPECT_TRUE(registry.register_cb("k", QTFTPDB_INSERT_ACTION, cbF, nullptr));
  EXPECT_TRUE(registry.register_cb("k", QTFTPDB_UPDATE_ACTION, cbF, nullptr));
  // Mask 7; the output below shows it covers both the insert (1) and update (4) actions.
  EXPECT_TRUE(registry.register_cb("k", 7, cbG, nullptr));
  // A null function is refused.
  EXPECT_FALSE(registry.register_cb("k", 7, nullptr, nullptr));
  bool found = false;
  const QTFTPDB_CB_HASH& cbs = registry.find("k", found);
  ASSERT_EQ(cbs.size(), 2u);
  QTFTPDB_ROW row;
  g_calls.clear();
  QTFTPDB_STR_2_CB_HASH::invoke(row, row, cbs, QTFTPDB_INSERT_ACTION, nullptr);
  EXPECT_EQ(g_calls, "G1");  // F now wants updates only
  g_calls.clear();
  QTFTPDB_STR_2_CB_HASH::invoke(row, row, cbs, QTFTPDB_UPDATE_ACTION, nullptr);
  // Callbacks run in order of the function addresses, which the linker decides, so the expected
  // text is chosen from the comparison.
  const bool fFirst = reinterpret_cast<void*>(cbF) < reinterpret_cast<void*>(cbG);
  EXPECT_EQ(g_calls, fFirst ? "F4G4" : "G4F4");
  // Removal is by function; once both are gone the key itself is dropped and the registry is
  // empty.
  EXPECT_TRUE(registry.unregister_cb("k", cbF));
  EXPECT_FALSE(registry.unregister_cb("k", cbF));
  EXPECT_TRUE(registry.unregister_cb("k", cbG));
  EXPECT_TRUE(registry.empty());
}

}  // namespace
