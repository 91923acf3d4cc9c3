// Copies the database exception.
#include "servicecore/CDBLException.h"

#include "platform/trace/SDITrace.h"

CDBLException::CDBLException(const odbc::SQLException& ex) : m_ex(ex) {
  // Traced when wrapped; the implicit copy constructor used when the exception is copied does not
  // trace again.
  tracef(SDI_TFTP_ALL | SDI_LEVEL_ERROR, "DB: odbc::SQLException(%s)", ex.getMessage().c_str());
}

CDBLException::~CDBLException() = default;
