// Runs qtftpd for real in an end-to-end test: a private network namespace with its own host
// name, hosts file and address (10.9.0.1), a private QTFTP_ROOT with the platform's files and
// program stand-ins, an SQLite database (or, by option, a throwaway PostgreSQL cluster) made from
// the generated schema and the seeds in data/, the port-preference stand-in, and the daemon as a
// child process. Waits are bounded; the daemon's output and trace files are collected as text.
// A test still running after 100 s prints what the harness was doing, the processes and the
// daemon's last lines (HangReport), which ctest shows when it ends the test at its time limit.
// One harness per test process.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/HangReport.h"
#include "support/PostgresCluster.h"
#include "support/PrivateNetwork.h"
#include "support/TempRoot.h"

namespace qtftp::test {

struct DaemonOptions {
  PrivateNetworkOptions network;  // host name "tftp-node1", address 10.9.0.1
  bool seeds = true;              // load data/*.sql after the generated schema
  // Runtime trace written line by line, so that waits on trace lines see them at once.
  bool flushTrace = true;
  std::vector<std::string> sql;  // run after the seeds
  bool postgres = false;         // the database is a throwaway PostgreSQL cluster, not SQLite
  // false: a second daemon of the test, started in namespaces of its own by its launcher; the
  // test process stays where the first harness put it. `network` then only names the host.
  bool enterNetwork = true;
};

class DaemonHarness {
 public:
  DaemonHarness() = default;
  // Stops what runs, then removes the counter store's shared memory. The report goes last: a
  // process that does not end is what it would show.
  ~DaemonHarness() {
    doing("stopping the daemon and the stand-ins at the end of the test");
    m_daemon.reset();
    m_ipprefsd.reset();
    m_postgres.reset();
    if (m_root != nullptr) {
      removeCounterStore(m_root->path());
    }
    m_report.reset();
  }
  DaemonHarness(const DaemonHarness&) = delete;
  DaemonHarness& operator=(const DaemonHarness&) = delete;

  // Sets everything up but the daemon; "" on success, else what failed (skip or fail with it).
  std::string prepare(const DaemonOptions& options = {}) {
    m_options = options;
    if (options.enterNetwork) {
      if (std::string failed = PrivateNetwork::enter(options.network); !failed.empty()) {
        return failed;
      }
    }
    m_root = std::make_unique<TempRoot>();
    m_report =
        std::make_unique<HangReport>(std::chrono::seconds(100), [this] { return hangDetails(); });
    doing("installing the platform files and the database");
    installPlatformFiles();
    if (options.postgres) {
      m_postgres = std::make_unique<PostgresCluster>();
      if (!m_postgres->started()) {
        return "PostgreSQL: " + m_postgres->error();
      }
      // The service account reaches the server's socket in the cluster's folder.
      std::filesystem::permissions(socketFolder(), std::filesystem::perms::owner_all |
                                                       std::filesystem::perms::group_exec |
                                                       std::filesystem::perms::others_exec);
    }
    writeDataSources();
    if (std::string failed = makeDatabase(); !failed.empty()) {
      return failed;
    }
    if (std::system(("chown -R qtftp:qtftp " + root().string()).c_str()) != 0) {
      return "cannot give the root to the service account";
    }
    ::chmod(root().c_str(), 0755);
    doing("starting the port-preference stand-in");
    m_ipprefsd = std::make_unique<ChildProcess>(
        std::vector<std::string>{sourceDir() + "/tools/ipprefsd", "--log",
                                 (root() / "tmp/ipprefsd.log").string()},
        (root() / "tmp/ipprefsd.out").string());
    const auto socket = root() / "tmp/ipprefs.socket";
    // A Python program: on a loaded machine its start alone may take several seconds.
    if (!waitUntil([&] { return std::filesystem::exists(socket); }, std::chrono::seconds(30))) {
      return "the port-preference stand-in did not start";
    }
    doing("prepared");
    return "";
  }

  // Starts the daemon (after `launcher`, e.g. setpriv and its options, when given); its standard
  // output and error go to <root>/tmp/qtftpd.out.
  bool start(std::vector<std::string> launcher = {}) {
    launcher.push_back(binaryDir() + "/src/daemon/qtftpd");
    m_daemon = std::make_unique<ChildProcess>(std::move(launcher), outputPath().string());
    doing("started the daemon, pid " + std::to_string(m_daemon->pid()));
    return m_daemon->started();
  }

