// The cursor over dbl::Connector. The session statement is sent in the other database's
// dialect and translated by the database layer into one that cannot fail on our backends.
#include "servicecore/CFastAccess.h"

#include <cstdio>

#include "platform/odbc/ResultSet.h"
#include "platform/odbc/SQLException.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/CDBLException.h"

namespace {

// Sent on this cursor's connection before every custom query.
constexpr const char* kSessionStatement = "set isolation to dirty read";

}  // namespace

CFastAccess::CFastAccess(const char* tblName)
    : QTFTPDB_FastAccess(tblName),
      m_TableName(m_TblName),
      m_conn(dbl::ROLLBACK_UNCOMMITTED_TRANSACTION) {}

CFastAccess::~CFastAccess() = default;

void CFastAccess::report(const odbc::SQLException& e) const {
  std::fprintf(stderr, "TBL{%s} SQL{%s} odbc::SQLException{%s}\n", m_TableName.c_str(),
               m_sqlst.c_str(), e.getMessage().c_str());
  // Flushed at once so the line is written even if the process ends right after.
  std::fflush(stderr);
}

void CFastAccess::fail(const odbc::SQLException& e) {
  // The result set is dropped and the end marked before the throw, so a caller that catches sees
  // IsEOF true and empty column reads.
  m_rs.reset();
  m_eof = true;
  report(e);
  if (m_throw) {
    throw CDBLException(e);
  }
  throw e;
}

void CFastAccess::SelectCustom(const std::string& sql) {
  m_sqlst = sql;
  // Marked at the end before anything runs, so a failure at any step leaves the cursor there.
  m_eof = true;
  try {
    m_conn.execute(kSessionStatement);
    m_rs = m_conn.executeQuery(m_sqlst);
  } catch (const odbc::SQLException& e) {
    fail(e);
  }
  // Moves onto the first row; a query with no rows leaves IsEOF true at once.
  MoveNext();
}

// Unlike the other calls this one catches nothing, so a database error reaches the caller.
bool CFastAccess::execute(const std::string& sql) { return m_conn.execute(sql); }

int CFastAccess::executeUpdate(const std::string& sql) {
  tracef(SDI_TFTP_ALL | SDI_LEVEL_DETAILED, "DB: SQL[%s]", sql.c_str());
  try {
    return m_conn.executeUpdate(sql);
  } catch (const odbc::SQLException& e) {
    report(e);
    if (m_throw) {
      throw CDBLException(e);
    }
    // Only reached without m_throw: the failure is reported and -1 stands for it.
    return -1;
  }
}

bool CFastAccess::IsEOF() const { return m_eof; }

void CFastAccess::MoveNext() {
  if (!m_rs) {
    m_eof = true;  // a statement without a result set has no rows
    return;
  }
  try {
    m_eof = !m_rs->next();
  } catch (const odbc::SQLException& e) {
    fail(e);
  }
}

template <typename T, typename Read>
T CFastAccess::readColumn(const std::string& column, T empty, Read read) const {
  // Cleared before each read, so wasNull tells only about the latest column read; with no result
  // set it stays false.
  m_lastWasNull = false;
  if (!m_rs) {
    return empty;
  }
  try {
    T value = read(*m_rs, column);
    m_lastWasNull = m_rs->wasNull();
    return value;
  } catch (const odbc::SQLException& e) {
    if (m_throw) {
      throw CDBLException(e);
    }
    return empty;
  }
}

std::string CFastAccess::getString(const std::string& column) const {
  return readColumn(column, std::string(),
                    [](odbc::ResultSet& rs, const std::string& c) { return rs.getString(c); });
}

// A GUID column is read as its text, the same as getString.
std::string CFastAccess::getGuid(const std::string& column) const { return getString(column); }

int CFastAccess::getInt(const std::string& column) const {
  return readColumn(column, 0,
                    [](odbc::ResultSet& rs, const std::string& c) { return rs.getInt(c); });
}

// Any non-zero value is true; a NULL or failed read yields 0 and so false.
bool CFastAccess::getBool(const std::string& column) const { return getInt(column) != 0; }

bool CFastAccess::wasNull() const { return m_lastWasNull; }
