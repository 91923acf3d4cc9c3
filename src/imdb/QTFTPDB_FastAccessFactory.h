// Makes and destroys the cursors of the in-memory database's table readers. The host hands a
// factory in; this base makes do-nothing cursors. Create and Destroy may be called from any
// thread (a factory holds no state); each cursor then stays on its caller's thread.
#pragma once

class QTFTPDB_FastAccess;

class QTFTPDB_FastAccessFactory {
 public:
  QTFTPDB_FastAccessFactory() = default;
  QTFTPDB_FastAccessFactory(const QTFTPDB_FastAccessFactory&) = delete;
  QTFTPDB_FastAccessFactory& operator=(const QTFTPDB_FastAccessFactory&) = delete;
  virtual ~QTFTPDB_FastAccessFactory();

  // A new cursor for the table, owned by the caller until it is given to Destroy.
  virtual QTFTPDB_FastAccess* Create(const char* tblName);
  // Clears the caller's pointer, then deletes the cursor; null arguments are ignored.
  virtual void Destroy(QTFTPDB_FastAccess** ppFastAccess);
};