  pid_t pid() const { return m_daemon ? m_daemon->pid() : -1; }
  const std::filesystem::path& root() const { return m_root->path(); }
  std::filesystem::path outputPath() const { return root() / "tmp/qtftpd.out"; }

  // The daemon's output and every trace file, as one text.
  std::string collect() const {
    std::string all = readAll(outputPath());
    const auto traces = root() / "var/log/active/vx/trace/qtftp";
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(traces, ignored)) {
      if (entry.is_regular_file() && entry.path().extension() == ".txt") {
        all += readAll(entry.path());
      }
    }
    return all;
  }

  // The database's connection string: the cluster's, or the SQLite file's under the root.
  std::string dsn() const {
    return m_postgres
               ? m_postgres->connectionString()
               : "Driver=SQLite3;Database=" + (root() / "usr/local/vx/db/qtftp.db").string() +
                     ";Timeout=10000";
  }

  // Runs `statements` on the daemon's database with the database's own program, as an admin
  // tool would (bounded in time); true on success.
  bool runSql(const std::string& statements) const {
    const auto script = root() / "tmp/run-sql.sql";
    std::ofstream(script) << (m_postgres ? "" : ".timeout 20000\n") << statements << "\n";
    return std::system(("timeout 120 " + sqlProgram() + " < " + script.string() + " > /dev/null")
                           .c_str()) == 0;
  }

  // Loads the demo cluster of `devices` phones (tools/clustergen, demo.profile) into the daemon's
  // database, in its dialect, and then `statements`; true on success.
  bool loadDemoCluster(int devices, const std::string& statements = "") const {
    const auto script = root() / "tmp/demo-cluster.sql";
    const std::string generate =
        "python3 " + sourceDir() + "/tools/clustergen/clustergen.py --devices " +
        std::to_string(devices) + " --profile " + sourceDir() +
        "/tools/clustergen/demo.profile --dialect " + (m_postgres ? "postgresql" : "sqlite") +
        " --out " + script.string();
    return std::system(generate.c_str()) == 0 && runSql(readAll(script) + statements);
  }

