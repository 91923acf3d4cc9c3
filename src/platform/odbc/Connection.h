// One open connection to a database through unixODBC, made from a driver connection string
// ("Driver=SQLite3;Database=/path/x.db"). Statements, prepared statements and result sets made
// from it share its handle and may outlive the object. Auto-commit is on until turned off.
// Used by the database layer (dbl::Connector); one thread at a time.
#pragma once

#include <memory>
#include <string>

#include "platform/odbc/OdbcHandles.h"

namespace odbc {

class PreparedStatement;
class Statement;

class Connection {
 public:
  // Connects, giving up after `loginTimeoutSeconds` (0: the driver's own limit) when the server
  // does not answer. Throws SQLException whose text names the database (describe()) and the
  // driver's or the system's reason, never the password. An SQLite file is read once at
  // connect, so that a file that is no database fails here, naming the file.
  static std::unique_ptr<Connection> connect(const std::string& connectionString,
                                             unsigned loginTimeoutSeconds = 0);

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  std::unique_ptr<Statement> createStatement();
  std::unique_ptr<PreparedStatement> prepareStatement(const std::string& sql);

  void setAutoCommit(bool on);
  bool getAutoCommit() const { return m_autoCommit; }
  void commit();
  void rollback();

  // The database product as the driver names it ("SQLite", "PostgreSQL").
  std::string getDatabaseProductName() const;

  // `connectionString` with the value of every password key replaced by "***".
  static std::string maskPassword(const std::string& connectionString);
  // The value of `key` (any letter case; braces removed), "" when the string has none.
  static std::string attribute(const std::string& connectionString, const std::string& key);
  // The database a connection string names, for an operator and without the password:
  // `SQLite database file "/x.db"`, `PostgreSQL database "db" on host:port`, `data source "n"`,
  // otherwise `database "<the string with its password masked>"`.
  static std::string describe(const std::string& connectionString);

 private:
  explicit Connection(detail::ConnectionHandlePtr handle) : m_handle(std::move(handle)) {}
  void endTransaction(SQLSMALLINT completion, const char* context);

  const detail::ConnectionHandlePtr m_handle;
  bool m_autoCommit = true;
};

}  // namespace odbc
