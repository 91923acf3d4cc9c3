// The SQL runner of the tests and benchmarks (SqlShell.h): the database's own program in a
// pipe, its failures reported through GoogleTest. Kept out of the header so that std::regex
// and the pipe code are compiled once, not in every test file that fills a database.
#include "SqlShell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

namespace qtftp::test {

SqlShell::SqlShell(const std::filesystem::path& folder, const std::string& ddlFile)
    : m_folder(folder),
      m_dsn("Driver=SQLite3;Database=" + (folder / "config.db").string() + ";Timeout=10000;"),
      m_command("sqlite3 -batch -bail " + (folder / "config.db").string()),
      m_hex("hex(record)") {
  run(".read " + ddlFile);
}

SqlShell::SqlShell(const PostgresCluster& cluster, const std::filesystem::path& folder,
                   const std::string& ddlFile)
    : m_folder(folder),
      m_dsn(cluster.connectionString()),
      m_command("psql -X -q -A -t -v ON_ERROR_STOP=1 -h " + socketFolder(m_dsn) + " -p " +
                std::to_string(PostgresCluster::kPort) + " -U " + PostgresCluster::kUser + " -d " +
                PostgresCluster::kDatabase),
      m_hex("encode(convert_to(record, 'UTF8'), 'hex')"),
      m_postgres(true) {
  run("\\i " + ddlFile);
}

std::string SqlShell::run(const std::string& sql, const std::string& scriptName) {
  const std::string script = (m_folder / scriptName).string();
  std::ofstream(script) << (m_postgres ? "" : ".timeout 10000\n") << sql << "\n";
  // The bound stops a program that hangs; it is no speed target. A generated cluster's script
  // takes some 15 s of one core with nothing else running, and several times that on two cores
  // that other work keeps busy.
  const std::string command = "timeout 600 " + m_command + " < " + script + " 2>&1";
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

void SqlShell::readSeeds(const std::filesystem::path& folder) {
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

std::vector<std::string> SqlShell::records(int after) {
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

std::string SqlShell::withoutTime(const std::string& record) {
  return std::regex_replace(record, std::regex("<time>[0-9]+</time>"), "<time>T</time>");
}

std::string SqlShell::socketFolder(const std::string& dsn) {
  std::smatch match;
  std::regex_search(dsn, match, std::regex("Servername=([^;]*)"));
  return match[1].str();
}

}  // namespace qtftp::test
