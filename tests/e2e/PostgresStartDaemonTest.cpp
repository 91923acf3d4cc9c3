// The daemon on PostgreSQL: a run that serves a file and stops leaves nothing of its own outside
// its root (the database driver's log files among them: the driver names them with the process
// id), and a start whose database lacks a table the trace settings are read from ends with a
// line that names the step and carries the database's message, on SQLite as well.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/DaemonHarness.h"

namespace {

using qtftp::test::DaemonHarness;
using qtftp::test::DaemonOptions;

// The files in `folders` that the driver's logs of process `pid` would be: "psqlodbc_" (the
// communication log) or "mylog_" (the debug log), then the program and account names, then the
// process id and ".log".
std::vector<std::string> driverLogsOf(pid_t pid, const std::set<std::filesystem::path>& folders) {
  const std::string tail = std::to_string(pid) + ".log";
  std::vector<std::string> found;
  for (const auto& folder : folders) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
      const std::string name = entry.path().filename().string();
      const bool driverLog = name.rfind("psqlodbc_", 0) == 0 || name.rfind("mylog_", 0) == 0;
      if (driverLog && name.size() > tail.size() &&
          name.compare(name.size() - tail.size(), tail.size(), tail) == 0) {
        found.push_back(entry.path().string());
      }
    }
  }
  return found;
}

TEST(PostgresStartDaemonTest, ARunThatServesAndStopsLeavesNoDriverLogOutsideItsRoot) {
  DaemonHarness harness;
  DaemonOptions options;
  options.postgres = true;
  if (const std::string failed = harness.prepare(options); !failed.empty()) {
    GTEST_SKIP() << failed;
  }
  const std::string content =
      DaemonHarness::writePatternFile(harness.root() / "usr/local/vx/tftp/Ring1.raw", 3000);
  ASSERT_TRUE(harness.start());
  const pid_t pid = harness.pid();
  ASSERT_TRUE(harness.waitFor("Configuration thread started")) << harness.collect();
  std::string fetched;
  for (int attempt = 0; attempt < 20 && fetched.empty(); ++attempt) {
    fetched = harness.fetch("tftp://10.9.0.1/Ring1.raw");
    if (fetched.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }
  EXPECT_EQ(fetched, content) << harness.collect();
  EXPECT_EQ(harness.fetch("http://10.9.0.1:6970/Ring1.raw"), content);
  EXPECT_EQ(harness.stop(SIGTERM), 0) << harness.collect();

  // The folders outside the root where a process of this machine writes unasked: the system's
  // temporary folder (also under its usual name) and the working folder the daemon started in.
  const std::set<std::filesystem::path> outside = {"/tmp", std::filesystem::temp_directory_path(),
                                                   std::filesystem::current_path()};
  EXPECT_EQ(driverLogsOf(pid, outside), std::vector<std::string>{})
      << "scripts/setup turns the driver's own logs off";
}

// The line the start ends with, by database.
struct Backend {
  const char* name;
  bool postgres;
  const char* line;
};

void PrintTo(const Backend& backend, std::ostream* os) { *os << backend.name; }

// The last line of `text`.
std::string lastLine(std::string text) {
  while (!text.empty() && text.back() == '\n') {
    text.pop_back();
  }
  const auto from = text.rfind('\n');
  return from == std::string::npos ? text : text.substr(from + 1);
}

class MissingTableStartTest : public ::testing::TestWithParam<Backend> {};

// The trace is not set up yet: the line on standard error is all an operator gets.
TEST_P(MissingTableStartTest, AMissingTraceSettingsTableEndsTheStartNamingItWithTheMessage) {
  DaemonHarness harness;
  DaemonOptions options;
  options.postgres = GetParam().postgres;
  options.sql = {"DROP TABLE typeservice"};
  if (const std::string failed = harness.prepare(options); !failed.empty()) {
    GTEST_SKIP() << failed;
  }
  ASSERT_TRUE(harness.start());
  EXPECT_EQ(harness.waitForExit(std::chrono::seconds(60)), 1);
  const std::string output = DaemonHarness::readAll(harness.outputPath());
  EXPECT_EQ(lastLine(output), GetParam().line) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Databases, MissingTableStartTest,
    ::testing::Values(
        Backend{"SQLite", false,
                "InitTrace()-init error: SDIDBConfigData::Read failed at step=SELECT TypeService "
                "rec. ServiceID=1. odbc::SQLException=cannot prepare statement: [SQLite]no such "
                "table: TypeService (1)"},
        // The server's message, and the driver's own words after it on the same line.
        Backend{"PostgreSQL", true,
                "InitTrace()-init error: SDIDBConfigData::Read failed at step=SELECT TypeService "
                "rec. ServiceID=1. odbc::SQLException=statement failed: ERROR: relation "
                "\"typeservice\" does not exist; Error while preparing parameters"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
