// The fixture of the tests that need the generated schema in a real database: by the test's
// parameter an SQLite file in a private root or a throwaway PostgreSQL cluster, made with the
// generated DDL through the database's own program (SqlShell) and named as the default data
// source; the load of one table through its generated reader over the service's cursors; the
// application of the change records that the triggers append; the comparison of table dumps.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <utility>

#include "HostLock.h"
#include "SqlShell.h"
#include "db/BackendTest.h"
#include "generated/imdb/Registry.h"
#include "imdb/TableDump.h"
#include "service/CFastAccessFactory.h"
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

}  // namespace qtftp::test
