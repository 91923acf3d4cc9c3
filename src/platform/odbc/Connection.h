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
  // Connects; throws SQLException whose text names the connection string with its password
  // masked ("PWD=***"), never the password itself.
  static std::unique_ptr<Connection> connect(const std::string& connectionString);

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

 private:
  explicit Connection(detail::ConnectionHandlePtr handle) : m_handle(std::move(handle)) {}
  void endTransaction(SQLSMALLINT completion, const char* context);

  const detail::ConnectionHandlePtr m_handle;
  bool m_autoCommit = true;
};

}  // namespace odbc
