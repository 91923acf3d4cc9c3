// The server's threads against a real database (SQLite file and PostgreSQL): changes made with
// sqlite3 or psql while the tables load are applied by ConsumePendingChanges without events;
// once the monitor runs, changes reach the in-memory tables with their events; a burst in one
// transaction arrives whole and in commit order through a small raw queue; a killed database
// connection is reported and the listener subscribes again without losing a change or its order;
// a restart brings an ended monitor back to apply what waited; shut-down ends both threads and a
// later restart starts nothing. Records written straight into the change log, as any database
// user could, are checked: each bad one (an empty or another table's table column included) is
// refused, counted and traced once with its reason and none of its text, a forged key never
// becomes a row, a flood leaves a bounded trace, and the good records after them are applied.
#include "notify/CQtftpChangeNotifyServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "NotifyTestSupport.h"
#include "SchemaDatabaseTest.h"
#include "generated/imdb/devicenumplanmap.h"
#include "generated/imdb/devicepool.h"
#include "generated/imdb/location.h"
#include "notify/ChangeRecordCheck.h"
#include "service/TraceCapture.h"
#include "servicecore/PerfMonCache.h"

namespace qtftp::test {
namespace {

using namespace std::chrono_literals;

// Polls `done` every 20 ms for at most `limit`.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::string poolName(const std::string& pkid) {
  QTFTPDB_DEVICEPOOL row;
  return qtftpdb_get_devicepool_row_given_devicepool_pkid(pkid, row) ? row.name_m : "<no row>";
}

std::string locationName(const std::string& pkid) {
  QTFTPDB_LOCATION row;
  return qtftpdb_get_location_row_given_location_pkid(pkid, row) ? row.name_m : "<no row>";
}

class ChangeNotifyServerTest : public SchemaDatabaseTest {
 protected:
  void TearDown() override {
    if (m_server) {
      m_server->Shutdown();
    }
  }
  // A server whose listener runs and has subscribed.
  void startListener(size_t capacity = CQtftpChangeNotifyServer::kRawQueueCapacity) {
    m_server = std::make_unique<CQtftpChangeNotifyServer>(capacity);
    m_server->setHost(std::make_unique<RecordingHost>(m_seen));
    ASSERT_TRUE(m_server->StartDbNotifyListenerThread());
    ASSERT_TRUE(eventually([&] { return m_server->clientRunning(); }));
  }

  // A server whose listener and monitor run.
  void startBoth() {
    startListener();
    ASSERT_TRUE(m_server->StartDbNotifyMonitorThread());
    ASSERT_TRUE(eventually([&] { return m_server->serverRunning(); }));
  }
  // Appends a record to the change log as any database user could, past the triggers.
  void writeToChangeLog(const std::string& table, const std::string& text) {
    std::string quoted;
    for (char c : text) {
      quoted += c == '\'' ? std::string("''") : std::string(1, c);
    }
    m_shell->run("INSERT INTO qtftp_changelog (tablename, record) VALUES ('" + table + "', '" +
                 quoted + "');");
  }
  static unsigned long refused() { return PerfMonCache::present(PERF_CHANGE_RECORDS_REFUSED); }

  // A bad record written into the change log, the reason it is refused with.
  struct BadRecord {
    const char* reason;
    const char* logTable;  // the change log's table column
    std::string text;
  };
  // With both threads running, writes each record followed by a good one: each is counted and
  // traced once, the good ones all apply and nothing else does. At most the trace's limit of
  // lines a minute.
  void expectEachRefusedAndTheNextApplied(const std::vector<BadRecord>& records) {
    ASSERT_LE(records.size(), static_cast<size_t>(ChangeRecordRefusals::kTracedPerWindow));
    startBoth();
    int good = 0;
    for (const BadRecord& r : records) {
      SCOPED_TRACE(std::string(r.reason) + " under \"" + r.logTable + "\"");
      const unsigned long before = refused();
      const size_t traced = m_trace.count(std::string("Change record refused: ") + r.reason);
      writeToChangeLog(r.logTable, r.text);
      const std::string next = "good" + std::to_string(++good);
      m_shell->run("INSERT INTO location (pkid, name) VALUES ('" + next + "', 'n');");
      ASSERT_TRUE(eventually([&] { return locationName(next) == "n"; }, 10s));
      EXPECT_EQ(refused(), before + 1);
      EXPECT_EQ(m_trace.count(std::string("Change record refused: ") + r.reason), traced + 1);
    }
    EXPECT_EQ(qtftpdb_get_location_table().size(), good);
    EXPECT_EQ(m_trace.count("s3cret"), 0u);
  }

