// SQLPrepare once; each execution binds the stored values afresh (SQLBindParameter) and runs
// SQLExecute.
#include "platform/odbc/PreparedStatement.h"

#include <utility>

#include "platform/odbc/ResultSet.h"
#include "platform/odbc/SQLException.h"

namespace odbc {

// Prepared once; SQLNumParams sizes m_values, so a parameter never set is caught at execution. If
// the driver cannot count, m_values starts empty and grows with set().
PreparedStatement::PreparedStatement(detail::ConnectionHandlePtr connection, const std::string& sql)
    : m_statement(std::make_shared<detail::StatementHandle>(std::move(connection))) {
  const SQLHSTMT h = m_statement->get();
  detail::check(SQLPrepare(h, const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(sql.c_str())),
                           static_cast<SQLINTEGER>(sql.size())),
                SQL_HANDLE_STMT, h, "cannot prepare statement");
  SQLSMALLINT count = 0;
  if (SQL_SUCCEEDED(SQLNumParams(h, &count)) && count > 0) {
    m_values.resize(static_cast<std::size_t>(count));
  }
}

PreparedStatement::~PreparedStatement() = default;

void PreparedStatement::set(int index, Value value) {
  // An index below 1 fails with 07009; an index past the end grows the list, and the new slots
  // stay unset.
  if (index < 1) {
    throw SQLException("parameter index " + std::to_string(index) + " out of range", "07009");
  }
  if (static_cast<std::size_t>(index) > m_values.size()) {
    m_values.resize(static_cast<std::size_t>(index));
  }
  m_values[static_cast<std::size_t>(index - 1)] = std::move(value);
}

void PreparedStatement::setInt(int index, int value) { set(index, static_cast<long>(value)); }
void PreparedStatement::setLong(int index, long value) { set(index, value); }
void PreparedStatement::setString(int index, const std::string& value) { set(index, value); }
void PreparedStatement::setNull(int index) { set(index, Null{}); }

// Every value returns to unset, so the next execution throws 07002 until each parameter is set
// again.
void PreparedStatement::clearParameters() {
  for (auto& v : m_values) {
    v = std::monostate{};
  }
  SQLFreeStmt(m_statement->get(), SQL_RESET_PARAMS);
}

void PreparedStatement::bindAndRun() {
  const SQLHSTMT h = m_statement->get();
  // The previous cursor is closed and its result sets invalidated before anything is rebound.
  m_statement->newExecution();
  SQLFreeStmt(h, SQL_RESET_PARAMS);
  // Bindings hold the addresses of elements of m_values and m_indicators; neither vector changes
  // size from here until SQLExecute reads them.
  m_indicators.assign(m_values.size(), 0);
  for (std::size_t i = 0; i < m_values.size(); ++i) {
    const auto number = static_cast<SQLUSMALLINT>(i + 1);
    SQLLEN& indicator = m_indicators[i];
    Value& v = m_values[i];
    SQLRETURN rc = SQL_SUCCESS;
    if (std::holds_alternative<std::monostate>(v)) {
      throw SQLException("parameter " + std::to_string(i + 1) + " has no value", "07002");
    } else if (auto* n = std::get_if<long>(&v)) {
      rc = SQLBindParameter(h, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, n, 0,
                            &indicator);
    } else if (auto* s = std::get_if<std::string>(&v)) {
      indicator = static_cast<SQLLEN>(s->size());
      // Texts longer than 4000 bytes are bound as LONGVARCHAR; an empty string declares column
      // size 1 with indicator 0.
      rc = SQLBindParameter(h, number, SQL_PARAM_INPUT, SQL_C_CHAR,
                            s->size() > 4000 ? SQL_LONGVARCHAR : SQL_VARCHAR,
                            s->empty() ? 1 : s->size(), 0, s->data(), indicator, &indicator);
    } else {
      // A null is bound as a one-character VARCHAR whose indicator SQL_NULL_DATA says there is no
      // buffer to read.
      indicator = SQL_NULL_DATA;
      rc = SQLBindParameter(h, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0,
                            &indicator);
    }
    detail::check(rc, SQL_HANDLE_STMT, h, "cannot bind a parameter");
  }
  // check lets SQL_NO_DATA through, which SQLExecute returns for an UPDATE or DELETE that matched
  // no row.
  detail::check(SQLExecute(h), SQL_HANDLE_STMT, h, "statement failed");
}

bool PreparedStatement::execute() {
  bindAndRun();
  return true;
}

std::unique_ptr<ResultSet> PreparedStatement::executeQuery() {
  bindAndRun();
  // The result set keeps the current generation; the next execution of this statement makes it
  // refuse to read.
  return std::make_unique<ResultSet>(m_statement, m_statement->generation());
}

int PreparedStatement::executeUpdate() {
  bindAndRun();
  SQLLEN rows = 0;
  detail::check(SQLRowCount(m_statement->get(), &rows), SQL_HANDLE_STMT, m_statement->get(),
                "cannot count changed rows");
  // SQLRowCount gives -1 when the driver cannot tell; that is reported as 0.
  return rows < 0 ? 0 : static_cast<int>(rows);
}

}  // namespace odbc
