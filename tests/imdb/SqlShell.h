// Runs SQL on a real database through its own command-line program (sqlite3 on an SQLite file,
// psql on a throwaway PostgreSQL cluster), as any outside writer would, and reads back the
// change records that the generated triggers appended. Used by the trigger, load and
// change-notification tests and the benchmarks that fill a database; compiled once into the
// test-support library (SqlShell.cpp), on the test's thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/PostgresCluster.h"

namespace qtftp::test {

class SqlShell {
 public:
  // The SQLite file config.db in `folder` (the DDL puts it in WAL mode).
  SqlShell(const std::filesystem::path& folder, const std::string& ddlFile);
  // The test database of `cluster`.
  SqlShell(const PostgresCluster& cluster, const std::filesystem::path& folder,
           const std::string& ddlFile);

  // The ODBC connection string of the same database.
  const std::string& dsn() const { return m_dsn; }
  bool postgres() const { return m_postgres; }

  // Runs `sql` through the program (bounded in time); returns its output. Runs at the same
  // time need script files of their own.
  std::string run(const std::string& sql, const std::string& scriptName = "script.sql");

  // Runs every ".sql" file of `folder` in the order of their names (the seeds' names begin with
  // a number).
  void readSeeds(const std::filesystem::path& folder);

  // The records appended after sequence number `after`, decoded from hex so that line feeds
  // survive the pipe.
  std::vector<std::string> records(int after = 0);

  // The record with its time stamp replaced by "T", for exact comparison.
  static std::string withoutTime(const std::string& record);

 private:
  static std::string socketFolder(const std::string& dsn);

  const std::filesystem::path m_folder;
  const std::string m_dsn;
  const std::string m_command;
  const std::string m_hex;
  const bool m_postgres = false;
};

}  // namespace qtftp::test
