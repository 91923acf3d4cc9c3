// The fixture of the tests that need the generated schema in a real database: by the test's
// parameter an SQLite file in a private root or a throwaway PostgreSQL cluster, made with the
// generated DDL through the database's own program (SqlShell) and named as the default data
// source; the load of one table through its generated reader over the service's cursors; the
// application of the change records that the triggers append; the comparison of table dumps;
// and what the table tests read through the abstract table: its dump, its restore texts, its
// first row's identity and its statistics columns. The bodies are compiled once into the
// test-support library (SchemaDatabaseTest.cpp); the tests run on their own thread.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "HostLock.h"
#include "SqlShell.h"
#include "db/BackendTest.h"
#include "generated/imdb/dBProcs.h"
#include "imdb/Table.h"
#include "imdb/TableDump.h"
#include "servicecore/CFastAccessFactory.h"
#include "support/TempRoot.h"

namespace qtftp::test {

class SchemaDatabaseTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override;

  // The SQL with the word LF as the database's line-feed expression.
  std::string withLineFeeds(const std::string& sql) const;

  // Dumps every table into a new folder `name` of the test's root; the folder.
  std::string dumpAllTables(const std::string& name);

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

// Tables by name and registry index, as the tests list them (pairs of a name and an index of
// the registry's enumeration), passed on as plain numbers so that this header needs no
// generated table.
using NamedTables = std::vector<std::pair<const char*, int>>;
template <class Tables>
NamedTables namedTables(const Tables& tables) {
  NamedTables out;
  for (const auto& [name, index] : tables) {
    out.emplace_back(name, static_cast<int>(index));
  }
  return out;
}

// Applies one change record to the table of `tables` that it names.
void applyChangeRecordTo(const std::string& text, const NamedTables& tables);
template <class Tables>
void applyChangeRecord(const std::string& text, const Tables& tables) {
  applyChangeRecordTo(text, namedTables(tables));
}

std::string readFile(const std::string& path);

// Each table of `tables` was dumped alike into the two folders.
void expectSameDumpsOf(const std::string& folder, const std::string& other,
                       const NamedTables& tables);
template <class Tables>
void expectSameDumps(const std::string& folder, const std::string& other, const Tables& tables) {
  expectSameDumpsOf(folder, other, namedTables(tables));
}

// The words of a text separated by blanks.
std::set<std::string> wordsOf(const char* text);

// Every row of the table as the dump writes it, in key order.
std::string dumpOf(QTFTPDB_TABLE& table);

// The schema id and row number of the first row in the table's key order.
struct RowIdentity {
  int schemaId = 0;
  int rowNumber = 0;
};

RowIdentity firstRowIdentity(QTFTPDB_TABLE& table);

// The columns that the table keeps size statistics for.
std::set<std::string> statisticsColumns(QTFTPDB_TABLE& table);

// The restore's statement for one dumped row: its kind ("insert" or "update") and its text.
std::pair<std::string, std::string> restoreStatement(QTFTPDB_TABLE& table, const std::string& line);

}  // namespace qtftp::test
