// SQLDriverConnect, transactions and product name of one ODBC connection.
#include "platform/odbc/Connection.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/odbc/PreparedStatement.h"
#include "platform/odbc/ResultSet.h"
#include "platform/odbc/SQLException.h"
#include "platform/odbc/Statement.h"

namespace odbc {

namespace {

// Matches both key names drivers use for the password, in any letter case, so "pwd" is masked as
// well.
bool isPasswordKey(const std::string& key) {
  return strcasecmp(key.c_str(), "PWD") == 0 || strcasecmp(key.c_str(), "Password") == 0;
}

// Splits "k=v;k=v" (values may be braced: "{a;b}") and calls `visit(key, valueBegin, valueEnd)`.
template <typename Visit>
void forEachAttribute(const std::string& text, Visit visit) {
  // Each pass reads a key up to '=' and trims its spaces; a remainder with no '=' ends the walk. A
  // braced value runs past its closing '}', so a ';' inside it does not end the attribute, and the
  // span handed to visit keeps the braces: "PWD={a;b};X=1" visits PWD with "{a;b}", then X with
  // "1".
  std::size_t at = 0;
  while (at < text.size()) {
    const auto equals = text.find('=', at);
    if (equals == std::string::npos) {
      return;
    }
    std::string key = text.substr(at, equals - at);
    key.erase(0, key.find_first_not_of(' '));
    key.erase(key.find_last_not_of(' ') + 1);
    std::size_t end = equals + 1;
    if (end < text.size() && text[end] == '{') {
      const auto close = text.find('}', end);
      end = close == std::string::npos ? text.size() : close + 1;
    }
    // The attribute ends at the next ';' after the value, or at the end of the text; `at` then
    // steps over that ';'.
    end = std::min(text.find(';', end), text.size());
    visit(key, equals + 1, end);
    at = end + 1;
  }
}

// Strips one pair of outer braces, and only when both are present, so "{a" stays as it is.
std::string unbraced(std::string value) {
  if (value.size() >= 2 && value.front() == '{' && value.back() == '}') {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// When the password is named twice, the last value wins; this is the text masked out of driver
// messages.
std::string passwordOf(const std::string& connectionString) {
  std::string password;
  forEachAttribute(connectionString, [&](const std::string& key, std::size_t from, std::size_t to) {
    if (isPasswordKey(key)) {
      password = unbraced(connectionString.substr(from, to - from));
    }
  });
  return password;
}

// A case-insensitive substring test on the Driver value, so a driver named "SQLite3" matches
// "SQLite".
bool driverIs(const std::string& connectionString, const char* product) {
  return strcasestr(Connection::attribute(connectionString, "Driver").c_str(), product) != nullptr;
}

// The SQLite driver reports every failed open as "connect failed": the system's answer for the
// file says why (missing, not readable or writable for this account, a folder).
std::string sqliteFileProblem(const std::string& connectionString) {
  const std::string file = Connection::attribute(connectionString, "Database");
  // Without a Database attribute there is nothing to test, and the driver's own diagnostic is
  // used.
  if (file.empty()) {
    return "";
  }
  // Opening read-write asks for what the driver needs: a missing file, a folder or a file this
  // account may not write each fail with their own errno.
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    return std::error_code(errno, std::system_category()).message();
  }
  ::close(fd);
  return "";
}

}  // namespace

// Copies the text between password values and puts "***" in place of each value, braces included:
// in "DSN=x;PWD={a;b}" the value spans 10 to 15, giving "DSN=x;PWD=***".
std::string Connection::maskPassword(const std::string& connectionString) {
  std::string masked;
  std::size_t copied = 0;
  forEachAttribute(connectionString, [&](const std::string& key, std::size_t from, std::size_t to) {
    if (isPasswordKey(key)) {
      masked += connectionString.substr(copied, from - copied) + "***";
      copied = to;
    }
  });
  return masked + connectionString.substr(copied);
}

std::string Connection::attribute(const std::string& connectionString, const std::string& key) {
  std::string value;
  forEachAttribute(connectionString,
                   [&](const std::string& found, std::size_t from, std::size_t to) {
                     if (strcasecmp(found.c_str(), key.c_str()) == 0) {
                       value = unbraced(connectionString.substr(from, to - from));
                     }
                   });
  return value;
}

std::string Connection::describe(const std::string& connectionString) {
  const std::string database = attribute(connectionString, "Database");
  // The SQLite form needs a file name; without one the string falls through to the later forms.
  if (driverIs(connectionString, "SQLite") && !database.empty()) {
    return "SQLite database file \"" + database + "\"";
  }
  if (driverIs(connectionString, "PostgreSQL")) {
    // Servername is preferred to Server; with neither, the text says localhost, and without a Port
    // no port is shown.
    std::string host = attribute(connectionString, "Servername");
    if (host.empty()) {
      host = attribute(connectionString, "Server");
    }
    const std::string port = attribute(connectionString, "Port");
    return "PostgreSQL database \"" + database + "\" on " + (host.empty() ? "localhost" : host) +
           (port.empty() ? "" : ":" + port);
  }
  // A data source is named alone only when the string gives no Driver.
  if (const std::string dsn = attribute(connectionString, "DSN");
      !dsn.empty() && attribute(connectionString, "Driver").empty()) {
    return "data source \"" + dsn + "\"";
  }
  return "database \"" + maskPassword(connectionString) + "\"";
}

std::unique_ptr<Connection> Connection::connect(const std::string& connectionString,
                                                unsigned loginTimeoutSeconds) {
  // The handle owns the environment and connection handles; if anything below throws, it frees
  // both.
  auto handle = std::make_shared<detail::ConnectionHandle>();
  if (loginTimeoutSeconds > 0) {
    // A driver without the attribute keeps its own limit; the connect itself still runs.
    SQLSetConnectAttr(handle->dbc(), SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeoutSeconds)), 0);
  }
  SQLCHAR out[1024] = {0};
  SQLSMALLINT outLength = 0;
  // With SQL_DRIVER_NOPROMPT and no window, a string lacking something fails instead of asking.
  const SQLRETURN rc = SQLDriverConnect(
      handle->dbc(), nullptr,
      const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(connectionString.c_str())),
      static_cast<SQLSMALLINT>(connectionString.size()), out, sizeof(out), &outLength,
      SQL_DRIVER_NOPROMPT);
  const std::string which = describe(connectionString);
  if (!SQL_SUCCEEDED(rc)) {
    if (driverIs(connectionString, "SQLite")) {
      // For SQLite, a problem the system reports for the file replaces the driver's generic
      // reason, with state 08001.
      if (std::string problem = sqliteFileProblem(connectionString); !problem.empty()) {
        throw SQLException("cannot connect to the " + which + ": " + problem, "08001");
      }
    }
    // Otherwise the driver's first diagnostic is thrown, with every occurrence of the password
    // masked.
    detail::throwDiagnostics(SQL_HANDLE_DBC, handle->dbc(), "cannot connect to the " + which,
                             passwordOf(connectionString));
  }
  // Marked connected only here, so the handle's destructor disconnects only a connection that was
  // made.
  handle->setConnected();
  auto connection = std::unique_ptr<Connection>(new Connection(std::move(handle)));
  if (driverIs(connectionString, "SQLite")) {
    // SQLite reads the file at the first statement; a damaged file should fail here, by name.
    try {
      // If the probe throws, `connection` is destroyed on the way out and disconnects; the new
      // error keeps the driver's state and native code.
      connection->createStatement()->executeQuery("select count(*) from sqlite_master");
    } catch (const SQLException& e) {
      throw SQLException("cannot use the " + which + ": " + e.getMessage(), e.getSQLState(),
                         e.getErrorCode());
    }
  }
  return connection;
}

