// The rows of one executed query, read forward with next() and column by column, by name
// (without regard to letter case) or by 1-based index. Each row is read whole when next()
// reaches it, long texts in pieces, so columns may be read in any order and more than once.
// Used by the database layer and everything above it; one thread at a time.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/odbc/OdbcHandles.h"

namespace odbc {

class ResultSet {
 public:
  // The bytes of one SQLGetData call, its terminating NUL included: large enough that ordinary
  // columns come in one piece; longer texts come in several.
  static constexpr SQLLEN kPieceSize = 16 * 1024;

  ResultSet(detail::StatementHandlePtr statement, unsigned long generation);
  ResultSet(const ResultSet&) = delete;
  ResultSet& operator=(const ResultSet&) = delete;

  // Makes the next row current; false after the last. Throws SQLException on a driver
  // failure (a lost connection) or when the statement has been executed again since.
  bool next();

  // Values of the current row. A NULL reads as "", 0 or false and sets wasNull(). A number with
  // a fraction ("12.50", "1.25e1") reads as its integer part. Texts that are no number throw
  // SQLException (state 22018) from the numeric getters, and numbers past a long's range state
  // 22003; a boolean is true for "t", "true", "y" and "yes", false for the empty text, "f",
  // "false", "n" and "no" (letter case and blanks around ignored), else the number read is not
  // 0. An unknown column or a read without a current row throws too.
  std::string getString(const std::string& column);
  std::string getString(int index);
  int getInt(const std::string& column);
  int getInt(int index);
  long getLong(const std::string& column);
  long getLong(int index);
  bool getBoolean(const std::string& column);
  bool getBoolean(int index);

  // Whether the last value read was SQL NULL.
  bool wasNull() const { return m_lastWasNull; }

  int getColumnCount() const { return static_cast<int>(m_names.size()); }
  // The 1-based index of `column`; throws SQLException (state 42S22) when there is none.
  int findColumn(const std::string& column) const;

 private:
  const std::optional<std::string>& value(int index);
  std::optional<std::string> readColumn(int index);

  const detail::StatementHandlePtr m_statement;
  const unsigned long m_generation;
  std::vector<std::string> m_names;          // as the driver reports them
  std::map<std::string, int> m_byLowerName;  // first column of each lower-case name
  // The names asked for on this row and the row before, in the order asked: a reader that
  // asks for the same columns in the same order on every row finds each by one comparison.
  mutable std::vector<std::pair<std::string, int>> m_asked;
  mutable std::size_t m_nextAsked = 0;
  std::vector<std::optional<std::string>> m_row;
  std::vector<char> m_piece;  // the SQLGetData buffer, reused for every column
  bool m_onRow = false;
  bool m_lastWasNull = false;
};

}  // namespace odbc
