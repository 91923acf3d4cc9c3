// The base of every generated table reader (QTFTPDB_Read_<T>_List): it stands on a cursor that
// its caller created and still owns, and walks the rows of one select. Used by the bulk loaders
// on their loading thread, one reader per cursor.
#pragma once

#include "imdb/QTFTPDB_FastAccess.h"

class QTFTPDB_ReadBaseList {
 public:
  explicit QTFTPDB_ReadBaseList(QTFTPDB_FastAccess* fastAccess) : m_fastAccess(fastAccess) {}
  QTFTPDB_ReadBaseList(const QTFTPDB_ReadBaseList&) = delete;
  QTFTPDB_ReadBaseList& operator=(const QTFTPDB_ReadBaseList&) = delete;
  virtual ~QTFTPDB_ReadBaseList() = default;

  bool IsEOF() const { return m_fastAccess->IsEOF(); }
  void MoveNext() { m_fastAccess->MoveNext(); }

 protected:
  QTFTPDB_FastAccess* m_fastAccess;  // not owned
};
