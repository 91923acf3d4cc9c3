// Reads rows through SQLFetch and SQLGetData (as text, in pieces) and converts on demand.
#include "platform/odbc/ResultSet.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/AsciiCase.h"
#include "platform/odbc/SQLException.h"

namespace odbc {

namespace {

// Only spaces and tabs are trimmed; an all-blank text gives "".
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) {
    return "";
  }
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

[[noreturn]] void throwOutOfRange(const std::string& text) {
  throw SQLException("value \"" + text + "\" is out of the range of a long", "22003");
}

long toLong(const std::string& raw) {
  const std::string text = trimmed(raw);
  if (text.empty()) {
    return 0;
  }
  errno = 0;
  char* end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  // Drivers hand numeric and decimal columns over as "12.0"; the integer part counts. It is read
  // as an integer, not through a double, whose rounding next to a long's bounds would refuse
  // 9223372036854775807.0 and let -9223372036854775809 through.
  const bool fractionOnly =
      *end == '.' && std::strspn(end + 1, "0123456789") == std::strlen(end + 1);
  // Taken when strtol read at least one digit and stopped at the end or at a '.' followed only by
  // digits: "12.0" gives 12, "-3.9" gives -3, "7." gives 7, while "12.5x" goes on to strtod and
  // fails.
  if (end != text.c_str() && (*end == '\0' || fractionOnly)) {
    // ERANGE means strtol clamped the number to a long's bound, so the true value does not fit.
    if (errno == ERANGE) {
      throwOutOfRange(text);
    }
    return number;
  }
  // Anything else a double reads ("1e3", "1.5e2") counts by its integer part too.
  const double real = std::strtod(text.c_str(), &end);
  // "1.5e2" reads as 150.0 and returns 150; "inf", "nan" and text left after the number end in
  // 22018.
  if (*end == '\0' && std::isfinite(real)) {
    // 2^63: a real outside [-2^63, 2^63) has no integer part that a long holds.
    constexpr double kLongRange = 9223372036854775808.0;
    // -2^63 itself passes, as it converts exactly; the cast then drops any fraction toward zero.
    if (real >= kLongRange || real < -kLongRange) {
      throwOutOfRange(text);
    }
    return static_cast<long>(real);
  }
  throw SQLException("value \"" + text + "\" is not a number", "22018");
}

// The words match in any letter case; anything else is read as a number, so "2" is true, "0.0" is
// false and "maybe" throws 22018.
bool toBool(const std::string& raw) {
  const std::string text = platform::asciiLower(trimmed(raw));
  if (text == "t" || text == "true" || text == "y" || text == "yes") {
    return true;
  }
  if (text.empty() || text == "f" || text == "false" || text == "n" || text == "no") {
    return false;
  }
  return toLong(text) != 0;
}

}  // namespace

// Names are read once per execution and looked up lowered, each mapped to its 1-based column
// number; a statement with no result has no columns, and next() then returns false at once.
ResultSet::ResultSet(detail::StatementHandlePtr statement, unsigned long generation)
    : m_statement(std::move(statement)), m_generation(generation) {
  const SQLHSTMT h = m_statement->get();
  SQLSMALLINT count = 0;
  detail::check(SQLNumResultCols(h, &count), SQL_HANDLE_STMT, h, "cannot count result columns");
  for (SQLUSMALLINT i = 1; i <= count; ++i) {
    SQLCHAR name[256] = {0};
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    detail::check(
        SQLDescribeCol(h, i, name, sizeof(name), &nameLength, &type, &size, &digits, &nullable),
        SQL_HANDLE_STMT, h, "cannot describe a result column");
    m_names.emplace_back(reinterpret_cast<const char*>(name));
    m_byLowerName.emplace(platform::asciiLower(m_names.back()), static_cast<int>(i));
  }
}

