// The database cursor through which the in-memory database's table readers and restore read
// and write the configuration database: one query or statement at a time, the current row's
// columns read by name. This base does nothing (no rows), so the table layer runs without a
// database; the service derives the real cursor. A cursor is used by the one thread that
// created it.
#pragma once

#include <string>

class QTFTPDB_FastAccess {
 public:
  explicit QTFTPDB_FastAccess(const char* tblName) : m_TblName(tblName != nullptr ? tblName : "") {}
  QTFTPDB_FastAccess(const QTFTPDB_FastAccess&) = default;
  QTFTPDB_FastAccess& operator=(const QTFTPDB_FastAccess&) = delete;
  virtual ~QTFTPDB_FastAccess();

  // Runs the query and stands on its first row, or at the end when there is none.
  virtual void SelectCustom(const std::string& sql);
  // Runs one statement; true when it succeeded.
  virtual bool execute(const std::string& sql);
  // Runs one changing statement; what the database reports, -1 on failure.
  virtual int executeUpdate(const std::string& sql);
  virtual bool IsEOF() const;
  virtual void MoveNext();
  virtual std::string getGuid(const std::string& column) const;
  virtual std::string getString(const std::string& column) const;
  virtual int getInt(const std::string& column) const;
  virtual bool getBool(const std::string& column) const;
  // Whether the last column read was a database null.
  virtual bool wasNull() const;

  std::string m_TblName;
};
