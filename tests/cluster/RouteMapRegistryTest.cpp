// The route-map store's registry, its empty table and its string dictionary.
#include "cluster/RouteMapRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cluster/RouteMapFile.h"
#include "support/TempRoot.h"

namespace {

// Counts calls of the acquire hook installed at 271; it is reset to zero just before the first
// lookup so only that lookup's locking is measured.
int g_acquired = 0;
void countAcquire() { ++g_acquired; }
void noRelease() {}

TEST(RouteMapRegistryTest, OnlyTheRouteMapIndexGivesTheRouteMapTable) {
  CRMDB_CLUSTERROUTEMAP_TABLE& routes = crmdb_get_clusterroutemap_table();
  EXPECT_EQ(&crmdb_get_table(crmdb_table_clusterroutemap_e), &routes);
  EXPECT_EQ(&crmdb_get_clusterroutemap_table_base(), &routes);
  EXPECT_STREQ(crmdb_get_table(crmdb_table_clusterroutemap_e).name(), "clusterroutemap");
  // The listed indices are the enum's first-type and last markers, two values in between and -1
  // below the range; each one gets the same shared empty table under the name "dummy_empty".
  for (int index : {static_cast<int>(crmdb_FIRST_TYPE_table_e),
                    static_cast<int>(CRMDB_LAST_TABLE_e), 2, 7, -1}) {
    SCOPED_TRACE(index);
    CRMDB_TABLE& table = crmdb_get_table(static_cast<CRMDB_AllTableIndex>(index));
    EXPECT_EQ(&table, &qtftpdb_dummy_empty_table());
    EXPECT_STREQ(table.name(), "dummy_empty");
  }

  CRMDB_CLUSTERROUTEMAP_ROW row;
  row.pkid_m = "a.cnf";
  row.count_m = 3;
  // The row goes in under its pkid, so the lookup by pkid finds an equal copy, and an unknown key
  // returns false.
  routes.insert(row.pkid_m, row, nullptr);
  CRMDB_CLUSTERROUTEMAP_ROW found;
  ASSERT_TRUE(crmdb_get_clusterroutemap_row_given_clusterroutemap_pkid("a.cnf", found));
  EXPECT_EQ(found, row);
  EXPECT_FALSE(crmdb_get_clusterroutemap_row_given_clusterroutemap_pkid("b.cnf", found));
}

// The empty table holds nothing, applies nothing and reports zero, whatever it is given.
TEST(RouteMapRegistryTest, TheEmptyTableHoldsAndAppliesNothing) {
  CRMDB_TABLE& dummy = crmdb_get_table(crmdb_FIRST_TYPE_table_e);
  // A row in the route-map table means the empty table's zero size is its own; the clear at 242
  // leaves this row, so the size there is still 1.
  crmdb_get_clusterroutemap_table().insert("a.cnf", CRMDB_CLUSTERROUTEMAP_ROW(), nullptr);
  EXPECT_EQ(dummy.size(), 0);
  EXPECT_TRUE(dummy.empty());
  EXPECT_EQ(dummy.mem_size(), 0u);
  // Registration on the empty table reports success even with an empty key and a null callback.
  EXPECT_TRUE(dummy.register_cb("", 7, nullptr, nullptr));

  CRMDB_CLUSTERROUTEMAP_ROW row;
  row.pkid_m = "a.cnf";
  std::string line;
  ASSERT_EQ(row.to_xml(line), 0);
  CRMDB_STRING_LIST lines{line};
  CRMDB_STRING_LIST statements;
  CRMDB_STRING_LIST kinds;
  EXPECT_FALSE(dummy.from_xml_list(lines, statements, kinds, nullptr, false));
  // Prefilled so the check at 238 shows that to_xml_list leaves the list untouched, even when
  // asked to clear it.
  CRMDB_STRING_LIST out{"kept"};
  EXPECT_FALSE(dummy.to_xml_list(
      CRMDB_ROW(), out, [](const CRMDB_ROW&, const CRMDB_ROW&, bool&, void*) { return true; },
      nullptr, CRMDB_CLEAR));
  EXPECT_EQ(out, CRMDB_STRING_LIST{"kept"});
  int error = 0;
  CRMDB_XMLString insert(line, error);
  EXPECT_FALSE(dummy.process_cnf(insert, nullptr));
  dummy.clear();
  EXPECT_EQ(crmdb_get_clusterroutemap_table().size(), 1);

  CRMDB_STATS stats;
  // Nonzero counters and a column entry go in first, so the checks show that get_stats resets them
  // rather than leaving them as they were.
  stats.insert_cnt_m = 4;
  stats.find_copy_cnt_m = 2;
  stats.column_sizes_m["requeststate"] = CRMDB_COLUMN_STATS{1, 2, 3};
  dummy.get_stats(stats);
  EXPECT_EQ(stats.insert_cnt_m, 0);
  EXPECT_EQ(stats.find_copy_cnt_m, 0);
  EXPECT_TRUE(stats.column_sizes_m.empty());
  EXPECT_EQ(dummy.get_stats().insert_cnt_m, 0);
  EXPECT_TRUE(dummy.get_stats().column_sizes_m.empty());
}

// The file procedures work through the abstract table: the empty table's file is the two
// framing lines under its own name.
TEST(RouteMapRegistryTest, TheEmptyTablesFileIsTheFramingLines) {
  qtftp::test::TempRoot root;
  // Index 5 is one more index that maps to the empty table; the file name is the table's name
  // followed by "_table.xml".
  CRMDB_TABLE& dummy = crmdb_get_table(static_cast<CRMDB_AllTableIndex>(5));
  ASSERT_TRUE(CRMDB_dBProcs().CRMDB_ToXml_Any_TABLE(dummy, root.path().string()));
  std::ifstream in(root.path() / "dummy_empty_table.xml", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "<msgs>\n</msgs>\n");
}

// The store's dictionary interns apart from the core's and locks through the store's hooks.
TEST(RouteMapRegistryTest, DictionaryInternsUnderTheStoresOwnLock) {
  // The hooks are static and global, so they are set back to null at 291 to keep other tests from
  // counting.
  CRMDB_LOCK::crmdb_lock_acquire = countAcquire;
  CRMDB_LOCK::crmdb_lock_release = noRelease;
  const size_t coreSize = qtftpdb_getStrDict2_const().size();
  CRMDB_STR_DICT2& dict = crmdb_getStrDict2();
  EXPECT_EQ(&crmdb_getStrDict2_const(), &dict);
  EXPECT_EQ(dict.mem_size(), 0);
  // A string never interned, looked up through the const view, gives the same pointer as the empty
  // string and adds no entry.
  const std::string* never = crmdb_getStrDict2_const().find("never-interned");
  EXPECT_EQ(never, dict.find(""));
  EXPECT_TRUE(never->empty());
  EXPECT_EQ(dict.size(), 0u);

  g_acquired = 0;
  const std::string* a = dict.find("route");
  EXPECT_EQ(g_acquired, 1);
  EXPECT_EQ(dict.find(std::string("rou") + "te"), a);
  EXPECT_EQ(*a, "route");
  EXPECT_EQ(crmdb_getStrDict2_const().find("route"), a);
  EXPECT_EQ(dict.size(), 1u);
  EXPECT_EQ(dict.mem_size(), 9);
  // The core dictionary's size is unchanged, so the store's interning did not touch it.
  EXPECT_EQ(qtftpdb_getStrDict2_const().size(), coreSize);
  CRMDB_LOCK::crmdb_lock_acquire = nullptr;
  CRMDB_LOCK::crmdb_lock_release = nullptr;
}

}  // namespace
