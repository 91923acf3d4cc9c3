// A throwaway PostgreSQL server for one test process: pg_ctl (as the postgres account when the
// test runs as root) on a fresh temporary folder, listening only on a UNIX socket in that
// folder, with one database made for the test. Stopped and removed with the object. Every step
// is bounded in time. Used by the database, authentication, alarm and end-to-end tests.
// The data folder is a copy of a template that the first test process of a machine makes (initdb
// and the empty test database) and the others share: a copy costs a tenth of the CPU of initdb,
// which a whole test run would otherwise pay some hundred times.
#pragma once

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qtftp::test {

class PostgresCluster {
 public:
  static constexpr const char* kDatabase = "qtftp_test";
  static constexpr const char* kUser = "postgres";
  static constexpr int kPort = 5432;  // alone on its private socket folder

  PostgresCluster() { m_started = start(); }
  ~PostgresCluster() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;

  bool started() const { return m_started; }
  // Why the start failed: the commands' output.
  std::string error() const {
    std::ifstream log(m_dir / "commands.log");
    std::stringstream text;
    text << m_error << "\n" << log.rdbuf();
    return text.str();
  }

  // The ODBC connection string of the test database, without the driver's communication log
  // (Debian's driver entry turns it on: a log file in the temporary folder per connection).
  std::string connectionString() const {
    return "Driver=PostgreSQL Unicode;Servername=" + m_dir.string() +
           ";Port=" + std::to_string(kPort) + ";Database=" + kDatabase + ";Uid=" + kUser +
           ";CommLog=0;";
  }

  // Stops the server at once (connections are cut); true when it stopped.
  bool stop() {
    if (!m_running) {
      return true;
    }
    m_running = !(run({bin("pg_ctl"), "-D", data(), "-m", "immediate", "-w", "-t", "30", "stop"},
                      std::chrono::seconds(40)) == 0);
    return !m_running;
  }

 private:
  bool start() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qtftp-pg-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      m_error = "cannot make a temporary folder";
      return false;
    }
    m_dir = pattern;
    if (!findBinaries() || !handToPostgres()) {
      return false;
    }
    const std::filesystem::path shared = sharedTemplate();
    if (shared.empty()) {
      return false;
    }
    if (run({"cp", "-a", shared.string(), data()}, std::chrono::seconds(60)) != 0) {
      m_error = "cannot copy the template data folder " + shared.string();
      return false;
    }
    return startServer(m_dir);
  }

  // Starts the server on the data folder under `dir`, its socket in `dir`.
  bool startServer(const std::filesystem::path& dir) {
    const std::string options =
        "-k " + dir.string() + " -c listen_addresses='' -p " + std::to_string(kPort) + " -F";
    if (run({bin("pg_ctl"), "-D", (dir / "data").string(), "-l", (dir / "server.log").string(),
             "-o", options, "-w", "-t", "60", "start"},
            std::chrono::seconds(70)) != 0) {
      m_error = "pg_ctl start failed";
      return false;
    }
    m_running = true;
    return true;
  }

  // The template data folder of this server version and account, made under a lock by the
  // first caller: made in a folder of its own and renamed into place only when complete, so a
  // test killed half-way leaves no template behind. A folder of that name that is not this
  // account's own, private, is not used.
  std::filesystem::path sharedTemplate() {
    const uid_t owner = ownerId();
    const std::filesystem::path tmp = std::filesystem::temp_directory_path();
    const std::string name = "qtftp-pg-template-" + m_bin.parent_path().filename().string() + "-" +
                             std::to_string(owner);
    const std::string lockPath = (tmp / (name + ".lock")).string();
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
      m_error = "cannot lock " + lockPath;
      if (lock >= 0) {
        ::close(lock);
      }
      return {};
    }
    std::filesystem::path result = tmp / name;
    if (!isPrivateFolder(result, owner) && !makeTemplate(result)) {
      result.clear();
    }
    ::close(lock);
    return result;
  }

  bool makeTemplate(const std::filesystem::path& target) {
    std::error_code ignored;
    std::filesystem::remove_all(target, ignored);
    const std::filesystem::path work = m_dir / "template";
    if (!std::filesystem::create_directory(work, ignored) || !handToPostgres(work) ||
        run({bin("initdb"), "-D", (work / "data").string(), "-U", kUser, "-A", "trust", "-E",
             "UTF8", "--locale=C", "--no-sync"},
            std::chrono::seconds(120)) != 0) {
      m_error = "initdb failed";
      return false;
    }
    if (!startServer(work)) {
      return false;
    }
    const bool made = run({bin("createdb"), "-h", work.string(), "-p", std::to_string(kPort), "-U",
                           kUser, kDatabase},
                          std::chrono::seconds(30)) == 0;
    // A clean shutdown: a copy then starts without recovery.
    const auto stop = [&](const char* mode) {
      return run({bin("pg_ctl"), "-D", (work / "data").string(), "-m", mode, "-w", "-t", "30",
                  "stop"},
                 std::chrono::seconds(40)) == 0;
    };
    const bool stopped = stop("fast");
    if (!stopped) {
      stop("immediate");  // never left running, whatever else failed
    }
    m_running = false;
    if (!made || !stopped) {
      m_error = made ? "pg_ctl stop of the template failed" : "createdb failed";
      return false;
    }
    std::filesystem::rename(work / "data", target, ignored);
    if (ignored) {
      m_error = "cannot move the template to " + target.string() + ": " + ignored.message();
      return false;
    }
    return true;
  }

  uid_t ownerId() const {
    const passwd* account = ::geteuid() == 0 ? ::getpwnam(kUser) : nullptr;
    return account != nullptr ? account->pw_uid : ::geteuid();
  }

  static bool isPrivateFolder(const std::filesystem::path& folder, uid_t owner) {
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == owner &&
           (info.st_mode & 077) == 0 && std::filesystem::exists(folder / "PG_VERSION");
  }

  bool findBinaries() {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
      if (std::filesystem::exists(entry.path() / "bin" / "initdb")) {
        found.push_back(entry.path() / "bin");
      }
    }
    if (found.empty()) {
      m_error = "no PostgreSQL server installed under /usr/lib/postgresql (scripts/setup)";
      return false;
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
      return std::stoi(a.parent_path().filename().string()) <
             std::stoi(b.parent_path().filename().string());
    });
    m_bin = found.back();
    return true;
  }

  // The server refuses to run as root: as root, the folder goes to the postgres account.
  bool handToPostgres(const std::filesystem::path& folder = {}) {
    if (::geteuid() != 0) {
      return true;
    }
    const passwd* account = ::getpwnam(kUser);
    const std::filesystem::path& target = folder.empty() ? m_dir : folder;
    if (account == nullptr || ::chown(target.c_str(), account->pw_uid, account->pw_gid) != 0) {
      m_error = "cannot hand the folder to the postgres account";
      return false;
    }
    m_runAs = {"runuser", "-u", kUser, "--"};
    return true;
  }

  std::string bin(const char* program) const { return (m_bin / program).string(); }
  std::string data() const { return (m_dir / "data").string(); }

  // Runs a command (as the server's account), output appended to commands.log; its exit
  // status, or -1 when it could not start or outlived `limit` (then it is killed).
  int run(std::vector<std::string> argv, std::chrono::seconds limit) {
    argv.insert(argv.begin(), m_runAs.begin(), m_runAs.end());
    std::vector<char*> args;
    for (auto& a : argv) {
      args.push_back(a.data());
    }
    args.push_back(nullptr);
    const std::string log = (m_dir / "commands.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::filesystem::path m_dir;
  std::filesystem::path m_bin;
  std::vector<std::string> m_runAs;
  std::string m_error;
  bool m_started = false;
  bool m_running = false;
};

}  // namespace qtftp::test
