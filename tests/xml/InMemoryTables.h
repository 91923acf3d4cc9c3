// Small helpers of the tests that fill in-memory tables by hand: interned keys, rows put into a
// table, and tables emptied before a test (tests may share one process).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "imdb/StrDict.h"
#include "imdb/Table.h"

namespace qtftp::test {

inline const std::string* interned(const std::string& text) { return gStrDict2.find(text); }

template <class Table, class Row>
void put(Table& table, const Row& row) {
  ASSERT_TRUE(table.insert(row.key(), row, nullptr));
}

inline void clearTables(std::initializer_list<QTFTPDB_TABLE*> tables) {
  for (QTFTPDB_TABLE* table : tables) {
    table->clear();
  }
}

}  // namespace qtftp::test
