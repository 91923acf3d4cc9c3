// The fixture of the tests that need the generated schema in a real database: by the test's
// parameter an SQLite file in a private root or a throwaway PostgreSQL cluster, made with the
// generated DDL through the database's own program (SqlShell) and named as the default data
// source; the load of one table through its generated reader over the service's cursors; the
// application of the change records that the triggers append; the comparison of table dumps;
// and what the table tests read through the abstract table: its dump, its restore texts, its
// first row's identity and its statistics columns.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <utility>

#include "HostLock.h"
#include "SqlShell.h"
#include "db/BackendTest.h"
#include "generated/imdb/Registry.h"
#include "generated/imdb/dBProcs.h"
#include "imdb/TableDump.h"
#include "servicecore/CFastAccessFactory.h"
#include "support/TempRoot.h"

namespace qtftp::test {

class SchemaDatabaseTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    HostLock::install();
    if (GetParam() == Backend::PostgreSQL) {
      m_cluster = std::make_unique<PostgresCluster>();
      ASSERT_TRUE(m_cluster->started()) << m_cluster->error();
      m_shell = std::make_unique<SqlShell>(*m_cluster, m_root.path(),
                                           QTFTP_IMDB_GENERATED_DIR "/schema_postgresql.sql");
    } else {
      m_shell =
          std::make_unique<SqlShell>(m_root.path(), QTFTP_IMDB_GENERATED_DIR "/schema_sqlite.sql");
    }
    setDsn(dbl::kDsnKey, m_shell->dsn());
  }

  // The SQL with the word LF as the database's line-feed expression.
  std::string withLineFeeds(const std::string& sql) const {
    return std::regex_replace(sql, std::regex("\\bLF\\b"),
                              m_shell->postgres() ? "chr(10)" : "char(10)");
  }

  // Dumps every table into a new folder `name` of the test's root; the folder.
  std::string dumpAllTables(const std::string& name) {
    const std::string folder = m_root.makeDir("/tmp/" + name).string();
    QTFTPDB_dBProcs procs;
    EXPECT_TRUE(procs.QTFTPDB_ToXml_ALL_TABLES(folder.c_str()));
    return folder;
  }

  TempRoot m_root;
  std::unique_ptr<PostgresCluster> m_cluster;
  std::unique_ptr<SqlShell> m_shell;
};

// Reads every row of one table through its generated reader into the table (which keeps the
// rows it held); the number of rows read.
template <class Reader, class Row, class Table>
int loadThroughReader(Table& table) {
  CFastAccessFactory factory;
  QTFTPDB_FastAccess* cursor = factory.Create(Row::kTableName);
  int rows = 0;
  {
    Reader reader(cursor);
    reader.SelectAll();
    for (; !reader.IsEOF(); reader.MoveNext()) {
      Row row;
      reader.get_row(row);
      EXPECT_TRUE(table.insert(row.key(), row, nullptr));
      ++rows;
    }
  }
  factory.Destroy(&cursor);
  return rows;
}

// Empties the table and reads every row of it through its generated reader; the rows read.
template <class Reader, class Row, class Table>
int reload(Table& table) {
  table.clear();
  return loadThroughReader<Reader, Row>(table);
}

// Tables by name and registry index.
using TableList = std::span<const std::pair<const char*, QTFTPDB_AllTableIndex>>;

// Applies one change record to the table of `tables` that it names.
inline void applyChangeRecord(const std::string& text, TableList tables) {
  int error = 0;
  QTFTPDB_XMLString record(text, error);
  ASSERT_EQ(error, 0) << text;
  const auto table = std::find_if(tables.begin(), tables.end(),
                                  [&](const auto& t) { return record.getTable() == t.first; });
  ASSERT_NE(table, tables.end()) << text;
  EXPECT_TRUE(qtftpdb_get_table(table->second).process_cnf(record, nullptr)) << text;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each table of `tables` was dumped alike into the two folders.
inline void expectSameDumps(const std::string& folder, const std::string& other, TableList tables) {
  for (const auto& [name, index] : tables) {
    SCOPED_TRACE(name);
    EXPECT_EQ(readFile(QTFTPDB_TableDump::dumpPath(folder.c_str(), name)),
              readFile(QTFTPDB_TableDump::dumpPath(other.c_str(), name)));
  }
}

// The words of a text separated by blanks.
inline std::set<std::string> wordsOf(const char* text) {
  std::istringstream words(text);
  std::set<std::string> out;
  for (std::string word; words >> word;) {
    out.insert(word);
  }
  return out;
}

inline bool acceptAll(const QTFTPDB_ROW&, const QTFTPDB_ROW&, bool&, void*) { return true; }

// Every row of the table as the dump writes it, in key order.
inline std::string dumpOf(QTFTPDB_TABLE& table) {
  QTFTPDB_STRING_LIST lines;
  table.to_xml_list(QTFTPDB_ROW(), lines, acceptAll, nullptr, QTFTPDB_CLEAR);
  std::string out;
  for (const std::string& line : lines) {
    out += line;
  }
  return out;
}

// The schema id and row number of the first row in the table's key order.
struct RowIdentity {
  int schemaId = 0;
  int rowNumber = 0;
};

inline RowIdentity firstRowIdentity(QTFTPDB_TABLE& table) {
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

// The columns that the table keeps size statistics for.
inline std::set<std::string> statisticsColumns(QTFTPDB_TABLE& table) {
  std::set<std::string> names;
  for (const auto& [name, sizes] : table.get_stats().column_sizes_m) {
    names.insert(name);
  }
  return names;
}

// The restore's statement for one dumped row: its kind ("insert" or "update") and its text.
inline std::pair<std::string, std::string> restoreStatement(QTFTPDB_TABLE& table,
                                                            const std::string& line) {
  QTFTPDB_STRING_LIST texts{line};
  QTFTPDB_STRING_LIST sql;
  QTFTPDB_STRING_LIST types;
  EXPECT_TRUE(table.from_xml_list(texts, sql, types, nullptr, true));
  if (sql.size() != 1 || types.size() != 1) {
    ADD_FAILURE() << "one statement per row";
    return {};
  }
  return {types.front(), sql.front()};
}

}  // namespace qtftp::test
