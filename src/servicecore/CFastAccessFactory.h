// The service's factory of database cursors (CFastAccess), handed to the in-memory database's
// loaders. Holds no state: one object serves every loader thread.
#pragma once

#include "imdb/QTFTPDB_FastAccessFactory.h"

class CFastAccessFactory : public QTFTPDB_FastAccessFactory {
 public:
  // QTFTPDB_FastAccessFactory
  // Throws odbc::SQLException when the cursor cannot connect.
  QTFTPDB_FastAccess* Create(const char* tblName) override;
  void Destroy(QTFTPDB_FastAccess** ppFastAccess) override;
};
