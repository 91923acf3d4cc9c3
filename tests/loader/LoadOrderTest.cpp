// The load order: the tables present, in the order the schema folder lists for the full load,
// each once, the enumeration tables first, the tables of loader 22 before those of loader 23;
// the driver reads them all in that order, also with no callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "generated/imdb/Registry.h"
#include "generated/loader/TableReaders.h"
#include "imdb/QTFTPDB_FastAccessFactory.h"

namespace qtftp::test {
namespace {

// The full load's order of every table, as the schema folder lists it for the generator; tables
// still missing from the build are left out of the load, never moved.
std::vector<std::string> fullOrder() {
  std::ifstream in(std::string(QTFTP_SOURCE_DIR) + "/src/imdb/schema/load-order.list");
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) {
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') {
      continue;
    }
    names.push_back(line.substr(first, line.find_last_not_of(" \t\r") + 1 - first));
  }
  return names;
}

TEST(LoadOrderTest, TheTablesPresentFollowTheFullOrderEachOnceLoaderByLoader) {
  const std::vector<std::string> order = fullOrder();
  ASSERT_FALSE(order.empty());
  ASSERT_EQ(QTFTPDB_dBLoad::kPlannedTables, static_cast<int>(order.size()));
  // The enumeration tables lead: a restore of every table puts them back into memory only.
  const auto isEnumeration = [](const std::string& name) { return name.rfind("type", 0) == 0; };
  const auto firstOther = std::find_if_not(order.begin(), order.end(), isEnumeration);
  EXPECT_EQ(std::find_if(firstOther, order.end(), isEnumeration), order.end());
  std::vector<std::string> present;
  int group = 0;
  for (const QTFTPDB_LoadStep& step : QTFTPDB_dBLoad::loadOrder()) {
    present.emplace_back(step.name);
    EXPECT_GE(step.loadGroup, group) << step.name;
    group = step.loadGroup;
    EXPECT_EQ(QTFTPDB_dBLoad::find(step.name), &step);
  }
  std::vector<std::string> expected;
  for (const std::string& name : order) {
    if (std::find(present.begin(), present.end(), name) != present.end()) {
      expected.push_back(name);
    }
  }
  EXPECT_EQ(present, expected);
  EXPECT_EQ(std::set<std::string>(present.begin(), present.end()).size(), present.size());
  EXPECT_EQ(QTFTPDB_dBLoad::find("nosuchtable"), nullptr);
  // The registry's tables are exactly the tables loaded.
  for (int i = 0; i < QTFTPDB_LAST_TABLE_e; ++i) {
    const QTFTPDB_TABLE& table = qtftpdb_get_table(static_cast<QTFTPDB_AllTableIndex>(i));
    if (std::string(table.name()) != "dummy_empty") {
      EXPECT_NE(QTFTPDB_dBLoad::find(table.name()), nullptr) << table.name();
    }
  }
}

void reading(const char* table, void* app, int rows, bool done) {
  static_cast<std::vector<std::string>*>(app)->push_back(
      std::string(table) + " " + std::to_string(rows) + (done ? " done" : ""));
}

TEST(LoadOrderTest, TheDriverReadsEveryTableInOrderWithOrWithoutCallbacks) {
  // The base factory's cursors have no rows.
  QTFTPDB_FastAccessFactory factory;
  EXPECT_TRUE(QTFTPDB_dBLoad::QTFTPDB_Read_ALL_TABLES(factory, nullptr, nullptr, nullptr, nullptr));
  std::vector<std::string> calls;
  EXPECT_TRUE(QTFTPDB_dBLoad::QTFTPDB_Read_ALL_TABLES(factory, nullptr, &reading, nullptr, &calls));
  std::vector<std::string> expected;
  for (const QTFTPDB_LoadStep& step : QTFTPDB_dBLoad::loadOrder()) {
    expected.push_back(std::string(step.name) + " 0");
    expected.push_back(std::string(step.name) + " 0 done");
  }
  EXPECT_EQ(calls, expected);
}

}  // namespace
}  // namespace qtftp::test
