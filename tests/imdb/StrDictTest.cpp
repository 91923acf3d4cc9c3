// The string dictionary, the secondary indexes and the callback registry.
#include "imdb/StrDict.h"

#include <gtest/gtest.h>

namespace {

TEST(StrDictTest, InterningSharesOneCopyAndCountsOnce) {
  const int before = gStrDict2.mem_size();
  EXPECT_EQ(gStrDict2.find(""), qtftpdb_getStrDict2_const().find("never-interned-text"));
  EXPECT_EQ(gStrDict2.mem_size(), before);
  const std::string* a = gStrDict2.find("abc");
  EXPECT_EQ(gStrDict2.find(std::string("ab") + "c"), a);
  EXPECT_EQ(*a, "abc");
  EXPECT_EQ(gStrDict2.mem_size(), before + 7);
}

TEST(StrDictTest, TextIndexCountsPairsAndSkipsEmptyValues) {
  QTFTPDB_STR_2_PKID_HASH index;
  QTFTPDB_ROW row;
  size_t mem = 0;
  EXPECT_TRUE(index.insert("v", &row, mem));
  EXPECT_TRUE(index.insert("v", &row, mem));
  EXPECT_EQ(mem, 12u);
  EXPECT_FALSE(index.insert("", &row, mem));
  bool found = false;
  EXPECT_EQ(index.find("v", found).size(), 1u);
  EXPECT_TRUE(found);
  EXPECT_TRUE(index.remove("v", &row, mem));
  EXPECT_FALSE(index.remove("v", &row, mem));
  EXPECT_EQ(mem, 0u);
  index.find("v", found);
  EXPECT_FALSE(found);
  const size_t dictSize = gStrDict2.size();
  index.find("looked-up-only", found);
  EXPECT_EQ(gStrDict2.size(), dictSize);
}

TEST(StrDictTest, IntIndexTakesZero) {
  QTFTPDB_INT_2_PKID_HASH index;
  QTFTPDB_ROW row;
  size_t mem = 0;
  EXPECT_TRUE(index.insert(0, &row, mem));
  bool found = false;
  index.find(0, found);
  EXPECT_TRUE(found);
}

std::string g_calls;
void cbF(QTFTPDB_ACTION a, const QTFTPDB_ROW&, const QTFTPDB_ROW&, void*, void*) {
  g_calls += "F" + std::to_string(a);
}
void cbG(QTFTPDB_ACTION a, const QTFTPDB_ROW&, const QTFTPDB_ROW&, void*, void*) {
  g_calls += "G" + std::to_string(a);
}

TEST(StrDictTest, CallbacksRunInAddressOrderOncePerFunction) {
  QTFTPDB_STR_2_CB_HASH registry;
  EXPECT_TRUE(registry.register_cb("k", QTFTPDB_INSERT_ACTION, cbF, nullptr));
  EXPECT_TRUE(registry.register_cb("k", QTFTPDB_UPDATE_ACTION, cbF, nullptr));
  EXPECT_TRUE(registry.register_cb("k", 7, cbG, nullptr));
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
  const bool fFirst = reinterpret_cast<void*>(cbF) < reinterpret_cast<void*>(cbG);
  EXPECT_EQ(g_calls, fFirst ? "F4G4" : "G4F4");
  EXPECT_TRUE(registry.unregister_cb("k", cbF));
  EXPECT_FALSE(registry.unregister_cb("k", cbF));
  EXPECT_TRUE(registry.unregister_cb("k", cbG));
  EXPECT_TRUE(registry.empty());
}

}  // namespace
