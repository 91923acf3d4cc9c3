// Creates CFastAccess cursors; destroys any cursor through its virtual destructor.
#include "service/CFastAccessFactory.h"

#include "service/CFastAccess.h"

QTFTPDB_FastAccess* CFastAccessFactory::Create(const char* tblName) {
  return new CFastAccess(tblName);
}

void CFastAccessFactory::Destroy(QTFTPDB_FastAccess** ppFastAccess) {
  QTFTPDB_FastAccessFactory::Destroy(ppFastAccess);
}
