// The service's database cursor for the in-memory database's table readers, the bulk load and
// the change notification: one connection of its own to the configuration database, one query
// at a time, the current row's columns read by name. Column reads and updates absorb database
// errors (empty value, -1); a failed query or advance leaves the cursor at the end, writes one
// line to standard error and throws the odbc::SQLException on, so a table that could not be
// read never passes for an empty one. Used by the thread that created it.
#pragma once

#include <string>

#include "imdb/QTFTPDB_FastAccess.h"
#include "platform/dbl/Connector.h"

namespace odbc {
class SQLException;
}

class CFastAccess : public QTFTPDB_FastAccess {
 public:
  // Connects; throws odbc::SQLException when the database cannot be reached.
  explicit CFastAccess(const char* tblName);
  ~CFastAccess() override;

  // QTFTPDB_FastAccess
  void SelectCustom(const std::string& sql) override;
  bool execute(const std::string& sql) override;
  int executeUpdate(const std::string& sql) override;
  bool IsEOF() const override;
  void MoveNext() override;
  std::string getGuid(const std::string& column) const override;
  std::string getString(const std::string& column) const override;
  int getInt(const std::string& column) const override;
  bool getBool(const std::string& column) const override;
  bool wasNull() const override;

 private:
  // Writes the standard-error line of a failed statement.
  void report(const odbc::SQLException& e) const;
  // A failed query or advance: at the end, reported, thrown on.
  [[noreturn]] void fail(const odbc::SQLException& e);
  template <typename T, typename Read>
  T readColumn(const std::string& column, T empty, Read read) const;

  // Declared in this order so that they go in the order query text, result set, connection,
  // table name.
  std::string m_TableName;
  dbl::Connector m_conn;
  dbl::XResultSetPtr m_rs;
  std::string m_sqlst;
  bool m_eof = true;
  bool m_trace = false;  // row-level trace lines; no cursor of this service turns them on
  bool m_throw = false;  // throw CDBLException instead of absorbing or passing SQLException
  mutable bool m_lastWasNull = false;
};
