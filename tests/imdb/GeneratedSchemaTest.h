// The fixture of the table tests that run against both backends: the generated DDL of the
// product tables loaded with the database's own program into a fresh SQLite file or a
// throwaway PostgreSQL cluster, which the preferences name as the service's data source.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "HostLock.h"
#include "SqlShell.h"
#include "db/BackendTest.h"
#include "service/CFastAccessFactory.h"
#include "support/TempRoot.h"

namespace qtftp::test {

// Reads every row of one table through its generated reader into the table, over the
// service's cursor factory; the number of rows read.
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

}  // namespace qtftp::test
