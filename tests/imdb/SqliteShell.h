// Runs SQL on a real SQLite database file through the sqlite3 program, and reads back the
// change records that the generated triggers appended. Used by the trigger tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace qtftp::test {

class SqliteShell {
 public:
  SqliteShell(const std::filesystem::path& folder, const std::string& ddlFile)
      : m_db((folder / "config.db").string()), m_script((folder / "script.sql").string()) {
    run(".read " + ddlFile);
  }

  // Runs `sql` through the sqlite3 program (bounded by `timeout`); returns its output.
  std::string run(const std::string& sql) {
    std::ofstream(m_script) << sql << "\n";
    const std::string command = "timeout 30 sqlite3 -batch -bail " + m_db + " < " + m_script;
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

  // The records appended after sequence number `after`, decoded from hex so that line feeds
  // survive the pipe.
  std::vector<std::string> records(int after = 0) {
    std::istringstream lines(run("SELECT hex(record) FROM qtftp_changelog WHERE seq > " +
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
  const std::string m_db;
  const std::string m_script;
};

}  // namespace qtftp::test
