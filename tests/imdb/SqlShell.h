// Runs SQL on a real database through its own command-line program (sqlite3 on an SQLite file,
// psql on a throwaway PostgreSQL cluster), as any outside writer would, and reads back the
// change records that the generated triggers appended. Used by the trigger, load and
// change-notification tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/PostgresCluster.h"

namespace qtftp::test {

class SqlShell {
 public:
  // The SQLite file config.db in `folder` (the DDL puts it in WAL mode).
  SqlShell(const std::filesystem::path& folder, const std::string& ddlFile)
      : m_folder(folder),
        m_dsn("Driver=SQLite3;Database=" + (folder / "config.db").string() + ";Timeout=10000;"),
        m_command("sqlite3 -batch -bail " + (folder / "config.db").string()),
        m_hex("hex(record)") {
    run(".read " + ddlFile);
  }
  // The test database of `cluster`.
  SqlShell(const PostgresCluster& cluster, const std::filesystem::path& folder,
           const std::string& ddlFile)
      : m_folder(folder),
        m_dsn(cluster.connectionString()),
        m_command("psql -X -q -A -t -v ON_ERROR_STOP=1 -h " + socketFolder(m_dsn) + " -p " +
                  std::to_string(PostgresCluster::kPort) + " -U " + PostgresCluster::kUser +
                  " -d " + PostgresCluster::kDatabase),
        m_hex("encode(convert_to(record, 'UTF8'), 'hex')"),
        m_postgres(true) {
    run("\\i " + ddlFile);
  }

  // The ODBC connection string of the same database.
  const std::string& dsn() const { return m_dsn; }
  bool postgres() const { return m_postgres; }

  // Runs `sql` through the program (bounded in time); returns its output. Runs at the same
  // time need script files of their own.
  std::string run(const std::string& sql, const std::string& scriptName = "script.sql") {
    const std::string script = (m_folder / scriptName).string();
    std::ofstream(script) << (m_postgres ? "" : ".timeout 10000\n") << sql << "\n";
    const std::string command = "timeout 60 " + m_command + " < " + script + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    size_t n = 0;
    while (pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
      out.append(buffer, n);
    }
    EXPECT_EQ(pipe != nullptr ? ::pclose(pipe) : -1, 0) << sql << "\n" << out;
    return out;
  }

  // Runs every ".sql" file of `folder` in the order of their names (the seeds' names begin with
  // a number).
  void readSeeds(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> seeds;
    for (const auto& seed : std::filesystem::directory_iterator(folder)) {
      if (seed.path().extension() == ".sql") {
        seeds.push_back(seed.path());
      }
    }
    std::sort(seeds.begin(), seeds.end());
    for (const auto& seed : seeds) {
      run((m_postgres ? "\\i " : ".read ") + seed.string());
    }
  }

  // The records appended after sequence number `after`, decoded from hex so that line feeds
  // survive the pipe.
  std::vector<std::string> records(int after = 0) {
    std::istringstream lines(run("SELECT " + m_hex + " FROM qtftp_changelog WHERE seq > " +
                                 std::to_string(after) + " ORDER BY seq;"));
    std::vector<std::string> out;
    for (std::string hex; std::getline(lines, hex);) {
      std::string text;
      for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
      }
      out.push_back(text);
    }
    return out;
  }

  // The record with its time stamp replaced by "T", for exact comparison.
  static std::string withoutTime(const std::string& record) {
    return std::regex_replace(record, std::regex("<time>[0-9]+</time>"), "<time>T</time>");
  }

 private:
  static std::string socketFolder(const std::string& dsn) {
    std::smatch match;
    std::regex_search(dsn, match, std::regex("Servername=([^;]*)"));
    return match[1].str();
  }

  const std::filesystem::path m_folder;
  const std::string m_dsn;
  const std::string m_command;
  const std::string m_hex;
  const bool m_postgres = false;
};

}  // namespace qtftp::test
