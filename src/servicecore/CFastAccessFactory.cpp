// Creates CFastAccess cursors; destroys any cursor through its virtual destructor.
#include "servicecore/CFastAccessFactory.h"

#include "servicecore/CFastAccess.h"

QTFTPDB_FastAccess* CFastAccessFactory::Create(const char* tblName) {
  return new CFastAccess(tblName);
}

void CFastAccessFactory::Destroy(QTFTPDB_FastAccess** ppFastAccess) {
  QTFTPDB_FastAccessFactory::Destroy(ppFastAccess);
}
