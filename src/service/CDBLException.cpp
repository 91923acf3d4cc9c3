// Copies the database exception.
#include "service/CDBLException.h"

// TODO(db): trace "DB: odbc::SQLException(%s)" at error level once the trace library exists.
CDBLException::CDBLException(const odbc::SQLException& ex) : m_ex(ex) {}

CDBLException::~CDBLException() = default;
