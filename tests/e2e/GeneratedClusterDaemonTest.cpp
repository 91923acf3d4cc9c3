// The daemon on a generated cluster (tools/clustergen: every table filled, awkward values on
// purpose) loads every table, answers over TFTP and stops cleanly, on SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "e2e/DaemonHarness.h"

namespace {

using qtftp::test::DaemonHarness;
using qtftp::test::DaemonOptions;

void loadsEveryTableAnswersParamListAndStops(bool postgres) {
  DaemonHarness harness;
  DaemonOptions options;
  options.postgres = postgres;
  if (const std::string failed = harness.prepare(options); !failed.empty()) {
    GTEST_SKIP() << failed;
  }
  const auto script = harness.root() / "tmp/cluster.sql";
  const std::string generate = "python3 " + std::string(QTFTP_SOURCE_DIR) +
                               "/tools/clustergen/clustergen.py --devices 300 --dialect " +
                               (postgres ? "postgresql" : "sqlite") + " --out " + script.string();
  ASSERT_EQ(std::system(generate.c_str()), 0);
  ASSERT_TRUE(harness.runSql(DaemonHarness::readAll(script)));

  ASSERT_TRUE(harness.start());
  ASSERT_TRUE(harness.waitFor("-- Read QTFTPDB Tables END", std::chrono::seconds(180)))
      << harness.collect();
  // Answered once the start-up build of every device leaves the daemon room: minutes on two
  // busy cores (bounded, within the test's time-out).
  const auto out = harness.root() / "tmp/ParamList.txt";
  const std::string fetch = "timeout 240 curl -sS --retry 20 --retry-delay 2 --max-time 10 -o " +
                            out.string() + " tftp://10.9.0.1/ParamList.txt";
  ASSERT_EQ(std::system(fetch.c_str()), 0) << harness.collect();
  EXPECT_NE(DaemonHarness::readAll(out).find("MaximumServingThreadCount"), std::string::npos)
      << DaemonHarness::readAll(out).substr(0, 400) << harness.collect();
  EXPECT_EQ(harness.stop(SIGTERM), 0) << harness.collect();
  EXPECT_NE(harness.collect().find("ServiceStopped"), std::string::npos);
}

// Plain tests, not parameterised ones: the slow label names them (tests/e2e/SlowTests.cmake).
TEST(GeneratedClusterDaemonTest, SQLite) { loadsEveryTableAnswersParamListAndStops(false); }
TEST(GeneratedClusterDaemonTest, PostgreSQL) { loadsEveryTableAnswersParamListAndStops(true); }

}  // namespace
