// Runs SQL text on a connection: each call gets a statement handle of its own, so result sets
// of earlier queries stay readable. Made by Connection::createStatement; used by the database
// layer. One thread at a time.
#pragma once

#include <memory>
#include <string>

#include "platform/odbc/OdbcHandles.h"

namespace odbc {

class ResultSet;

class Statement {
 public:
  explicit Statement(detail::ConnectionHandlePtr connection);
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Runs `sql`; true once the database has accepted it. Throws SQLException otherwise.
  bool execute(const std::string& sql);
  // Runs a query; a statement without result columns gives a result set without rows.
  std::unique_ptr<ResultSet> executeQuery(const std::string& sql);
  // Runs a changing statement; the number of rows it changed (0 when none).
  int executeUpdate(const std::string& sql);

 private:
  detail::StatementHandlePtr run(const std::string& sql);

  const detail::ConnectionHandlePtr m_connection;
};

}  // namespace odbc