  // Fetches url with curl (bounded in time) into <root>/tmp/fetched; the body, or "" when the
  // fetch failed (not found, busy, no answer).
  std::string fetch(const std::string& url) const {
    const auto out = root() / "tmp/fetched";
    std::filesystem::remove(out);
    const int status = std::system(
        ("timeout 30 curl -sSf --max-time 10 -o " + out.string() + " " + url + " 2>/dev/null")
            .c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? readAll(out) : "";
  }

  // Waits (bounded) until `text` is in the output or the traces. The bound is wide: on a
  // machine busy with other tests the start-up load of every table alone can take half a minute.
  bool waitFor(const std::string& text,
               std::chrono::milliseconds limit = std::chrono::seconds(90)) {
    doing("waiting for \"" + text + "\" in the output or the traces");
    const bool found = waitUntil([&] { return collect().find(text) != std::string::npos; }, limit);
    doing((found ? "found \"" : "gave up waiting for \"") + text + "\"");
    return found;
  }

  // Sends `signal` and waits (bounded) for the exit; the exit code, or -1 when the daemon was
  // killed or did not end in time.
  int stop(int signal = SIGTERM, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    if (!m_daemon || !m_daemon->started()) {
      return -1;
    }
    doing("stopping the daemon with signal " + std::to_string(signal));
    ::kill(m_daemon->pid(), signal);
    return waitForExit(limit);
  }

  // Waits (bounded) for the daemon to end by itself; its exit code or -1.
  int waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    int status = 0;
    const pid_t child = m_daemon->pid();
    const bool ended =
        waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, limit);
    if (!ended) {
      m_daemon->stop(std::chrono::milliseconds(100));
      return -1;
    }
    m_daemon.reset();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // A line "<key>:\t<value>" of /proc/<pid>/status.
  std::string procStatus(const std::string& key) const {
    std::ifstream in("/proc/" + std::to_string(pid()) + "/status");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind(key + ":", 0) == 0) {
        return line.substr(key.size() + 1 + line.substr(key.size() + 1).find_first_not_of(" \t"));
      }
    }
    return "";
  }

  // Writes `size` bytes ('a' to 'z' over and over) to `file`; the bytes written.
  static std::string writePatternFile(const std::filesystem::path& file, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
      bytes[i] = static_cast<char>('a' + i % 26);
    }
    std::ofstream(file, std::ios::binary) << bytes;
    return bytes;
  }

  // Removes the shared memory of the counter store that a daemon under `root` made.
  static void removeCounterStore(const std::filesystem::path& root) {
    // The store's names begin with the root's folder name and '-' (then a hash of the root's
    // path); the folder name is unique (mkdtemp), so the prefix finds this root's objects only.
    const std::string tag = root.filename().string() + "-";
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored)) {
      if (entry.path().filename().string().rfind(tag, 0) == 0) {
        std::filesystem::remove(entry.path(), ignored);
      }
    }
  }

  // The last `lines` lines of `text` (a trace, or a client's packet trace, runs to thousands).
  static std::string lastLinesOf(const std::string& text, int lines) {
    if (text.empty()) {
      return text;
    }
    std::size_t from = text.size();
    while (from > 0 && lines-- >= 0) {
      from = text.rfind('\n', from - 1);
      if (from == std::string::npos) {
        return text;
      }
    }
    return text.substr(from + 1);
  }

  static std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  static std::string sourceDir() { return QTFTP_SOURCE_DIR; }

  // Tells the report of a test that runs on what the harness does now.
  void doing(std::string what) {
    if (m_report) {
      m_report->doing(std::move(what));
    }
  }

  // The daemon's last lines of output and of its newest trace file, for the report of a test
  // that runs on.
  std::string hangDetails() const {
    std::filesystem::path newest;
    auto newestTime = std::filesystem::file_time_type::min();
    std::error_code ignored;
    const auto traces = root() / "var/log/active/vx/trace/qtftp";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(traces, ignored)) {
      if (entry.is_regular_file() && entry.path().extension() == ".txt" &&
          entry.last_write_time(ignored) >= newestTime) {
        newest = entry.path();
        newestTime = entry.last_write_time(ignored);
      }
    }
    return "the daemon's output, last lines:\n" + lastLinesOf(readAll(outputPath()), 20) + "\n" +
           newest.string() + ", last lines:\n" + lastLinesOf(readAll(newest), 40);
  }

  static std::string binaryDir() { return QTFTP_BINARY_DIR; }

  void installPlatformFiles() const {
    namespace fs = std::filesystem;
    for (const char* folder :
         {"/tmp", "/dev/shm", "/usr/local/vx/tftp/tftpsgn", "/usr/local/vx/db",
          "/usr/local/vx/tftp_backup", "/common/log/remote",
          "/usr/local/vx/conf/vxmservice/alarmcatalog", "/usr/local/platform/bin",
          "/usr/local/bin/base_scripts", "/usr/local/platform/conf/preferences",
          "/var/log/active/vx/trace/qtftp/sdi", "/var/log/active/vx/trace/qtftp/sdl"}) {
      m_root->makeDir(folder);
    }
    const auto copyAll = [&](const std::string& from, const std::string& to) {
      for (const auto& entry : fs::directory_iterator(sourceDir() + from)) {
        fs::copy_file(entry.path(), root() / to.substr(1) / entry.path().filename(),
                      fs::copy_options::overwrite_existing);
      }
    };
    copyAll("/data/alarm", "/usr/local/vx/conf/vxmservice/alarmcatalog/");
    copyAll("/data/perfmon", "/usr/local/vx/conf/");
    for (const auto& [tool, target] :
         {std::pair{"productversion", "usr/local/platform/bin/productversion"},
          std::pair{"iproduct_impl", "usr/local/bin/base_scripts/iproduct_impl"},
          std::pair{"show_ipv6_settings.sh", "usr/local/bin/base_scripts/show_ipv6_settings.sh"}}) {
      fs::copy_file(sourceDir() + "/tools/" + tool, root() / target,
                    fs::copy_options::overwrite_existing);
    }
    // What the product-information stand-in answers: a stand-alone call-control node.
    fs::copy_file(sourceDir() + "/data/platform/iproduct_impl.conf",
                  root() / "usr/local/platform/conf/iproduct_impl.conf",
                  fs::copy_options::overwrite_existing);
  }

  // The database's own program reading statements from standard input: psql as the cluster's
  // owner, or sqlite3 as the service account (whose files the database's are).
  std::string sqlProgram() const {
    if (m_postgres) {
      return "runuser -u " + std::string(PostgresCluster::kUser) + " -- psql -X -q -v " +
             "ON_ERROR_STOP=1 -h " + socketFolder().string() + " -p " +
             std::to_string(PostgresCluster::kPort) + " -U " + PostgresCluster::kUser + " -d " +
             PostgresCluster::kDatabase;
    }
    return "runuser -u qtftp -- sqlite3 -bail " + (root() / "usr/local/vx/db/qtftp.db").string();
  }

  std::filesystem::path socketFolder() const {
    const std::string text = m_postgres->connectionString();
    const auto from = text.find("Servername=") + 11;
    return text.substr(from, text.find(';', from) - from);
  }

  // The data sources: the database layer's (PostgreSQL only; SQLite is the layer's default file
  // under the root) and the user-authentication library's hive, which reads the same database
  // for the token keys. The test's own cluster is always there: its login may take longer than
  // the layer's few seconds on a loaded machine (the bound itself is DaemonStartStopTest's).
  void writeDataSources() const {
    const auto prefs = root() / "usr/local/platform/conf/preferences";
    if (m_postgres) {
      std::ofstream(prefs / "dbl.conf") << "dsn=" << dsn() << "\nlogintimeout=60\n";
    }
    std::ofstream(prefs / "ims.conf")
        << "readdsn=" << dsn() << "\nwritedsn=" << dsn() << "\nconfigdsn=" << dsn() << "\n";
  }

  // The generated schema, the seeds with this host's name, then the test's own statements.
  std::string makeDatabase() const {
    std::string script = readAll(binaryDir() + "/generated/imdb/schema_" +
                                 (m_postgres ? "postgresql" : "sqlite") + ".sql");
    if (script.empty()) {
      return "no generated schema in the build tree";
    }
    if (m_options.seeds) {
      std::vector<std::filesystem::path> seeds;
      for (const auto& entry : std::filesystem::directory_iterator(sourceDir() + "/data")) {
        if (entry.path().extension() == ".sql") {
          seeds.push_back(entry.path());
        }
      }
      std::sort(seeds.begin(), seeds.end());
      for (const auto& seed : seeds) {
        script += withHostName(readAll(seed));
      }
    }
    if (m_options.flushTrace) {
      script +=
          "INSERT INTO processconfig (pkid, fkprocessnode, paramname, paramvalue, tkservice) "
          "VALUES ('e2e-flush', '5a1e0c6e-3b7d-4c1e-9a53-000000000001', 'SdlTraceFlushImmed', "
          "'T', 1);\n";
    }
    for (const auto& statement : m_options.sql) {
      script += statement + ";\n";
    }
    const auto file = root() / "tmp/make-db.sql";
    std::ofstream(file) << script;
    if (m_postgres) {
      const std::string command = sqlProgram() + " < " + file.string() + " > /dev/null";
      return std::system(command.c_str()) == 0 ? "" : "psql could not make the database";
    }
    const auto db = root() / "usr/local/vx/db/qtftp.db";
    const std::string command = "sqlite3 " + db.string() + " < " + file.string() + " > /dev/null";
    return std::system(command.c_str()) == 0 ? "" : "sqlite3 could not make the database";
  }

  std::string withHostName(std::string text) const {
    const std::string mark = "{{HOSTNAME}}";
    const std::string& name = m_options.network.hostName;
    for (auto at = text.find(mark); at != std::string::npos;
         at = text.find(mark, at + name.size())) {
      text.replace(at, mark.size(), name);
    }
    return text;
  }

  DaemonOptions m_options;
  std::unique_ptr<TempRoot> m_root;
  std::unique_ptr<ChildProcess> m_ipprefsd;
  std::unique_ptr<ChildProcess> m_daemon;
  std::unique_ptr<PostgresCluster> m_postgres;
  std::unique_ptr<HangReport> m_report;
};

}  // namespace qtftp::test
