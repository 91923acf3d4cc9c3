// Change notification measured from commit to in-memory table, through the real path: the
// generated triggers, the change-log client, the listener and monitor threads and the entry.
// Workloads per backend (an SQLite file; a throwaway PostgreSQL cluster when one can be started):
//   steady: one-row commits at a target of 1,000 per second for a few seconds; the delay from
//           each commit's return to its record's application (p50, p99, max) and the rate reached;
//   burst:  50,000 rows inserted in one transaction; records applied per second after the commit
//           and the delay until the last one.
// Aim: p99 under 250 ms at 1,000 commits per second; at least 20,000 records per second in a
// burst. Argument: seconds of steady load (default 5). Runs as root (PostgreSQL needs it).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HostLock.h"
#include "SqlShell.h"
#include "db/BackendTest.h"
#include "generated/imdb/location.h"
#include "notify/CQtftpChangeNotifyServer.h"
#include "notify/QTFTPDB_CNFEntry.h"
#include "platform/dbl/Connector.h"
#include "support/TempRoot.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What the bench's callback saw: the time each record of the bench table was applied, by the
// row name the writer gave it.
struct Applied {
  std::mutex lock;
  std::map<std::string, Clock::time_point> at;  // guarded by lock
  std::atomic<long> count{0};
};
Applied applied;

void onApplied(QTFTPDB_XMLString& record, void*) {
  std::string name;
  record.getNewStr("name", name);
  const auto now = Clock::now();
  {
    std::scoped_lock lock(applied.lock);
    applied.at.emplace(name, now);
  }
  ++applied.count;
}

bool waitFor(long count, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  while (applied.count < count) {
    if (Clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Server {
  CQtftpChangeNotifyServer server;
  bool start() {
    if (!server.StartDbNotifyListenerThread()) {
      return false;
    }
    for (int i = 0; i < 1000 && !server.clientRunning(); ++i) {
      std::this_thread::sleep_for(10ms);
    }
    if (!server.StartDbNotifyMonitorThread()) {
      return false;
    }
    for (int i = 0; i < 1000 && !server.serverRunning(); ++i) {
      std::this_thread::sleep_for(10ms);
    }
    // The bench's own callback for its table, in place of the event mapping.
    return qtftpdb_cnfentry_register_cnf_cbfunc(qtftpdb_location_index, &onApplied);
  }
  ~Server() { server.Shutdown(); }
};

void steady(const std::string& backend, const std::string& dsn, int seconds) {
  dbl::Connector writer(dsn, dbl::ROLLBACK_UNCOMMITTED_TRANSACTION);
  writer.execute("INSERT INTO location (pkid, name) VALUES ('steady', 's0')");
  waitFor(applied.count + 1, 30s);
  const long before = applied.count;
  std::map<std::string, Clock::time_point> committed;
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  int n = 0;
  for (auto next = start; Clock::now() < end; next += 1ms) {
    std::this_thread::sleep_until(next);
    const std::string name = "s" + std::to_string(++n);
    writer.execute("UPDATE location SET name = '" + name + "' WHERE pkid = 'steady'");
    committed.emplace(name, Clock::now());
  }
  const double rate = n / std::chrono::duration<double>(Clock::now() - start).count();
  const bool all = waitFor(before + n, 60s);
  std::vector<double> delays;
  {
    std::scoped_lock lock(applied.lock);
    for (const auto& [name, at] : committed) {
      const auto found = applied.at.find(name);
      if (found != applied.at.end()) {
        delays.push_back(ms(found->second - at));
      }
    }
  }
  std::sort(delays.begin(), delays.end());
  const auto pct = [&](double p) {
    return delays.empty() ? 0.0 : delays[std::min(delays.size() - 1, size_t(p * delays.size()))];
  };
  std::printf(
      "%-10s steady     commits/s %8.0f  applied %6zu/%-6d  p50 %7.1f ms  p99 %7.1f ms  "
      "max %7.1f ms%s\n",
      backend.c_str(), rate, delays.size(), n, pct(0.50), pct(0.99),
      delays.empty() ? 0.0 : delays.back(), all ? "" : "  (incomplete)");
}

void burst(const std::string& backend, const std::string& dsn, bool postgres) {
  constexpr int kRows = 50000;
  dbl::Connector writer(dsn, dbl::ROLLBACK_UNCOMMITTED_TRANSACTION);
  const long before = applied.count;
  const std::string series =
      postgres ? "SELECT 'b' || i, 'b' || i FROM generate_series(1, 50000) AS i"
               : "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 50000) "
                 "SELECT 'b' || i, 'b' || i FROM s";
  writer.beginTransaction();
  writer.execute("INSERT INTO location (pkid, name) " + series);
  writer.commit();
  const auto committed = Clock::now();
  const bool all = waitFor(before + kRows, 300s);
  const auto last = Clock::now();
  const double seconds = std::chrono::duration<double>(last - committed).count();
  std::printf("%-10s burst      records %d  applied/s %8.0f  last after %8.1f ms%s\n",
              backend.c_str(), kRows, (applied.count - before) / seconds, ms(last - committed),
              all ? "" : "  (incomplete)");
}

void run(const std::string& backend, qtftp::test::SqlShell& shell, int seconds) {
  {
    std::scoped_lock lock(applied.lock);
    applied.at.clear();
  }
  qtftp::test::setDsn(dbl::kDsnKey, shell.dsn());
  Server server;
  if (!server.start()) {
    std::printf("%-10s could not start the change-notification server\n", backend.c_str());
    return;
  }
  steady(backend, shell.dsn(), seconds);
  burst(backend, shell.dsn(), shell.postgres());
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  qtftp::test::HostLock::install();
  std::printf(
      "notify_bench: steady target 1000 commits/s for %d s, burst 50000 rows in one "
      "transaction\n",
      seconds);
  {
    qtftp::test::TempRoot root;
    qtftp::test::SqlShell shell(root.path(), QTFTP_IMDB_GENERATED_DIR "/schema_sqlite.sql");
    run("sqlite", shell, seconds);
  }
  qtftp::test::PostgresCluster cluster;
  if (!cluster.started()) {
    std::printf("postgresql not measured: %s\n", cluster.error().c_str());
    return 0;
  }
  qtftp::test::TempRoot root;
  qtftp::test::SqlShell shell(cluster, root.path(),
                              QTFTP_IMDB_GENERATED_DIR "/schema_postgresql.sql");
  run("postgresql", shell, seconds);
  return 0;
}
