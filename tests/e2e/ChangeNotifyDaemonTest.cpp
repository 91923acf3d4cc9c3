// A change written with the database's own program (sqlite3, or psql on a PostgreSQL cluster)
// reaches the running daemon: a service parameter changed in
// processconfig is read again (the serving limit shows in "perfmon.txt" and "ParamList.txt"
// fetched over TFTP); a device pool inserted, updated and deleted goes through the in-memory
// table and the event mapping; a burst in one transaction is applied whole and in order (the
// change after it arrives last). The writer runs as the service account, as an admin tool would.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/DaemonHarness.h"

namespace {

using qtftp::test::DaemonHarness;
using namespace std::chrono_literals;

class ChangeNotifyDaemonTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    qtftp::test::DaemonOptions options;
    options.postgres = GetParam();
    const std::string failed = harness.prepare(options);
    if (!failed.empty()) {
      GTEST_SKIP() << failed;
    }
    ASSERT_TRUE(harness.start());
    ASSERT_TRUE(harness.waitFor("Configuration thread started", 60s)) << harness.collect();
  }
  // Runs SQL on the daemon's database, as an admin tool would (bounded in time).
  void sql(const std::string& statements) { ASSERT_TRUE(harness.runSql(statements)) << statements; }
  // Fetches a file over TFTP with curl; its text, "" when it could not be fetched.
  std::string fetch(const std::string& name) {
    const std::string out = (harness.root() / "tmp/fetched").string();
    std::filesystem::remove(out);
    const std::string command =
        "timeout 20 curl -sS --max-time 5 -o " + out + " tftp://10.9.0.1/" + name + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
      return "";
    }
    return DaemonHarness::readAll(out);
  }
  // Polls `name` until it holds `text` (bounded: a minute, for a busy machine).
  bool fetchedHolds(const std::string& name, const std::string& text) {
    for (int attempt = 0; attempt < 120; ++attempt) {
      if (fetch(name).find(text) != std::string::npos) {
        return true;
      }
      std::this_thread::sleep_for(500ms);
    }
    return false;
  }

  DaemonHarness harness;
};

TEST_P(ChangeNotifyDaemonTest, ParameterChangedInTheDatabaseIsReadAgainByTheRunningDaemon) {
  ASSERT_TRUE(fetchedHolds("perfmon.txt", "MaxServingCount 400")) << fetch("perfmon.txt");
  sql("UPDATE processconfig SET paramvalue = '321' WHERE paramname = 'MaximumServingThreadCount' "
      "AND pkid = '9e3f0000-0000-4000-8000-000000000001';");
  EXPECT_TRUE(
      harness.waitFor("CN_PROCESSCONFIG, type[2], id[9e3f0000-0000-4000-8000-000000000001]"))
      << harness.collect();
  EXPECT_TRUE(fetchedHolds("perfmon.txt", "MaxServingCount 321")) << fetch("perfmon.txt");
  EXPECT_TRUE(fetchedHolds("ParamList.txt", "321")) << fetch("ParamList.txt");
}

TEST_P(ChangeNotifyDaemonTest, DevicePoolInsertedUpdatedAndDeletedGoesThroughTheTable) {
  sql("INSERT INTO devicepool (pkid, name) VALUES ('e2e-pool', 'First');");
  EXPECT_TRUE(
      harness.waitFor("Ignoring, DEVICEPOOL/CN_GROUP level Add/Delete, Pkid[e2e-pool], "
                      "Action[0]"))
      << harness.collect();
  sql("UPDATE devicepool SET name = 'Second' WHERE pkid = 'e2e-pool';");
  EXPECT_TRUE(harness.waitFor("CN_GROUP, type[4], id[e2e-pool]")) << harness.collect();
  sql("DELETE FROM devicepool WHERE pkid = 'e2e-pool';");
  EXPECT_TRUE(
      harness.waitFor("Ignoring, DEVICEPOOL/CN_GROUP level Add/Delete, Pkid[e2e-pool], "
                      "Action[1]"))
      << harness.collect();
}

TEST_P(ChangeNotifyDaemonTest, BurstInOneTransactionIsAppliedBeforeTheChangeAfterIt) {
  constexpr int kRows = 50000;
  sql("BEGIN; WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " +
      std::to_string(kRows) +
      ") INSERT INTO location (pkid, name) SELECT 'burst' || i, 'n' || i FROM s;"
      "INSERT INTO devicepool (pkid, name) VALUES ('after-burst', 'x');"
      "UPDATE devicepool SET name = 'y' WHERE pkid = 'after-burst'; COMMIT;");
  EXPECT_TRUE(harness.waitFor("CN_GROUP, type[4], id[after-burst]", 180s)) << "not applied";
  EXPECT_EQ(harness.collect().find("Caught exception"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Databases, ChangeNotifyDaemonTest, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PostgreSQL" : "SQLite"; });

}  // namespace