  TraceCapture m_trace;  // installed before any thread of the server traces
  RecordingHost::Seen m_seen;
  std::unique_ptr<CQtftpChangeNotifyServer> m_server;
};

TEST_P(ChangeNotifyServerTest, ChangesDuringTheLoadAreAppliedThenLiveChangesMakeEvents) {
  startListener();
  // Written while the service would be loading: queued, applied by the configuration thread
  // before the monitor exists, so no event.
  m_shell->run("INSERT INTO devicepool (pkid, name) VALUES ('dp', 'Loaded');");
  ASSERT_TRUE(eventually([&] { return m_server->pendingChanges() == 1; }));
  EXPECT_EQ(m_server->ConsumePendingChanges(), 1);
  EXPECT_EQ(poolName("dp"), "Loaded");
  EXPECT_TRUE(drain(*m_server).empty());

  ASSERT_TRUE(m_server->StartDbNotifyMonitorThread());
  ASSERT_TRUE(eventually([&] { return m_server->serverRunning(); }));
  EXPECT_EQ(m_seen.caBuilds, 1) << "the monitor builds caconfig.json once as it starts";
  m_shell->run("UPDATE devicepool SET name = 'Live' WHERE pkid = 'dp';");
  ASSERT_TRUE(eventually([&] { return poolName("dp") == "Live"; }, 10s));
  ASSERT_TRUE(eventually([&] { return m_seen.wakeUps > 0; }));
  const auto events = drain(*m_server);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, CN_GROUP);
  EXPECT_EQ(events[0].key, "dp");

  m_shell->run("DELETE FROM devicepool WHERE pkid = 'dp';");
  ASSERT_TRUE(eventually([&] { return poolName("dp") == "<no row>"; }, 10s));

  EXPECT_TRUE(m_server->Shutdown());
  EXPECT_FALSE(m_server->clientRunning());
  EXPECT_FALSE(m_server->serverRunning());
  EXPECT_TRUE(m_server->Restart()) << "after shut-down: nothing to start";
  EXPECT_FALSE(m_server->clientRunning());
}

// A burst much larger than the raw queue: the listener waits for room, the change log keeps
// the rest, and every record is applied in commit order.
TEST_P(ChangeNotifyServerTest, BurstInOneTransactionArrivesWholeAndInOrder) {
  constexpr int kRows = 20000;
  constexpr size_t kCapacity = 64;
  startListener(kCapacity);
  ASSERT_TRUE(m_server->StartDbNotifyMonitorThread());
  const std::string series =
      m_shell->postgres()
          ? "SELECT 'r' || i, 'n' || i FROM generate_series(1, " + std::to_string(kRows) + ") AS i"
          : "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " +
                std::to_string(kRows) + ") SELECT 'r' || i, 'n' || i FROM s";
  m_shell->run("BEGIN; INSERT INTO location (pkid, name) " + series +
               ";"
               "UPDATE location SET name = 'second' WHERE pkid = 'r1';"
               "UPDATE location SET name = 'third' WHERE pkid = 'r1';"
               "DELETE FROM location WHERE pkid = 'r2'; COMMIT;");
  size_t largest = 0;
  const bool whole = eventually(
      [&] {
        largest = std::max(largest, m_server->pendingChanges());
        return qtftpdb_get_location_table().size() == kRows - 1;
      },
      180s);
  ASSERT_TRUE(whole) << qtftpdb_get_location_table().size();
  EXPECT_LE(largest, kCapacity);
  QTFTPDB_LOCATION row;
  ASSERT_TRUE(qtftpdb_get_location_row_given_location_pkid("r1", row));
  EXPECT_EQ(row.name_m, "third");
  EXPECT_FALSE(qtftpdb_get_location_row_given_location_pkid("r2", row));
  ASSERT_TRUE(qtftpdb_get_location_row_given_location_pkid("r" + std::to_string(kRows), row));
}

TEST_P(ChangeNotifyServerTest, KilledConnectionIsReportedAndTheListenerSubscribesAgain) {
  if (!m_shell->postgres()) {
    GTEST_SKIP() << "a server connection to kill exists on PostgreSQL only";
  }
  startListener();
  ASSERT_TRUE(m_server->StartDbNotifyMonitorThread());
  m_shell->run(
      "INSERT INTO location (pkid, name) VALUES ('a', 'before');"
      "INSERT INTO devicepool (pkid, name) VALUES ('q1', 'x'), ('q2', 'x');");
  ASSERT_TRUE(eventually([&] { return poolName("q2") == "x"; }));
  drain(*m_server);
  m_shell->run(
      "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
      "WHERE pid <> pg_backend_pid() AND datname = current_database();");
  m_shell->run(
      "INSERT INTO location (pkid, name) VALUES ('b', 'while away');"
      "UPDATE devicepool SET name = 'y' WHERE pkid = 'q2';"
      "UPDATE location SET name = 'second' WHERE pkid = 'a';"
      "UPDATE devicepool SET name = 'y' WHERE pkid = 'q1';"
      "UPDATE location SET name = 'third' WHERE pkid = 'a';");
  // The client notices at its next poll; a new one subscribes after the 5-second pause and goes
  // on where the old one stopped, with the changes committed meanwhile in their order.
  EXPECT_TRUE(eventually([&] { return qtftpdb_get_location_table().size() == 2; }, 30s));
  QTFTPDB_LOCATION row;
  EXPECT_TRUE(eventually(
      [&] {
        return qtftpdb_get_location_row_given_location_pkid("a", row) && row.name_m == "third";
      },
      10s));
  const auto events = drain(*m_server);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].key, "q2");
  EXPECT_EQ(events[1].key, "q1");
  EXPECT_TRUE(m_server->clientRunning()) << "stays set while the listener subscribes again";
  m_shell->run("INSERT INTO location (pkid, name) VALUES ('c', 'after');");
  EXPECT_TRUE(eventually([&] { return qtftpdb_get_location_table().size() == 3; }, 10s));
}

