// The base factory of do-nothing cursors.
#include "imdb/QTFTPDB_FastAccessFactory.h"

#include "imdb/QTFTPDB_FastAccess.h"

QTFTPDB_FastAccessFactory::~QTFTPDB_FastAccessFactory() = default;

// A fresh cursor per call; the caller hands it back through Destroy.
QTFTPDB_FastAccess* QTFTPDB_FastAccessFactory::Create(const char* tblName) {
  return new QTFTPDB_FastAccess(tblName);
}

void QTFTPDB_FastAccessFactory::Destroy(QTFTPDB_FastAccess** ppFastAccess) {
  if (ppFastAccess == nullptr || *ppFastAccess == nullptr) {
    return;
  }
  // The caller's pointer is null before the delete, so a second Destroy on it is ignored.
  QTFTPDB_FastAccess* cursor = *ppFastAccess;
  *ppFastAccess = nullptr;
  delete cursor;
}
