// The change-notification client over the change log that the generated triggers fill, on an
// SQLite file and on PostgreSQL: rows written by the database's own program (another process)
// reach the subscriber in commit order with their table column (an empty one too), reading
// starts where the first subscription stood, a late commit of a lower seq is not skipped, Stop
// ends a wait and a lost server is reported.
#include "platform/notify/CDBNotifyClient.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <numeric>
#include <regex>

#include "db/BackendTest.h"
#include "imdb/SqlShell.h"
#include "platform/dbl/Connector.h"

namespace qtftp::test {
namespace {

constexpr long kWaitMs = 10000;  // bound of every wait for a record that must come

class CDBNotifyClientTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (postgres()) {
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

  bool postgres() const { return GetParam() == Backend::PostgreSQL; }

  // A client of `name` subscribed to `tables`.
  static std::unique_ptr<CDBNotifyClient> subscribed(const std::string& name,
                                                     std::initializer_list<const char*> tables) {
    auto client = std::make_unique<CDBNotifyClient>(name);
    for (const char* table : tables) {
      EXPECT_TRUE(client->Subscribe(table));
    }
    EXPECT_TRUE(client->isRunning());
    return client;
  }

  // The key in the record's first pkid element.
  static std::string keyOf(const std::string& record) {
    std::smatch match;
    return std::regex_search(record, match, std::regex("<pkid>([^<]*)</pkid>")) ? match[1].str()
                                                                                : "";
  }

  // The keys of the next `count` records the client hands out.
  static std::vector<std::string> nextKeys(CDBNotifyClient& client, size_t count) {
    std::vector<std::string> keys;
    while (keys.size() < count) {
      const std::string record = client.GetBlocked(kWaitMs);
      if (record.empty()) {
        break;
      }
      keys.push_back(keyOf(record));
    }
    return keys;
  }