TEST_P(ChangeNotifyServerTest, MonitorEndsWithTheListenerAndRestartBringsBothBack) {
  startListener();
  ASSERT_TRUE(m_server->StartDbNotifyMonitorThread());
  ASSERT_TRUE(eventually([&] { return m_server->serverRunning(); }));
  // A second start while both run leaves them as they are.
  EXPECT_TRUE(m_server->StartDbNotifyListenerThread());
  EXPECT_TRUE(m_server->Restart());
  m_shell->run("INSERT INTO location (pkid, name) VALUES ('x', 'one');");
  EXPECT_TRUE(eventually([&] { return qtftpdb_get_location_table().size() == 1; }, 10s));
}

const std::string kBrokenRecord =
    "<msg><table>location</table><action>I</action><new><pkid>s3cret</pkid></new>";

// Each bad record carries the word "s3cret" where it can: the trace must never show it.
TEST_P(ChangeNotifyServerTest, BadRecordsAreRefusedCountedAndTracedOnceAndTheNextOneApplies) {
  // clang-format off
  expectEachRefusedAndTheNextApplied({
    {"empty record", "location", ""},
    {"broken XML", "location", kBrokenRecord},
    {"no table", "location",
     "<msg><action>I</action><new><pkid>a1</pkid><name>s3cret</name></new></msg>"},
    {"unknown action", "location",
     changeText("location", "X", {}, {{"pkid", "a2"}, {"name", "s3cret"}})},
    {"unknown action", "location",
     changeText("location", "i", {}, {{"pkid", "a3"}, {"name", "s3cret"}})},
    {"unknown table", "location",
     changeText("nowhere", "I", {}, {{"pkid", "a4"}, {"name", "s3cret"}})},
    {"key is not a plain identifier", "location",
     changeText("location", "I", {}, {{"pkid", "s3cret' OR 'x"}, {"name", "n"}})},
  });
  // clang-format on
}

// The subscription goes by the table column, the table applied by the text: records without a
// table column, or under another table's, are refused, good as their text may be.
TEST_P(ChangeNotifyServerTest, RecordsWhoseTableColumnDisagreesAreRefusedAndTheNextOneApplies) {
  // clang-format off
  expectEachRefusedAndTheNextApplied({
    {"empty record", "", ""},
    {"broken XML", "", kBrokenRecord},
    {"table column disagrees", "",
     changeText("location", "I", {}, {{"pkid", "a5"}, {"name", "s3cret"}})},
    {"table column disagrees", "devicepool",
     changeText("location", "I", {}, {{"pkid", "a6"}, {"name", "s3cret"}})},
  });
  // clang-format on
}

// A line of a phone updated with a forged key would become a second line 1 of that phone, and
// the phone's real line would no longer show. The forged records are refused; the real update
// after them is applied to the one line there is.
TEST_P(ChangeNotifyServerTest, ForgedKeyNeverBecomesAPhantomLineAndRealUpdatesGoOn) {
  startBoth();
  m_shell->run(
      "INSERT INTO devicenumplanmap (pkid, fkdevice, fknumplan, numplanindex, label) "
      "VALUES ('line-1', 'phone-1', 'np-1', 1, 'Real');");
  const auto label = [] {
    QTFTPDB_DEVICENUMPLANMAP row;
    return qtftpdb_get_devicenumplanmap_row_given_devicenumplanmap_pkid("line-1", row) ? row.label_m
                                                                                       : "<no row>";
  };
  ASSERT_TRUE(eventually([&] { return label() == "Real"; }, 10s));
  const unsigned long before = refused();
  const Columns real = {{"pkid", "line-1"},
                        {"fkdevice", "phone-1"},
                        {"fknumplan", "np-1"},
                        {"numplanindex", "1"},
                        {"label", "Real"}};
  const char* forged[] = {"x' OR '1'='1", "x; DELETE FROM device", "line 1"};
  for (const char* key : forged) {
    Columns phantom = real;
    phantom[0].second = key;
    phantom[4].second = "Phantom";
    writeToChangeLog("devicenumplanmap", changeText("devicenumplanmap", "U", real, phantom));
  }
  m_shell->run("UPDATE devicenumplanmap SET label = 'Real again' WHERE pkid = 'line-1';");
  ASSERT_TRUE(eventually([&] { return label() == "Real again"; }, 10s));
  EXPECT_EQ(qtftpdb_get_devicenumplanmap_table().size(), 1);
  EXPECT_EQ(refused(), before + std::size(forged));
  EXPECT_EQ(m_trace.count("Change record refused: key is not a plain identifier"),
            std::size(forged));
}

