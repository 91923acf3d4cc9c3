// The SQL texts that a table's restore builds, as table-driven cases: each case builds one
// statement and names the text it must give ("<failed>" when the builder reports failure).
#pragma once

#include <functional>
#include <string>

namespace qtftp::test {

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
