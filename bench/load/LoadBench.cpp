// The start-up load of a generated cluster of N devices (tools/clustergen; default 10,000 and
// 50,000, about a million rows for the larger) from an SQLite file and from a throwaway
// PostgreSQL cluster. The peer is a bare "SELECT *" of the same tables, in the same order,
// through the same ODBC driver and connection settings, every column fetched as text. Prints
// "name ours peer ratio" lines: load seconds against the bare read (the medians of three
// rounds), rows per second, and the resident memory the loaded tables add against the
// database's size on disk.
//
//   load_bench [N ...]
//
// Each size runs in a child process of its own, so that the tables of one run never count for
// the next. Needs python3, sqlite3 and the PostgreSQL server programs, as the tests do.
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "db/BackendTest.h"
#include "generated/loader/TableReaders.h"
#include "platform/dbl/Connector.h"
#include "platform/odbc/ResultSet.h"
#include "service/IMDBLoad.h"
#include "support/PostgresCluster.h"
#include "support/TempRoot.h"

namespace {

using Clock = std::chrono::steady_clock;

long residentBytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// The bare read: every table of the load order, every row, every column as text; the rows.
long bareRead(const std::string& dsn) {
  long rows = 0;
  dbl::Connector connector(dsn, dbl::ROLLBACK_UNCOMMITTED_TRANSACTION);
  for (const QTFTPDB_LoadStep& step : QTFTPDB_dBLoad::loadOrder()) {
    dbl::XResultSetPtr rs = connector.executeQuery(std::string("SELECT * FROM ") + step.name);
    const int columns = rs ? rs->getColumnCount() : 0;
    while (rs && rs->next()) {
      for (int c = 1; c <= columns; ++c) {
        (void)rs->getString(c);
      }
      ++rows;
    }
  }
  return rows;
}

constexpr int kRounds = 3;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct LoadRound {
  double seconds = 0;
  double userSeconds = 0;
  double systemSeconds = 0;
  long addedBytes = 0;
};

double cpuSeconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// The load of every table in a child process, which reports its time and the resident memory
// the tables added through a pipe.
std::optional<LoadRound> loadInAChild() {
  int fds[2];
  if (::pipe(fds) != 0) {
    return std::nullopt;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    const long before = residentBytes();
    rusage cpuBefore{};
    ::getrusage(RUSAGE_SELF, &cpuBefore);
    const auto start = Clock::now();
    IMDBLoader().loadAll();
    const double seconds = secondsSince(start);
    rusage cpuAfter{};
    ::getrusage(RUSAGE_SELF, &cpuAfter);
    const LoadRound round{seconds, cpuSeconds(cpuAfter.ru_utime) - cpuSeconds(cpuBefore.ru_utime),
                          cpuSeconds(cpuAfter.ru_stime) - cpuSeconds(cpuBefore.ru_stime),
                          residentBytes() - before};
    const bool written = ::write(fds[1], &round, sizeof round) == sizeof round;
    ::_exit(written ? 0 : 1);  // the parent's cluster and folders are not this process's
  }
  ::close(fds[1]);
  LoadRound round;
  const bool read = child > 0 && ::read(fds[0], &round, sizeof round) == sizeof round;
  ::close(fds[0]);
  int status = 0;
  if (child > 0) {
    ::waitpid(child, &status, 0);
  }
  if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return round;
}

void report(const char* name, double ours, double peer) {
  std::printf("%-40s %14.3f %14.3f %8.2f\n", name, ours, peer, peer != 0 ? ours / peer : 0.0);
}

// One size on one database, in this (child) process.
int measure(int devices, bool postgres) {
  // No lock hooks of its own: the load installs the service's lock, whose cost is the load's.
  qtftp::test::TempRoot root;
  std::unique_ptr<qtftp::test::PostgresCluster> cluster;
  const auto folder = root.makeDir("/tmp/bench");
  const std::string script = (folder / "cluster.sql").string();
  std::string dsn;
  double diskBytes = 0;
  const std::string generate = "python3 " QTFTP_SOURCE_DIR
                               "/tools/clustergen/clustergen.py --devices " +
                               std::to_string(devices) + " --seed 11 --dialect " +
                               (postgres ? "postgresql" : "sqlite") + " --out " + script;
  if (!run(generate)) {
    std::fprintf(stderr, "the generator failed\n");
    return 1;
  }
  if (postgres) {
    cluster = std::make_unique<qtftp::test::PostgresCluster>();
    if (!cluster->started()) {
      std::fprintf(stderr, "PostgreSQL: %s\n", cluster->error().c_str());
      return 1;
    }
    dsn = cluster->connectionString();
    std::smatch socket;
    std::regex_search(dsn, socket, std::regex("Servername=([^;]*)"));
    const std::string psql = "psql -X -q -v ON_ERROR_STOP=1 -h " + socket[1].str() + " -p " +
                             std::to_string(qtftp::test::PostgresCluster::kPort) + " -U " +
                             qtftp::test::PostgresCluster::kUser + " -d " +
                             qtftp::test::PostgresCluster::kDatabase;
    if (!run(psql + " -f " QTFTP_IMDB_GENERATED_DIR "/schema_postgresql.sql > /dev/null") ||
        !run(psql + " -f " + script + " > /dev/null")) {
      std::fprintf(stderr, "psql failed\n");
      return 1;
    }
    const std::string sizeFile = (folder / "size").string();
    run(psql + " -A -t -c 'SELECT pg_database_size(current_database())' > " + sizeFile);
    std::ifstream(sizeFile) >> diskBytes;
  } else {
    const std::string db = (folder / "config.db").string();
    if (!run("cat " QTFTP_IMDB_GENERATED_DIR "/schema_sqlite.sql " + script + " | sqlite3 " + db +
             " > /dev/null")) {
      std::fprintf(stderr, "sqlite3 failed\n");
      return 1;
    }
    dsn = "Driver=SQLite3;Database=" + db + ";Timeout=10000;";
    diskBytes = static_cast<double>(std::filesystem::file_size(db));
  }
  qtftp::test::setDsn(dbl::kDsnKey, dsn);

  // Three rounds, each the bare read then the load in a process of its own (a load fills
  // tables that only a new process has empty); the medians are reported, since one round of
  // either can be off by a fifth on a machine that does anything else.
  long rows = 0;
  std::vector<double> bares;
  std::vector<LoadRound> loads;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = Clock::now();
    rows = bareRead(dsn);
    bares.push_back(secondsSince(start));
    const std::optional<LoadRound> load = loadInAChild();
    if (!load) {
      std::fprintf(stderr, "the load failed\n");
      return 1;
    }
    loads.push_back(*load);
  }
  std::vector<double> loadSeconds;
  std::vector<double> residents;
  for (const LoadRound& load : loads) {
    loadSeconds.push_back(load.seconds);
    residents.push_back(static_cast<double>(load.addedBytes));
  }
  const double bare = median(bares);
  const double load = median(loadSeconds);
  const double added = median(residents);

