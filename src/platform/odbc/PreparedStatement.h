// A statement prepared once with "?" parameters and run many times; parameters are bound, so
// data never changes what the SQL does (docs/design.md §7). Made by Connection::prepareStatement;
// used by the database layer's callers through sp::counted_ptr. One thread at a time.
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/odbc/OdbcHandles.h"

namespace odbc {

class ResultSet;

class PreparedStatement {
 public:
  PreparedStatement(detail::ConnectionHandlePtr connection, const std::string& sql);
  virtual ~PreparedStatement();
  PreparedStatement(const PreparedStatement&) = delete;
  PreparedStatement& operator=(const PreparedStatement&) = delete;

  // Parameters are numbered from 1 and keep their value until changed or cleared.
  void setInt(int index, int value);
  void setLong(int index, long value);
  void setString(int index, const std::string& value);
  void setNull(int index);
  void clearParameters();

  // Each execution closes the result set of the one before. Throws SQLException, also when a
  // parameter has no value (state 07002).
  bool execute();
  std::unique_ptr<ResultSet> executeQuery();
  int executeUpdate();

 private:
  struct Null {};
  using Value = std::variant<std::monostate, Null, long, std::string>;

  void set(int index, Value value);
  void bindAndRun();

  const detail::StatementHandlePtr m_statement;
  std::vector<Value> m_values;  // index 0 is parameter 1; monostate = not set
  std::vector<SQLLEN> m_indicators;
};

}  // namespace odbc