// Statements share m_handle, so they keep the connection open after this object is gone.
std::unique_ptr<Statement> Connection::createStatement() {
  return std::make_unique<Statement>(m_handle);
}

std::unique_ptr<PreparedStatement> Connection::prepareStatement(const std::string& sql) {
  return std::make_unique<PreparedStatement>(m_handle, sql);
}

void Connection::setAutoCommit(bool on) {
  const auto value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
  detail::check(SQLSetConnectAttr(m_handle->dbc(), SQL_ATTR_AUTOCOMMIT,
                                  reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(value)), 0),
                SQL_HANDLE_DBC, m_handle->dbc(), "cannot switch auto-commit");
  // Reached only when check did not throw, so the flag follows what the driver accepted.
  m_autoCommit = on;
}

// SQLEndTran on the connection handle ends the transaction of every statement made on it.
void Connection::endTransaction(SQLSMALLINT completion, const char* context) {
  detail::check(SQLEndTran(SQL_HANDLE_DBC, m_handle->dbc(), completion), SQL_HANDLE_DBC,
                m_handle->dbc(), context);
}

void Connection::commit() { endTransaction(SQL_COMMIT, "commit failed"); }
void Connection::rollback() { endTransaction(SQL_ROLLBACK, "rollback failed"); }

// The zeroed buffer holds at most 127 characters; a longer name comes back cut short.
std::string Connection::getDatabaseProductName() const {
  SQLCHAR name[128] = {0};
  SQLSMALLINT length = 0;
  detail::check(SQLGetInfo(m_handle->dbc(), SQL_DBMS_NAME, name, sizeof(name), &length),
                SQL_HANDLE_DBC, m_handle->dbc(), "cannot read the database product name");
  return reinterpret_cast<const char*>(name);
}

}  // namespace odbc