TEST_P(ChangeNotifyServerTest, FloodOfBadRecordsIsCountedWhileItsTraceStaysBounded) {
  constexpr int kFlood = 1000;
  startBoth();
  const unsigned long before = refused();
  const std::string series =
      m_shell->postgres()
          ? "SELECT 'location', '<msg>' || i FROM generate_series(1, " + std::to_string(kFlood) +
                ") AS i"
          : "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " +
                std::to_string(kFlood) + ") SELECT 'location', '<msg>' || i FROM s";
  m_shell->run("INSERT INTO qtftp_changelog (tablename, record) " + series + ";");
  m_shell->run("INSERT INTO location (pkid, name) VALUES ('after', 'n');");
  ASSERT_TRUE(eventually([&] { return locationName("after") == "n"; }, 30s));
  EXPECT_EQ(refused(), before + kFlood);
  // One window's lines, or two and the sum between them if the flood spans a window's end.
  const size_t lines = m_trace.count("Change record refused: ");
  EXPECT_GE(lines, static_cast<size_t>(ChangeRecordRefusals::kTracedPerWindow));
  EXPECT_LE(lines, static_cast<size_t>(2 * ChangeRecordRefusals::kTracedPerWindow + 1));
}

// A monitor that has ended (here: started before any subscription, as it ends whenever the
// listener has ended) leaves the listener queuing; the restart the configuration thread makes
// starts it again, and it applies what was committed meanwhile in commit order, with its events.
TEST_P(ChangeNotifyServerTest, RestartBringsAnEndedMonitorBackAndChangesArriveInOrder) {
  m_server = std::make_unique<CQtftpChangeNotifyServer>();
  m_server->setHost(std::make_unique<RecordingHost>(m_seen));
  ASSERT_TRUE(m_server->StartDbNotifyMonitorThread());
  ASSERT_TRUE(eventually([&] { return m_seen.caBuilds == 1 && !m_server->serverRunning(); }))
      << "the monitor starts, finds no subscription and ends";
  ASSERT_TRUE(m_server->StartDbNotifyListenerThread());
  ASSERT_TRUE(eventually([&] { return m_server->clientRunning(); }));

  m_shell->run(
      "INSERT INTO devicepool (pkid, name) VALUES ('p1', 'a');"
      "INSERT INTO devicepool (pkid, name) VALUES ('p2', 'a');"
      "INSERT INTO devicepool (pkid, name) VALUES ('p3', 'a');"
      "UPDATE devicepool SET name = 'b' WHERE pkid = 'p2';"
      "UPDATE devicepool SET name = 'b' WHERE pkid = 'p1';"
      "UPDATE devicepool SET name = 'b' WHERE pkid = 'p3';"
      "INSERT INTO location (pkid, name) VALUES ('l', 'one');"
      "UPDATE location SET name = 'two' WHERE pkid = 'l';"
      "UPDATE location SET name = 'three' WHERE pkid = 'l';");
  ASSERT_TRUE(eventually([&] { return m_server->pendingChanges() == 9; }));
  EXPECT_FALSE(m_server->serverRunning());
  EXPECT_EQ(poolName("p1"), "<no row>") << "nothing applies the queued changes";

  EXPECT_TRUE(m_server->Restart());
  QTFTPDB_LOCATION row;
  ASSERT_TRUE(eventually(
      [&] {
        return qtftpdb_get_location_row_given_location_pkid("l", row) && row.name_m == "three";
      },
      10s));
  EXPECT_TRUE(m_server->serverRunning());
  EXPECT_EQ(m_seen.caBuilds, 2) << "the new monitor builds caconfig.json again";
  EXPECT_EQ(poolName("p3"), "b");
  const auto events = drain(*m_server);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].key, "p2");
  EXPECT_EQ(events[1].key, "p1");
  EXPECT_EQ(events[2].key, "p3");
  for (const auto& e : events) {
    EXPECT_EQ(e.type, CN_GROUP);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, ChangeNotifyServerTest,
                         testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

}  // namespace
}  // namespace qtftp::test
