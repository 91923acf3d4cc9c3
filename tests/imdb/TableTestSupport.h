// Small helpers of the tests of generated tables: a change record from text, the SQL texts of
// the restore as one string each, one column's statistics, and tables of figures and texts.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>

#include "imdb/Stats.h"
#include "imdb/StrDict.h"
#include "imdb/XMLString.h"

namespace qtftp::test {

inline QTFTPDB_XMLString changeRecord(const std::string& text) {
  int error = 0;
  QTFTPDB_XMLString xml(text, error);
  EXPECT_EQ(error, 0) << text;
  return xml;
}

inline const std::string* interned(const std::string& text) { return gStrDict2.find(text); }

// The statement a builder appends, or "<failed>" followed by whatever it appended anyway.
template <class Table, class Row>
std::string insertSql(Table& table, const Row& row) {
  std::string stmt;
  return table.create_sql_insert(row, stmt) ? stmt : "<failed>" + stmt;
}
template <class Table, class Row>
std::string updateSql(Table& table, const Row& row, const Row& old) {
  std::string stmt;
  return table.create_sql_update(row, old, stmt) ? stmt : "<failed>" + stmt;
}

// The statistics of the column `name`, or null when it has none.
inline const QTFTPDB_COLUMN_STATS* columnStats(const QTFTPDB_STATS& stats, const char* name) {
  for (const auto& [column, figures] : stats.column_sizes_m) {
    if (std::strcmp(column, name) == 0) {
      return &figures;
    }
  }
  return nullptr;
}

// One SQL text of a table's description: how to build it, and the text.
struct SqlCase {
  const char* name;
  std::function<std::string()> build;
  const char* expected;
};

inline void expectSqlTexts(std::initializer_list<SqlCase> cases) {
  for (const SqlCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.build(), c.expected);
  }
}

// One figure of a table's description against the generated code's.
struct Figure {
  const char* name;
  size_t actual;
  size_t expected;
};

inline void expectFigures(std::initializer_list<Figure> figures) {
  for (const Figure& f : figures) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.actual, f.expected);
  }
}

}  // namespace qtftp::test