bool ResultSet::next() {
  // Row state is cleared first, so an exhausted, stale or failing fetch leaves no current row for
  // the getters.
  m_onRow = false;
  m_nextAsked = 0;
  if (m_names.empty()) {
    return false;
  }
  if (m_statement->generation() != m_generation) {
    throw SQLException("result set read after its statement was executed again", "24000");
  }
  const SQLHSTMT h = m_statement->get();
  const SQLRETURN rc = SQLFetch(h);
  if (rc == SQL_NO_DATA) {
    return false;
  }
  detail::check(rc, SQL_HANDLE_STMT, h, "cannot fetch the next row");
  // Every column is read right after the fetch, so getters may take columns in any order and more
  // than once.
  m_row.clear();
  for (int i = 1; i <= getColumnCount(); ++i) {
    m_row.push_back(readColumn(i));
  }
  m_onRow = true;
  return true;
}

std::optional<std::string> ResultSet::readColumn(int index) {
  const SQLHSTMT h = m_statement->get();
  std::string text;
  m_piece.resize(kPieceSize);
  for (;;) {
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(h, static_cast<SQLUSMALLINT>(index), SQL_C_CHAR, m_piece.data(),
                                    kPieceSize, &indicator);
    // SQL_NO_DATA means nothing of this value is left; what was gathered so far is the value.
    if (rc == SQL_NO_DATA) {
      return text;
    }
    detail::check(rc, SQL_HANDLE_STMT, h, "cannot read a column");
    if (indicator == SQL_NULL_DATA) {
      return std::nullopt;
    }
    // A piece holds at most kPieceSize - 1 characters and a terminating NUL.
    const bool partial = indicator == SQL_NO_TOTAL || indicator >= kPieceSize;
    text.append(m_piece.data(), partial ? kPieceSize - 1 : indicator);
    if (rc == SQL_SUCCESS || !partial) {
      return text;
    }
  }
}

int ResultSet::findColumn(const std::string& column) const {
  // Names asked in the same order as for the previous row match m_asked position by position,
  // compared exactly, with no lowering or map lookup; next() restarts the position at 0.
  if (m_nextAsked < m_asked.size() && m_asked[m_nextAsked].first == column) {
    return m_asked[m_nextAsked++].second;
  }
  const auto found = m_byLowerName.find(platform::asciiLower(column));
  if (found == m_byLowerName.end()) {
    throw SQLException("no column \"" + column + "\" in the result set", "42S22");
  }
  // Remembered in the order asked, up to a bound for a row read over and over.
  if (m_nextAsked < 2 * m_names.size() + 16) {
    // The remembered order is cut at the current position and this name appended, so a changed
    // order replaces the old tail; with 3 columns at most 2 * 3 + 16 = 22 names are kept.
    m_asked.resize(m_nextAsked);
    m_asked.emplace_back(column, found->second);
    ++m_nextAsked;
  }
  return found->second;
}

const std::optional<std::string>& ResultSet::value(int index) {
  // Every getter passes here: it needs a row from next() (24000 otherwise) and a 1-based index
  // within the columns (07009), and it records whether the value was null.
  if (!m_onRow) {
    throw SQLException("no current row", "24000");
  }
  if (index < 1 || index > getColumnCount()) {
    throw SQLException("column index " + std::to_string(index) + " out of range", "07009");
  }
  const auto& v = m_row[static_cast<std::size_t>(index - 1)];
  m_lastWasNull = !v.has_value();
  return v;
}

// A null reads as ""; only the null flag set in value() tells it from an empty text.
std::string ResultSet::getString(int index) { return value(index).value_or(""); }
std::string ResultSet::getString(const std::string& column) {
  return getString(findColumn(column));
}

long ResultSet::getLong(int index) {
  const auto& v = value(index);
  // A null gives 0, and getInt narrows this long to an int.
  return v ? toLong(*v) : 0;
}
long ResultSet::getLong(const std::string& column) { return getLong(findColumn(column)); }

int ResultSet::getInt(int index) { return static_cast<int>(getLong(index)); }
int ResultSet::getInt(const std::string& column) { return getInt(findColumn(column)); }

bool ResultSet::getBoolean(int index) {
  const auto& v = value(index);
  // A null gives false.
  return v ? toBool(*v) : false;
}
bool ResultSet::getBoolean(const std::string& column) { return getBoolean(findColumn(column)); }

}  // namespace odbc
