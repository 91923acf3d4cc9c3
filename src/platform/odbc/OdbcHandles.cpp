// The handle owners and the diagnostics-to-exception mapping of the ODBC library.
#include "platform/odbc/OdbcHandles.h"

#include <utility>

#include "platform/odbc/SQLException.h"

namespace odbc::detail {

namespace {

// An empty secret returns the text unchanged: an empty string is found at every position and the
// loop would never end.
std::string maskSecret(std::string text, const std::string& secret) {
  if (secret.empty()) {
    return text;
  }
  // The search goes on after the mask: a password of asterisks would otherwise find it again.
  const std::string mask = "***";
  // Example: secret "**" in "a**b**" first gives "a***b**"; the next search starts at 1 + 3 = 4,
  // finds "**" at 5 and yields "a***b***".
  for (auto at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + mask.size())) {
    text.replace(at, secret.size(), mask);
  }
  return text;
}

// psqlODBC ends the server's message with a line of its own ("...;\nError while executing the
// query"); the text goes into single log lines.
std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') {
      c = ' ';
    }
  }
  return text;
}

}  // namespace

// Only the first diagnostic record is read. Without a handle or a record, the state stays HY000
// and the native code 0.
void throwDiagnostics(SQLSMALLINT type, SQLHANDLE handle, const std::string& context,
                      const std::string& secret) {
  SQLCHAR state[6] = {0};
  SQLINTEGER native = 0;
  SQLCHAR message[SQL_MAX_MESSAGE_LENGTH + 1] = {0};
  SQLSMALLINT length = 0;
  std::string reason = context;
  std::string sqlState = "HY000";
  if (handle != SQL_NULL_HANDLE &&
      SQL_SUCCEEDED(
          SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof(message), &length))) {
    sqlState = reinterpret_cast<const char*>(state);
    reason += ": ";
    reason += oneLine(reinterpret_cast<const char*>(message));
  } else {
    reason += ": no diagnostic from the driver";
  }
  throw SQLException(maskSecret(reason, secret), sqlState, static_cast<int>(native));
}

void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* context) {
  // SQL_SUCCEEDED admits success with information, so warnings never throw; SQL_NO_DATA passes
  // too.
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
    throwDiagnostics(type, handle, context);
  }
}

ConnectionHandle::ConnectionHandle() {
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env))) {
    throw SQLException("cannot allocate an ODBC environment", "HY001");
  }
  // The ODBC version must be set on the environment before a connection handle is allocated from
  // it.
  SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc))) {
    // A throwing constructor runs no destructor, so the environment is freed here.
    SQLFreeHandle(SQL_HANDLE_ENV, m_env);
    throw SQLException("cannot allocate an ODBC connection", "HY001");
  }
}

ConnectionHandle::~ConnectionHandle() {
  // The connection handle is freed before the environment it was allocated from.
  if (m_connected) {
    SQLDisconnect(m_dbc);
  }
  SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, m_env);
}

StatementHandle::StatementHandle(ConnectionHandlePtr connection)
    : m_connection(std::move(connection)) {
  const SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, m_connection->dbc(), &m_stmt);
  if (!SQL_SUCCEEDED(rc)) {
    // There is no statement handle yet, so the diagnostics come from the connection handle.
    throwDiagnostics(SQL_HANDLE_DBC, m_connection->dbc(), "cannot allocate a statement");
  }
}

StatementHandle::~StatementHandle() { SQLFreeHandle(SQL_HANDLE_STMT, m_stmt); }

unsigned long StatementHandle::newExecution() {
  // Closing lets the statement run again; the higher generation makes result sets holding the old
  // one throw 24000 on next().
  SQLFreeStmt(m_stmt, SQL_CLOSE);
  return ++m_generation;
}

}  // namespace odbc::detail