  const std::string tag =
      std::string(postgres ? "postgresql" : "sqlite") + " N=" + std::to_string(devices);
  std::printf("# %s: %ld rows, database %.1f MB on disk\n", tag.c_str(), rows, diskBytes / 1e6);
  report((tag + " load seconds / bare read").c_str(), load, bare);
  report((tag + " rows per second (load / bare)").c_str(), rows / load, rows / bare);
  std::printf("# %s rounds: load", tag.c_str());
  for (const LoadRound& round : loads) {
    std::printf(" %.3f (user %.3f, system %.3f)", round.seconds, round.userSeconds,
                round.systemSeconds);
  }
  std::printf(" s, bare read");
  for (double seconds : bares) {
    std::printf(" %.3f", seconds);
  }
  std::printf(" s\n");
  report((tag + " resident bytes / disk bytes").c_str(), added, diskBytes);
  report((tag + " resident bytes per row").c_str(), added / rows, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) {
    sizes.push_back(std::atoi(argv[i]));
  }
  if (sizes.empty()) {
    sizes = {10000, 50000};
  }
  std::printf("# load_bench: aim load <= 2x bare read, resident <= 3x the SQLite file\n");
  std::printf("%-40s %14s %14s %8s\n", "name", "ours", "peer", "ratio");
  std::fflush(stdout);
  int failures = 0;
  for (int devices : sizes) {
    for (bool postgres : {false, true}) {
      const pid_t child = ::fork();
      if (child == 0) {
        const int code = measure(devices, postgres);
        std::fflush(stdout);
        ::_exit(code);
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      failures += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      std::fflush(stdout);
    }
  }
  return failures == 0 ? 0 : 1;
}
