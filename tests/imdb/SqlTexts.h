// The restore's SQL texts of one row, as the table tests compare them with the texts the
// tables' descriptions give: the statement built, or "<failed>" when the builder reports
// failure. Used by the reference and enumeration table tests.
#pragma once

#include <functional>
#include <string>

namespace qtftp::test {

// One expected text: a name for the failure message, how to build it, and what it must be.
struct SqlCase {
  const char* name;
  std::function<std::string()> build;
  const char* expected;
};

template <class Table, class Row>
std::string insertSql(Table& table, const Row& row) {
  std::string stmt;
  return table.create_sql_insert(row, stmt) ? stmt : "<failed>";
}

template <class Table, class Row>
std::string updateSql(Table& table, const Row& row, const Row& old) {
  std::string stmt;
  return table.create_sql_update(row, old, stmt) ? stmt : "<failed>";
}

template <class Table, class Row>
std::string deleteSql(Table& table, const Row& row) {
  std::string stmt;
  return table.create_sql_delete(row, stmt) ? stmt : "<failed>";
}

}  // namespace qtftp::test
