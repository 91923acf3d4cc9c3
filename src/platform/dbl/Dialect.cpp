// Translation by rules applied to the statement's code with its string literals masked, so
// that nothing inside a literal is ever rewritten.
#include "platform/dbl/Dialect.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <shared_mutex>
#include <vector>

#include "platform/AsciiCase.h"
#include "platform/odbc/SQLException.h"

namespace dbl {

namespace {

// The two control bytes bracket a literal's index in the masked code; the patterns below look for
// digits between them.
constexpr char kMaskOpen = '\x01';
constexpr char kMaskClose = '\x02';

// Replaces each '...' literal (with '' inside) by a numbered mark and keeps the literals.
std::string maskLiterals(std::string_view sql, std::vector<std::string>& literals) {
  // Characters outside quotes are copied as they are, and each quoted literal is replaced by its
  // mark. Example: "a = 'it''s' and b = 'x'" becomes "a = \x010\x02 and b = \x011\x02" with
  // literals "'it''s'" and "'x'".
  std::string code;
  std::size_t at = 0;
  while (at < sql.size()) {
    if (sql[at] != '\'') {
      code += sql[at++];
      continue;
    }
    std::size_t end = at + 1;
    while (end < sql.size()) {
      // A doubled quote belongs to the literal, so the scan steps over both. A quote that is last
      // in the text, or that is followed by anything else, ends the literal.
      if (sql[end] == '\'' && end + 1 < sql.size() && sql[end + 1] == '\'') {
        end += 2;
      } else if (sql[end] == '\'') {
        break;
      } else {
        ++end;
      }
    }
    // The +1 keeps the closing quote in the literal. For a literal that is never closed the scan
    // stops at the end and min keeps the range inside the text, so the rest of the statement
    // becomes the literal.
    end = std::min(end + 1, sql.size());
    literals.emplace_back(sql.substr(at, end - at));
    // Marks are numbered in order of appearance, each being the index of its literal in
    // `literals`.
    code += kMaskOpen + std::to_string(literals.size() - 1) + kMaskClose;
    at = end;
  }
  return code;
}

// Reverses maskLiterals: each mark is replaced by the literal with its index.
std::string unmaskLiterals(const std::string& code, const std::vector<std::string>& literals) {
  std::string sql;
  std::size_t at = 0;
  while (at < code.size()) {
    const auto close = code.find(kMaskClose, at);
    // A byte that is not an opening mark, or an opening mark with no closing mark after it, is
    // copied as it is.
    if (code[at] != kMaskOpen || close == std::string::npos) {
      sql += code[at++];
      continue;
    }
    // at() checks the index against the literals recorded for this statement.
    sql += literals.at(std::stoul(code.substr(at + 1, close - at - 1)));
    at = close + 1;
  }
  return sql;
}

// A cheap test on the lower-cased text, literals included. Every rule below needs one of these
// words, so a statement without any of them would come back unchanged from the full translation. A
// match only means the rules are tried.
bool mayNeedTranslation(std::string_view sql) {
  const std::string text = platform::asciiLower(sql);
  for (const char* word :
       {"::", "isolation", "procedure", "my_lower", "nvl", "systables", "'t'", "'f'"}) {
    if (text.find(word) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Case-insensitive, so keywords and function names match in any letter case.
const auto kFlags = std::regex::ECMAScript | std::regex::icase;

// One whole-statement pattern and the statement that replaces it on each backend.
struct IsolationRule {
  std::regex pattern;
  const char* sqlite;
  const char* postgres;
};

const std::vector<IsolationRule>& isolationRules() {
  // Built once on first use. Each pattern accepts an optional "to" and a trailing semicolon.
  // "committed read", "committed read last committed" and "cursor stability" all become read
  // committed, and SQLite gets read_uncommitted = 0 for both committed and repeatable read.
  static const std::vector<IsolationRule> rules = {
      {std::regex(R"(^\s*set\s+isolation\s+(to\s+)?dirty\s+read\s*;?\s*$)", kFlags),
       "PRAGMA read_uncommitted = 1",
       "SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL READ UNCOMMITTED"},
      {std::regex(R"(^\s*set\s+isolation\s+(to\s+)?(committed\s+read(\s+last\s+committed)?)"
                  R"(|cursor\s+stability)\s*;?\s*$)",
                  kFlags),
       "PRAGMA read_uncommitted = 0",
       "SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL READ COMMITTED"},
      {std::regex(R"(^\s*set\s+isolation\s+(to\s+)?repeatable\s+read\s*;?\s*$)", kFlags),
       "PRAGMA read_uncommitted = 0",
       "SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL REPEATABLE READ"},
  };
  return rules;
}

// Compares a cast's target type whole and lower-cased. "INT8" and "boolean" give INTEGER,
// "decimal" gives REAL, and anything unlisted, such as "lvarchar" or "json", gives TEXT.
std::string sqliteTypeOf(const std::string& vendorType) {
  static const std::vector<std::string> integers = {"int",  "integer", "smallint", "bigint",
                                                    "int8", "serial",  "boolean",  "bool"};
  static const std::vector<std::string> reals = {"float",   "real",  "double",    "decimal",
                                                 "numeric", "money", "smallfloat"};
  const std::string type = platform::asciiLower(vendorType);
  if (std::find(integers.begin(), integers.end(), type) != integers.end()) {
    return "INTEGER";
  }
  if (std::find(reals.begin(), reals.end(), type) != reals.end()) {
    return "REAL";
  }
  return "TEXT";
}

// "flag = 't'": the other database's boolean literals. Our schema keeps booleans as integers
// 0/1 (docs/design.md §4), so a column compared with 't' or 'f' is compared with 1 or 0.
std::string translateBooleanLiterals(const std::string& code,
                                     const std::vector<std::string>& literals) {
  // Group 1 is a possibly dotted column with its operator, and group 3 is the index of the masked
  // literal compared with it. Example: "t.flag <> \x012\x02" with literals[2] == "'f'" becomes
  // "t.flag <> 0". The literal is compared exactly, so 'T' stays a literal.
  static const std::regex comparison(R"(([A-Za-z_][\w.]*\s*(=|<>|!=)\s*)\x01(\d+)\x02)");
  std::string out;
  auto from = code.cbegin();
  for (std::sregex_iterator it(code.begin(), code.end(), comparison), end; it != end; ++it) {
    const std::smatch& match = *it;
    const std::string& literal = literals.at(std::stoul(match[3].str()));
    // A match with any other literal is not copied yet; since `from` does not move, it is copied
    // unchanged with the next stretch.
    if (literal != "'t'" && literal != "'f'") {
      continue;
    }
    out.append(from, match[0].first);
    out += match[1].str() + (literal == "'t'" ? "1" : "0");
    from = match[0].second;
  }
  // Copies everything after the last rewritten match.
  out.append(from, code.cend());
  return out;
}

// The boolean columns of each table, all names lower-cased. Written by the generated table code
// at static initialisation, read by every translation.
class BooleanColumns {
 public:
  // An exclusive lock for the writer. Names merge into what the table already has, so repeated
  // registrations add up and duplicates collapse.
  void add(std::string_view table, const std::vector<std::string>& columns) {
    std::unique_lock lock(m_lock);
    auto& names = m_columns[platform::asciiLower(table)];
    for (const auto& column : columns) {
      names.insert(platform::asciiLower(column));
    }
  }

  // The table's boolean columns; empty for a table that registered none.
  std::set<std::string> of(std::string_view table) const {
    // A shared lock lets translations read concurrently. The set is returned by copy, so the
    // caller uses it after the lock is released.
    std::shared_lock lock(m_lock);
    const auto found = m_columns.find(platform::asciiLower(table));
    return found == m_columns.end() ? std::set<std::string>() : found->second;
  }

 private:
  mutable std::shared_mutex m_lock;
  std::map<std::string, std::set<std::string>> m_columns;  // guarded by m_lock
};

// Construct-on-first-use: the registry exists whenever the first registration runs, even from
// another file's static initialiser.
BooleanColumns& booleanColumns() {
  static BooleanColumns registry;
  return registry;
}

std::string_view trimmed(std::string_view text) {
  // Example: " a b\n" gives "a b". Empty or whitespace-only text gives an empty view.
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Splits `list` at the commas outside parentheses (literals are masked, so none of theirs is
// seen); false when the parentheses do not balance.
bool splitTopLevel(std::string_view list, std::vector<std::string>& items) {
  // Example: "a, f(b, c), d" gives "a", " f(b, c)", " d", untrimmed. Empty input gives one empty
  // item. A ')' with no open '(' fails at once, and an unclosed '(' fails at the end.
  int depth = 0;
  std::size_t from = 0;
  for (std::size_t at = 0; at < list.size(); ++at) {
    if (list[at] == '(') {
      ++depth;
    } else if (list[at] == ')' && --depth < 0) {
      return false;
    } else if (list[at] == ',' && depth == 0) {
      items.emplace_back(list.substr(from, at - from));
      from = at + 1;
    }
  }
  items.emplace_back(list.substr(from));
  return depth == 0;
}

// The literal a value consists of, when it is one masked literal and nothing else.
const std::string* soleLiteral(std::string_view value, const std::vector<std::string>& literals) {
  value = trimmed(value);
  // A mark has at least three characters: open, one digit, close.
  if (value.size() < 3 || value.front() != kMaskOpen || value.back() != kMaskClose) {
    return nullptr;
  }
  const std::string_view number = value.substr(1, value.size() - 2);
  // The inside must be all digits, so two marks joined by an operator, which also start and end
  // with a mark, are not taken for one literal.
  if (!std::all_of(number.begin(), number.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return nullptr;
  }
  return &literals.at(std::stoul(std::string(number)));
}

// "INSERT INTO t (a, b) VALUES ('t', 'x')": the restore writes booleans in the other database's
// dialect, but our schema keeps them as integers 0/1 (docs/design.md §4), so 't' / 'f' at a
// registered boolean column of t becomes 1 / 0. Any other value, and a statement whose lists do
// not parse or do not pair up, stays as it is.
std::string translateInsertBooleans(const std::string& code,
                                    const std::vector<std::string>& literals) {
  // Anchored at the start. Group 1 is the table and group 2 the column list, and the match ends
  // just after the parenthesis that opens the VALUES list.
  static const std::regex head(
      R"(^\s*insert\s+into\s+([A-Za-z_][\w.]*)\s*\(([^()]*)\)\s*values\s*\()", kFlags);
  std::smatch match;
  if (!std::regex_search(code, match, head)) {
    return code;
  }
  const std::set<std::string> booleans = booleanColumns().of(match[1].str());
  // open indexes the first character of the values.
  const std::size_t open = match.length(0);
  const std::size_t close = code.rfind(')');
  // A table with no registered boolean column is left alone without parsing. Otherwise only a
  // statement whose last ')' ends it is rewritten, with nothing but whitespace and semicolons
  // after it, so "... VALUES (1, 't') RETURNING id" stays unchanged.
  if (booleans.empty() || close == std::string::npos || close < open ||
      trimmed(std::string_view(code).substr(close + 1)).find_first_not_of(';') !=
          std::string_view::npos) {
    return code;
  }
  std::vector<std::string> columns;
  std::vector<std::string> values;
  // A multi-row "VALUES (1,'t'),(2,'f')" gives the values text "1,'t'),(2,'f'", whose first ')'
  // makes the split fail, so it stays unchanged. So does a statement with three columns and two
  // values.
  if (!splitTopLevel(match[2].str(), columns) ||
      !splitTopLevel(std::string_view(code).substr(open, close - open), values) ||
      columns.size() != values.size()) {
    return code;
  }
  std::string out = code.substr(0, open);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string* literal = soleLiteral(values[i], literals);
    // Column names are trimmed and lower-cased to match the registry's form.
    if (literal != nullptr && (*literal == "'t'" || *literal == "'f'") &&
        booleans.count(platform::asciiLower(trimmed(columns[i]))) != 0) {
      const std::string_view value = trimmed(values[i]);
      // Only the trimmed part is replaced, at its offset inside the item, so the spacing around
      // the value is kept.
      values[i].replace(value.data() - values[i].data(), value.size(),
                        *literal == "'t'" ? "1" : "0");
    }
    // Items are joined with the commas that the split removed, so the untouched text is rebuilt as
    // it was.
    out += (i == 0 ? "" : ",") + values[i];
  }
  // Appends the closing parenthesis and whatever follows it.
  return out + code.substr(close);
}

}  // namespace

void Dialect::registerBooleanColumns(std::string_view table,
                                     const std::vector<std::string>& columns) {
  booleanColumns().add(table, columns);
}

// A substring test on the lower-cased name, so a name that merely contains one of these words,
// such as "SQLite3", also matches. "sqlite" is tested first.
Dialect Dialect::forProduct(std::string_view productName) {
  const std::string name = platform::asciiLower(productName);
  if (name.find("sqlite") != std::string::npos) {
    return Dialect(Backend::SQLite);
  }
  if (name.find("postgres") != std::string::npos) {
    return Dialect(Backend::PostgreSQL);
  }
  return Dialect(Backend::Other);
}

std::string Dialect::translate(std::string_view sql) const {
  // Other returns the text untouched, as does any statement that the cheap test rules out.
  if (m_backend == Backend::Other || !mayNeedTranslation(sql)) {
    return std::string(sql);
  }
  std::vector<std::string> literals;
  // The code rules work on the masked text first. The INSERT and comparison boolean rules then
  // run, since both need the literal list, and the literals go back in last.
  const std::string code =
      translateInsertBooleans(translateCode(maskLiterals(sql, literals)), literals);
  return unmaskLiterals(translateBooleanLiterals(code, literals), literals);
}

std::string Dialect::translateCode(std::string code) const {
  const bool sqlite = m_backend == Backend::SQLite;
  // An isolation statement is replaced as a whole and returned at once, so no other rule touches
  // the replacement.
  for (const auto& rule : isolationRules()) {
    if (std::regex_match(code, rule.pattern)) {
      return sqlite ? rule.sqlite : rule.postgres;
    }
  }

  // Group 1 is the procedure name and group 3 the text inside the parentheses, empty when there
  // are none. Example: "execute procedure p(1, 'x')" becomes "select * from p(1, \x010\x02)" on
  // PostgreSQL, and "execute procedure p()" becomes "select * from p" on SQLite.
  static const std::regex procedure(
      R"(^\s*execute\s+procedure\s+([A-Za-z_]\w*)\s*(\(([\s\S]*)\))?\s*;?\s*$)", kFlags);
  std::smatch call;
  if (std::regex_match(code, call, procedure)) {
    const std::string name = call[1].str();
    const std::string arguments = call[3].str();
    if (!sqlite) {
      code = "select * from " + name + "(" + arguments + ")";
    } else if (arguments.find_first_not_of(" \t\r\n") == std::string::npos) {
      code = "select * from " + name;
    } else {
      // On SQLite, arguments of only whitespace count as none. Any other arguments end the
      // translation with SQLSTATE 0A000.
      throw odbc::SQLException(
          "procedure " + name + " with arguments cannot run on SQLite (no stored procedures)",
          "0A000");
    }
  }

  // The procedure rewrite is not returned, so it also passes through the cast and name rules
  // below.
  code = translateCasts(code);
  // \b keeps names that merely end in these words, such as "XNVL(", from being rewritten.
  static const std::regex myLower(R"(\bMY_LOWER\s*\()", kFlags);
  static const std::regex nvl(R"(\bNVL\s*\()", kFlags);
  static const std::regex systables(R"(\bsystables\b)", kFlags);
  code = std::regex_replace(code, myLower, "LOWER(");
  code = std::regex_replace(code, nvl, "COALESCE(");
  // The subquery is aliased systables, so references such as "systables.tabname" still resolve.
  // Its 'table' literal goes in unmasked, but the comparison rule matches only masked literals, so
  // it passes through untouched.
  code = std::regex_replace(
      code, systables,
      sqlite ? "(select lower(name) as tabname from sqlite_master where type = 'table') systables"
             : "(select lower(table_name) as tabname from information_schema.tables"
               " where table_schema = current_schema()) systables");
  return code;
}

// "col::bson::json::lvarchar(32000)": PostgreSQL keeps its own casts and reads the vendor-only
// chains (bson, lvarchar) as text; SQLite has no "::" and gets one CAST to the last type.
std::string Dialect::translateCasts(const std::string& code) const {
  // Statements without "::" skip the regex scan.
  if (code.find("::") == std::string::npos) {
    return code;
  }
  // Matches a possibly dotted column followed by one or more "::type", each with an optional
  // "(n)". Example: "col::bson::json::lvarchar(32000)" becomes "CAST(col AS TEXT)" on SQLite and
  // "col::text" on PostgreSQL. "x::int" stays as it is on PostgreSQL and becomes "CAST(x AS
  // INTEGER)" on SQLite.
  static const std::regex castChain(
      R"(([A-Za-z_][\w.]*)((\s*::\s*[A-Za-z_]\w*(\s*\(\s*\d+\s*\))?)+))");
  static const std::regex castType(R"(::\s*([A-Za-z_]\w*))");
  std::string out;
  auto from = code.cbegin();
  for (std::sregex_iterator it(code.begin(), code.end(), castChain), end; it != end; ++it) {
    const std::smatch& match = *it;
    out.append(from, match[0].first);
    from = match[0].second;
    const std::string column = match[1].str();
    const std::string chain = match[2].str();
    std::vector<std::string> types;
    for (std::sregex_iterator t(chain.begin(), chain.end(), castType), tend; t != tend; ++t) {
      types.push_back(platform::asciiLower((*t)[1].str()));
    }
    const bool vendorOnly = std::any_of(types.begin(), types.end(), [](const std::string& type) {
      return type == "bson" || type == "lvarchar";
    });
    // The chain matched at least one "::type", so types is never empty and back() is the last one.
    // Any length in parentheses is dropped.
    if (m_backend == Backend::SQLite) {
      out += "CAST(" + column + " AS " + sqliteTypeOf(types.back()) + ")";
    } else if (vendorOnly) {
      out += column + "::text";
    } else {
      // Other casts on PostgreSQL are copied as written.
      out += match[0].str();
    }
  }
  out.append(from, code.cend());
  return out;
}

}  // namespace dbl
