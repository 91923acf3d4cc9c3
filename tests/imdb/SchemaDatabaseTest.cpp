// The schema-database fixture and the table helpers of SchemaDatabaseTest.h, compiled once into
// the test-support library so that the registry of every generated table and std::regex stay
// out of the many test files that only need a database.
#include "SchemaDatabaseTest.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "generated/imdb/Registry.h"

namespace qtftp::test {

// Installs HostLock before anything else, then builds the shell for the test's backend: for
// PostgreSQL it first starts a throwaway cluster and hands it to the shell, for SQLite it gives
// the shell only the private root. Each shell gets the matching generated schema file.
void SchemaDatabaseTest::SetUp() {
  HostLock::install();
  if (GetParam() == Backend::PostgreSQL) {
    m_cluster = std::make_unique<PostgresCluster>();
    // An ASSERT in SetUp returns from SetUp at once, so m_shell stays null and setDsn is skipped.
    // Derived fixtures check HasFatalFailure before touching the shell.
    ASSERT_TRUE(m_cluster->started()) << m_cluster->error();
    m_shell = std::make_unique<SqlShell>(*m_cluster, m_root.path(),
                                         QTFTP_IMDB_GENERATED_DIR "/schema_postgresql.sql");
  } else {
    m_shell =
        std::make_unique<SqlShell>(m_root.path(), QTFTP_IMDB_GENERATED_DIR "/schema_sqlite.sql");
  }
  // Runs last, once the shell exists, so the data source named under dbl::kDsnKey is the database
  // just made for this test.
  setDsn(dbl::kDsnKey, m_shell->dsn());
}

std::string SchemaDatabaseTest::withLineFeeds(const std::string& sql) const {
  // The word boundaries replace LF only as a whole word, so names such as SELF stay intact. For
  // example, "'Two' || LF || 'lines'" becomes "'Two' || chr(10) || 'lines'" on PostgreSQL and uses
  // char(10) on SQLite. A lone LF inside a quoted literal would be replaced as well.
  return std::regex_replace(sql, std::regex("\\bLF\\b"),
                            m_shell->postgres() ? "chr(10)" : "char(10)");
}

std::string SchemaDatabaseTest::dumpAllTables(const std::string& name) {
  const std::string folder = m_root.makeDir("/tmp/" + name).string();
  QTFTPDB_dBProcs procs;
  // EXPECT rather than ASSERT, so the folder is still returned and a failed dump shows up again
  // when the files are compared.
  EXPECT_TRUE(procs.QTFTPDB_ToXml_ALL_TABLES(folder.c_str()));
  return folder;
}

void applyChangeRecordTo(const std::string& text, const NamedTables& tables) {
  int error = 0;
  QTFTPDB_XMLString record(text, error);
  // In this void helper the ASSERT ends the call, so a record that does not parse is never
  // applied.
  ASSERT_EQ(error, 0) << text;
  // Finds the first entry whose name equals the table the record names; the int index is cast back
  // to the registry enumeration below.
  const auto table = std::find_if(tables.begin(), tables.end(),
                                  [&](const auto& t) { return record.getTable() == t.first; });
  ASSERT_NE(table, tables.end()) << text;
  EXPECT_TRUE(qtftpdb_get_table(static_cast<QTFTPDB_AllTableIndex>(table->second))
                  .process_cnf(record, nullptr))
      << text;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  // A path that cannot be opened fails the check and yields an empty string, so the comparison
  // then fails too.
  EXPECT_TRUE(in.good()) << path;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void expectSameDumpsOf(const std::string& folder, const std::string& other,
                       const NamedTables& tables) {
  for (const auto& [name, index] : tables) {
    // Names the table in any mismatch report from this iteration.
    SCOPED_TRACE(name);
    EXPECT_EQ(readFile(QTFTPDB_TableDump::dumpPath(folder.c_str(), name)),
              readFile(QTFTPDB_TableDump::dumpPath(other.c_str(), name)));
  }
}

std::set<std::string> wordsOf(const char* text) {
  std::istringstream words(text);
  std::set<std::string> out;
  // Splitting with >> treats any run of whitespace as one separator; duplicates collapse and the
  // set keeps the words sorted.
  for (std::string word; words >> word;) {
    out.insert(word);
  }
  return out;
}

namespace {

// Keeps every row and never sets quit, so the dump below walks the whole table.
bool acceptAll(const QTFTPDB_ROW&, const QTFTPDB_ROW&, bool&, void*) { return true; }

}  // namespace

std::string dumpOf(QTFTPDB_TABLE& table) {
  QTFTPDB_STRING_LIST lines;
  // Lines are joined with no separator, so each line must carry its own line end for the result to
  // read as a dump.
  table.to_xml_list(QTFTPDB_ROW(), lines, acceptAll, nullptr, QTFTPDB_CLEAR);
  std::string out;
  for (const std::string& line : lines) {
    out += line;
  }
  return out;
}

RowIdentity firstRowIdentity(QTFTPDB_TABLE& table) {
  RowIdentity seen;
  QTFTPDB_STRING_LIST lines;
  table.to_xml_list(
      QTFTPDB_ROW(), lines,
      [](const QTFTPDB_ROW& row, const QTFTPDB_ROW&, bool& quit, void* app) {
        static_cast<RowIdentity*>(app)->schemaId = row.table_idx_m;
        static_cast<RowIdentity*>(app)->rowNumber = row.row_idx_m;
        quit = true;
        return true;
      },
      &seen, QTFTPDB_CLEAR);
  return seen;
}

std::set<std::string> statisticsColumns(QTFTPDB_TABLE& table) {
  std::set<std::string> names;
  for (const auto& [name, sizes] : table.get_stats().column_sizes_m) {
    names.insert(name);
  }
  return names;
}

std::pair<std::string, std::string> restoreStatement(QTFTPDB_TABLE& table,
                                                     const std::string& line) {
  QTFTPDB_STRING_LIST texts{line};
  QTFTPDB_STRING_LIST sql;
  QTFTPDB_STRING_LIST types;
  EXPECT_TRUE(table.from_xml_list(texts, sql, types, nullptr, true));
  // A restore that yields anything other than exactly one statement with one kind adds a failure
  // and returns a pair of empty strings.
  if (sql.size() != 1 || types.size() != 1) {
    ADD_FAILURE() << "one statement per row";
    return {};
  }
  return {types.front(), sql.front()};
}

}  // namespace qtftp::test
