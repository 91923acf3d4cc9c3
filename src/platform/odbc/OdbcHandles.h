// Inside the ODBC library only: owners of the unixODBC handles and the one place where a
// failed call becomes an SQLException. A connection handle is shared by the statements and
// result sets made on it, so a result set stays readable after its Connection object is gone.
// Each handle is used by one thread at a time, like the objects that hold it.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string>

namespace odbc::detail {

// Throws the SQLException of the handle's first diagnostic record, its message prefixed by
// `context`. Any occurrence of `secret` (a password) in the driver's text is masked.
[[noreturn]] void throwDiagnostics(SQLSMALLINT type, SQLHANDLE handle, const std::string& context,
                                   const std::string& secret = "");

// Throws as above unless `rc` is success, success with information or "no data".
void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* context);

class ConnectionHandle {
 public:
  ConnectionHandle();
  ~ConnectionHandle();
  ConnectionHandle(const ConnectionHandle&) = delete;
  ConnectionHandle& operator=(const ConnectionHandle&) = delete;

  SQLHDBC dbc() const { return m_dbc; }
  void setConnected() { m_connected = true; }

 private:
  SQLHENV m_env = SQL_NULL_HENV;
  SQLHDBC m_dbc = SQL_NULL_HDBC;
  bool m_connected = false;
};
using ConnectionHandlePtr = std::shared_ptr<ConnectionHandle>;

class StatementHandle {
 public:
  explicit StatementHandle(ConnectionHandlePtr connection);
  ~StatementHandle();
  StatementHandle(const StatementHandle&) = delete;
  StatementHandle& operator=(const StatementHandle&) = delete;

  SQLHSTMT get() const { return m_stmt; }

  // Closes the open cursor, if any, and starts a new execution: result sets of earlier
  // executions see a different generation and refuse to read.
  unsigned long newExecution();
  unsigned long generation() const { return m_generation; }

 private:
  ConnectionHandlePtr m_connection;
  SQLHSTMT m_stmt = SQL_NULL_HSTMT;
  unsigned long m_generation = 0;
};
using StatementHandlePtr = std::shared_ptr<StatementHandle>;

}  // namespace odbc::detail
