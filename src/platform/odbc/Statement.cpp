// Direct execution (SQLExecDirect) on a fresh statement handle per call.
#include "platform/odbc/Statement.h"

#include <utility>

#include "platform/odbc/ResultSet.h"

namespace odbc {

namespace {

// SQLRowCount may report -1 when the driver cannot tell how many rows changed; that reads as 0, so
// an unknown count and no change look alike.
int rowCount(SQLHSTMT h) {
  SQLLEN rows = 0;
  detail::check(SQLRowCount(h, &rows), SQL_HANDLE_STMT, h, "cannot count changed rows");
  return rows < 0 ? 0 : static_cast<int>(rows);
}

}  // namespace

Statement::Statement(detail::ConnectionHandlePtr connection)
    : m_connection(std::move(connection)) {}

// A new handle is made for each call and returned shared, so a ResultSet built from it keeps it
// open after this call ends. A failed execution throws from check before anything is returned.
detail::StatementHandlePtr Statement::run(const std::string& sql) {
  auto statement = std::make_shared<detail::StatementHandle>(m_connection);
  statement->newExecution();
  const SQLHSTMT h = statement->get();
  detail::check(
      SQLExecDirect(h, const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(sql.c_str())),
                    static_cast<SQLINTEGER>(sql.size())),
      SQL_HANDLE_STMT, h, "statement failed");
  return statement;
}

bool Statement::execute(const std::string& sql) {
  run(sql);
  return true;
}

std::unique_ptr<ResultSet> Statement::executeQuery(const std::string& sql) {
  auto statement = run(sql);
  // The generation is read right after execution and handed over, so the result set can later tell
  // whether the handle has run again.
  const unsigned long generation = statement->generation();
  return std::make_unique<ResultSet>(std::move(statement), generation);
}

int Statement::executeUpdate(const std::string& sql) { return rowCount(run(sql)->get()); }

}  // namespace odbc
