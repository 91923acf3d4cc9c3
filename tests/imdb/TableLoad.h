// The database load tests of the generated tables: a test database of each backend made by
// the generated DDL, tables loaded from it the way the bulk loader does (the generated reader
// over the service's cursor factory, one insert per row), and the dump files read back.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "HostLock.h"
#include "SqlShell.h"
#include "db/BackendTest.h"
#include "imdb/QTFTPDB_FastAccess.h"
#include "service/CFastAccessFactory.h"
#include "support/TempRoot.h"

namespace qtftp::test {

// An SQLite file or a throwaway PostgreSQL database holding the generated schema, named as the
// default data source of the test's root so that the service's cursors reach it.
class GeneratedSchemaTest : public testing::TestWithParam<Backend> {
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

// Reads every row of one table through its generated reader into the table; the rows read.
template <class Reader, class Row, class Table>
int load(Table& table) {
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

inline std::string readFile(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace qtftp::test
