// The service's wrapper of a database exception, thrown by a cursor (CFastAccess) that was
// told to throw instead of absorbing database errors. Immutable; any thread.
#pragma once

#include "platform/odbc/SQLException.h"

class CDBLException {
 public:
  explicit CDBLException(const odbc::SQLException& ex);
  virtual ~CDBLException();

  odbc::SQLException m_ex;
};