  TempRoot m_root;
  std::unique_ptr<PostgresCluster> m_cluster;
  std::unique_ptr<SqlShell> m_shell;
};

TEST_P(CDBNotifyClientTest, RecordsOfSubscribedTablesArriveExactlyAndInOrder) {
  auto client = subscribed("qtftpdb", {"LOCATION", "processnode"});
  m_shell->run(
      "INSERT INTO location (pkid, name) VALUES ('l1', 'One');"
      "INSERT INTO devicepool (pkid, name) VALUES ('d1', 'not subscribed');"
      "UPDATE location SET name = 'Two' WHERE pkid = 'l1';"
      "INSERT INTO processnode (pkid, name) VALUES ('n1', 'Node');"
      "DELETE FROM location WHERE pkid = 'l1';");
  std::vector<std::string> expected = m_shell->records();
  ASSERT_EQ(expected.size(), 5u);
  expected.erase(expected.begin() + 1);  // the devicepool record
  for (const std::string& record : expected) {
    EXPECT_EQ(client->GetBlocked(kWaitMs), record);
  }
  EXPECT_EQ(client->GetBlocked(300), "") << "nothing more";
  EXPECT_TRUE(client->isRunning());
}

// Rows written into the change log past the triggers, as any database user could: each comes
// with its table column as written; one of a table not subscribed is passed over, one with an
// empty column is not, whatever its text.
TEST_P(CDBNotifyClientTest, RecordsComeWithTheirTableColumnAndAnEmptyOneIsNotPassedOver) {
  struct Case {
    const char* table;
    const char* text;
    bool handedOut;
  };
  const Case cases[] = {
      {"location", "<m>subscribed</m>", true},
      {"", "<m>no table column</m>", true},
      {"devicepool", "<m>not subscribed</m>", false},
      {"Location", "<m>letter case</m>", true},
      {"", "<m><broken", true},
  };
  auto client = subscribed("qtftpdb", {"location"});
  std::string sql;
  for (const Case& c : cases) {
    sql += std::string("INSERT INTO qtftp_changelog (tablename, record) VALUES ('") + c.table +
           "', '" + c.text + "');";
  }
  m_shell->run(sql);
  for (const Case& c : cases) {
    if (c.handedOut) {
      SCOPED_TRACE(c.text);
      std::string table = "stale";
      EXPECT_EQ(client->GetBlocked(kWaitMs, table), c.text);
      EXPECT_EQ(table, c.table);
    }
  }
  std::string table = "stale";
  EXPECT_EQ(client->GetBlocked(300, table), "") << "nothing more";
  EXPECT_EQ(table, "");
}

TEST_P(CDBNotifyClientTest, ReadingStartsAtTheFirstSubscriptionAndResumesAfterANewClient) {
  m_shell->run("INSERT INTO location (pkid, name) VALUES ('before', 'x');");
  auto client = subscribed("qtftpdb", {"location"});
  m_shell->run("INSERT INTO location (pkid, name) VALUES ('after', 'x');");
  EXPECT_EQ(nextKeys(*client, 1), std::vector<std::string>{"after"});

  // The listener drops a lost client and subscribes a new one: nothing written in between
  // is lost, nothing handed out comes again.
  client.reset();
  m_shell->run("INSERT INTO location (pkid, name) VALUES ('between', 'x');");
  client = subscribed("qtftpdb", {"location"});
  auto stranger = subscribed("other", {"location"});
  m_shell->run("INSERT INTO location (pkid, name) VALUES ('last', 'x');");
  EXPECT_EQ(nextKeys(*client, 2), (std::vector<std::string>{"between", "last"}));
  EXPECT_EQ(nextKeys(*stranger, 1), std::vector<std::string>{"last"});
}

// Writers in several processes at once; each transaction first writes another table (so that
// on PostgreSQL it holds an early transaction id) and then the one shared row. Every change of
// that row arrives, in the order in which the row went through them.
TEST_P(CDBNotifyClientTest, ConcurrentWritersKeepTheHistoryOfARowInOrder) {
  constexpr int kWriters = 4;
  constexpr int kRounds = 10;
  m_shell->run("INSERT INTO location (pkid, name, id) VALUES ('r', 'shared', 0);");
  auto client = subscribed("qtftpdb", {"location"});
  const std::string begin = postgres() ? "BEGIN;" : "BEGIN IMMEDIATE;";
  const std::string pause = postgres() ? "SELECT pg_sleep(random() * 0.02);" : "";
  std::vector<std::future<std::string>> writers;
  for (int w = 0; w < kWriters; ++w) {
    std::string sql;
    for (int r = 0; r < kRounds; ++r) {
      const std::string key = "'w" + std::to_string(w) + "r" + std::to_string(r) + "'";
      sql += begin + "INSERT INTO processnode (pkid, name) VALUES (" + key + ", 'x');" + pause +
             "UPDATE location SET id = id + 1 WHERE pkid = 'r';" + pause + "COMMIT;\n";
    }
    writers.push_back(std::async(std::launch::async, [this, sql, w] {
      return m_shell->run(sql, "writer" + std::to_string(w) + ".sql");
    }));
  }
  std::vector<int> seen;  // read while the writers run
  const std::regex newId("<new>.*<id>(-?[0-9]+)</id>");
  for (int i = 0; i < kWriters * kRounds; ++i) {
    const std::string record = client->GetBlocked(kWaitMs);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(record, match, newId)) << "record " << i << ": " << record;
    seen.push_back(std::stoi(match[1].str()));
  }
  for (auto& writer : writers) {
    writer.get();
  }
  std::vector<int> expected(kWriters * kRounds);
  std::iota(expected.begin(), expected.end(), 1);
  EXPECT_EQ(seen, expected);
}

// More records than one read of the log takes (500), written in one transaction.
TEST_P(CDBNotifyClientTest, LongBacklogArrivesWholeAndInOrder) {
  constexpr int kRows = 1234;
  auto client = subscribed("qtftpdb", {"processnode"});
  const std::string rows =
      postgres() ? "SELECT x FROM generate_series(1, " + std::to_string(kRows) + ") AS x"
                 : "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                   "FROM n WHERE x < " +
                       std::to_string(kRows) + ") SELECT x FROM n";
  m_shell->run("INSERT INTO processnode (pkid, name, nodeid) SELECT 'p' || x, 'n', x FROM (" +
               rows + ") AS r;");
  std::vector<std::string> keys = nextKeys(*client, kRows);
  ASSERT_EQ(keys.size(), static_cast<size_t>(kRows));
  for (int i = 0; i < kRows; ++i) {
    ASSERT_EQ(keys[i], "p" + std::to_string(i + 1));
  }
  EXPECT_EQ(client->GetBlocked(300), "");
}

TEST_P(CDBNotifyClientTest, StopFromAnotherThreadEndsTheWait) {
  auto client = subscribed("qtftpdb", {"location"});
  auto waiting = std::async(std::launch::async, [&] { return client->GetBlocked(0); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  client->Stop();
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(waiting.get(), "");
  EXPECT_FALSE(client->isRunning());
  EXPECT_EQ(client->GetBlocked(0), "");
}

// T1 draws the lower seq, T2 the higher one and commits first: T2's record waits for T1's, and
// both come, lower seq first.
TEST_P(CDBNotifyClientTest, LateCommitOfALowerSeqIsHandedOutNotSkipped) {
  if (!postgres()) {
    GTEST_SKIP() << "SQLite serialises writers: seq order is commit order";
  }
  auto client = subscribed("qtftpdb", {"location"});
  dbl::Connector first(m_shell->dsn(), dbl::ROLLBACK_UNCOMMITTED_TRANSACTION);
  dbl::Connector second(m_shell->dsn(), dbl::ROLLBACK_UNCOMMITTED_TRANSACTION);
  first.beginTransaction();
  first.execute("INSERT INTO location (pkid, name) VALUES ('early', 'x')");
  second.beginTransaction();
  second.execute("INSERT INTO location (pkid, name) VALUES ('late', 'x')");
  second.commit();
  EXPECT_EQ(client->GetBlocked(500), "") << "held back while the lower seq may still commit";
  first.commit();
  EXPECT_EQ(nextKeys(*client, 2), (std::vector<std::string>{"early", "late"}));
}

// A transaction running at the first subscription commits after it: the table load may not
// have seen its row, so its record counts although its seq lies before the start.
TEST_P(CDBNotifyClientTest, TransactionRunningAtTheFirstSubscriptionCountsWhenItCommits) {
  if (!postgres()) {
    GTEST_SKIP() << "SQLite serialises writers: no transaction spans the subscription";
  }
  m_shell->run("INSERT INTO location (pkid, name) VALUES ('committed', 'x');");
  dbl::Connector writer(m_shell->dsn(), dbl::ROLLBACK_UNCOMMITTED_TRANSACTION);
  writer.beginTransaction();
  writer.execute("INSERT INTO location (pkid, name) VALUES ('running', 'x')");
  auto client = subscribed("qtftpdb", {"location"});
  m_shell->run("INSERT INTO location (pkid, name) VALUES ('after', 'x');");
  writer.commit();
  EXPECT_EQ(nextKeys(*client, 2), (std::vector<std::string>{"running", "after"}));
  EXPECT_EQ(client->GetBlocked(300), "");
}

TEST_P(CDBNotifyClientTest, LostServerIsReportedByIsRunning) {
  if (!postgres()) {
    GTEST_SKIP() << "an SQLite file has no connection to lose";
  }
  auto client = subscribed("qtftpdb", {"location"});
  EXPECT_EQ(client->GetBlocked(200), "");
  ASSERT_TRUE(m_cluster->stop());
  EXPECT_EQ(client->GetBlocked(kWaitMs), "");
  EXPECT_FALSE(client->isRunning());
  CDBNotifyClient next("qtftpdb");
  EXPECT_FALSE(next.Subscribe("location"));
  EXPECT_FALSE(next.isRunning()) << "a client that cannot connect is not running";
}

// Each reader records where it stands; the log keeps what the slowest reader has not read.
TEST_P(CDBNotifyClientTest, RecordsReadByEveryReaderArePrunedAndTheSlowestHoldsTheRest) {
  auto fast = subscribed("qtftpdb", {"location"});
  auto slow = subscribed("other", {"location"});
  EXPECT_EQ(fast->GetBlocked(200), "");
  EXPECT_EQ(slow->GetBlocked(200), "");
  m_shell->run(
      "INSERT INTO location (pkid, name) VALUES ('a', 'x');"
      "INSERT INTO location (pkid, name) VALUES ('b', 'x');"
      "INSERT INTO location (pkid, name) VALUES ('c', 'x');");
  ASSERT_EQ(nextKeys(*fast, 3), (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_EQ(nextKeys(*slow, 1), std::vector<std::string>{"a"});
  EXPECT_TRUE(fast->Prune());
  EXPECT_TRUE(slow->Prune());
  std::vector<std::string> left;
  for (const std::string& record : m_shell->records()) {
    left.push_back(keyOf(record));
  }
  EXPECT_EQ(left, (std::vector<std::string>{"b", "c"})) << "the slow reader has not read them";
  ASSERT_EQ(nextKeys(*slow, 2), (std::vector<std::string>{"b", "c"}));
  EXPECT_TRUE(slow->Prune());
  EXPECT_TRUE(m_shell->records().empty());
  // A reader not seen for a day no longer holds records back.
  m_shell->run(
      "UPDATE qtftp_changelog_reader SET seen = 0 WHERE reader LIKE 'other@%';"
      "INSERT INTO location (pkid, name) VALUES ('d', 'x');");
  ASSERT_EQ(nextKeys(*fast, 1), std::vector<std::string>{"d"});
  EXPECT_TRUE(fast->Prune());
  EXPECT_TRUE(m_shell->records().empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, CDBNotifyClientTest,
                         testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

}  // namespace
}  // namespace qtftp::test
