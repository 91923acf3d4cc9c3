// The one place where SQL written in another database's dialect becomes SQL that the connected
// backend understands (docs/design.md §4). The calling code keeps its statements verbatim; the
// database layer passes every statement through translate() of the dialect chosen from the
// connected product. Translated, outside string literals:
//   "set isolation to dirty read" / "... committed read"   session isolation statements
//   "execute procedure P(args)"   PostgreSQL: "select * from P(args)"; SQLite: "select * from P"
//                                 (a view standing in) when there are no arguments, else refused
//   "col::bson::json::lvarchar(32000)" and other "::" casts of a column
//   MY_LOWER(x) -> LOWER(x), NVL(a, b) -> COALESCE(a, b)
//   the catalog table systables (tabname)
//   "col = 't'" / "col = 'f'"     booleans are integers here: "col = 1" / "col = 0"
//   "INSERT INTO t (cols) VALUES (...)"  't' / 'f' at a registered boolean column of t: 1 / 0
// Immutable after construction; any thread. The boolean column registry is process-wide, filled
// at static initialisation by the generated table code and guarded by its own lock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dbl {

class Dialect {
 public:
  enum class Backend { SQLite, PostgreSQL, Other };

  explicit Dialect(Backend backend = Backend::Other) : m_backend(backend) {}
  // The dialect of the product name a driver reports ("SQLite", "PostgreSQL"); Other (which
  // translates nothing) for anything else.
  static Dialect forProduct(std::string_view productName);

  Backend backend() const { return m_backend; }

  // `sql` in this backend's dialect. Throws odbc::SQLException (state 0A000) for a statement
  // the backend cannot run in any form (a procedure call with arguments on SQLite).
  std::string translate(std::string_view sql) const;

  // Names the boolean columns of `table` (names compare without case), so that an INSERT into
  // it writes 1 / 0 for their 't' / 'f'. Adds to what the table had; any thread.
  static void registerBooleanColumns(std::string_view table,
                                     const std::vector<std::string>& columns);

 private:
  std::string translateCode(std::string code) const;
  std::string translateCasts(const std::string& code) const;

  Backend m_backend;
};

}  // namespace dbl
