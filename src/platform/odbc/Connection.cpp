// SQLDriverConnect, transactions and product name of one ODBC connection.
#include "platform/odbc/Connection.h"

#include <strings.h>

#include <utility>

#include "platform/odbc/PreparedStatement.h"
#include "platform/odbc/SQLException.h"
#include "platform/odbc/Statement.h"

namespace odbc {

namespace {

bool isPasswordKey(const std::string& key) {
  return strcasecmp(key.c_str(), "PWD") == 0 || strcasecmp(key.c_str(), "Password") == 0;
}

// Splits "k=v;k=v" (values may be braced: "{a;b}") and calls `visit(key, valueBegin, valueEnd)`.
template <typename Visit>
void forEachAttribute(const std::string& text, Visit visit) {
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
    end = std::min(text.find(';', end), text.size());
    visit(key, equals + 1, end);
    at = end + 1;
  }
}

std::string passwordOf(const std::string& connectionString) {
  std::string password;
  forEachAttribute(connectionString, [&](const std::string& key, std::size_t from, std::size_t to) {
    if (isPasswordKey(key)) {
      password = connectionString.substr(from, to - from);
      if (password.size() >= 2 && password.front() == '{' && password.back() == '}') {
        password = password.substr(1, password.size() - 2);
      }
    }
  });
  return password;
}

}  // namespace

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

std::unique_ptr<Connection> Connection::connect(const std::string& connectionString) {
  auto handle = std::make_shared<detail::ConnectionHandle>();
  SQLCHAR out[1024] = {0};
  SQLSMALLINT outLength = 0;
  const SQLRETURN rc = SQLDriverConnect(
      handle->dbc(), nullptr,
      const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(connectionString.c_str())),
      static_cast<SQLSMALLINT>(connectionString.size()), out, sizeof(out), &outLength,
      SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    detail::throwDiagnostics(SQL_HANDLE_DBC, handle->dbc(),
                             "cannot connect to \"" + maskPassword(connectionString) + "\"",
                             passwordOf(connectionString));
  }
  handle->setConnected();
  return std::unique_ptr<Connection>(new Connection(std::move(handle)));
}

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
  m_autoCommit = on;
}

void Connection::endTransaction(SQLSMALLINT completion, const char* context) {
  detail::check(SQLEndTran(SQL_HANDLE_DBC, m_handle->dbc(), completion), SQL_HANDLE_DBC,
                m_handle->dbc(), context);
}

void Connection::commit() { endTransaction(SQL_COMMIT, "commit failed"); }
void Connection::rollback() { endTransaction(SQL_ROLLBACK, "rollback failed"); }

std::string Connection::getDatabaseProductName() const {
  SQLCHAR name[128] = {0};
  SQLSMALLINT length = 0;
  detail::check(SQLGetInfo(m_handle->dbc(), SQL_DBMS_NAME, name, sizeof(name), &length),
                SQL_HANDLE_DBC, m_handle->dbc(), "cannot read the database product name");
  return reinterpret_cast<const char*>(name);
}

}  // namespace odbc
