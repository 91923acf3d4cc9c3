// A throwaway PostgreSQL server for one test process: postgres (as the postgres account when the
// test runs as root) on a fresh temporary folder, listening only on a UNIX socket in that
// folder, with one database made for the test. Stopped and removed with the object. Every step
// is bounded in time. Used by the database, authentication, alarm and end-to-end tests.
// The server is a child of the test process and ends with it however it ends, even killed at
// ctest's time-out (SIGKILL, which no destructor sees); the folder it leaves then is removed by
// the next fixture on the machine. Made on the process's main thread only (see spawnServer).
// The data folder is a copy of a template that the first test process of a machine makes (initdb
// and the empty test database) and the others share: a copy costs a tenth of the CPU of initdb,
// which a whole test run would otherwise pay some hundred times.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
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
    if (m_owner >= 0) {
      ::close(m_owner);
    }
  }
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;

  bool started() const { return m_started; }
  // Why the start failed: the commands' and the server's output.
  std::string error() const {
    std::stringstream text;
    text << m_error << "\n";
    for (const char* name : {"commands.log", "server.log"}) {
      std::ifstream log(m_dir / name);
      if (log) {
        text << log.rdbuf();
      }
    }
    return text.str();
  }

  // The ODBC connection string of the test database, without the driver's communication log
  // (Debian's driver entry turns it on: a log file in the temporary folder per connection).
  std::string connectionString() const {
    return "Driver=PostgreSQL Unicode;Servername=" + m_dir.string() +
           ";Port=" + std::to_string(kPort) + ";Database=" + kDatabase + ";Uid=" + kUser +
           ";CommLog=0;";
  }

  // Stops the server at once (connections are cut); true when it stopped of itself. It is gone
  // either way: one that outlives the bound is killed.
  bool stop() { return m_server < 0 || endServer(SIGQUIT); }

  // The temporary folder (socket, data folder, logs) and the running server's process id.
  const std::filesystem::path& folder() const { return m_dir; }
  pid_t serverPid() const { return m_server; }

 private:
  static constexpr const char* kFolderPrefix = "qtftp-pg-";
  static constexpr const char* kOwnerLock = "owner.lock";

  bool start() {
    if (!claimFolder() || !findBinaries() || !handToPostgres()) {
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

  // Makes the test's folder, held by a lock on its owner.lock for as long as this process lives:
  // the kernel drops the lock when the process ends, however it ends, so a folder whose lock is
  // free was left by a killed test. Those are removed here, under a machine-wide lock that the
  // making of a folder and its lock also holds, so that no new folder is taken for a stale one.
  bool claimFolder() {
    const std::filesystem::path tmp = std::filesystem::temp_directory_path();
    const std::string lockPath = (tmp / "qtftp-pg.lock").string();
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
      m_error = "cannot lock " + lockPath;
      if (lock >= 0) {
        ::close(lock);
      }
      return false;
    }
    removeStaleFolders(tmp);
    std::string pattern = (tmp / (std::string(kFolderPrefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) != nullptr) {
      m_dir = pattern;
      m_owner =
          ::open((m_dir / kOwnerLock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    const bool claimed = m_owner >= 0 && ::flock(m_owner, LOCK_EX | LOCK_NB) == 0;
    ::close(lock);
    if (!claimed) {
      m_error = "cannot make a temporary folder";
    }
    return claimed;
  }

  static void removeStaleFolders(const std::filesystem::path& tmp) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(tmp, error)) {
      const std::string name = entry.path().filename().string();
      // mkdtemp's names only: the shared template's name is longer.
      if (name.size() != std::strlen(kFolderPrefix) + 6 || name.rfind(kFolderPrefix, 0) != 0 ||
          !entry.is_directory(error) || entry.is_symlink(error)) {
        continue;
      }
      const int owner =
          ::open((entry.path() / kOwnerLock).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (owner < 0) {
        continue;  // not made by this fixture, or not yet locked
      }
      if (::flock(owner, LOCK_EX | LOCK_NB) == 0 && releaseServerLeft(entry.path() / "data")) {
        std::filesystem::remove_all(entry.path(), error);
      }
      ::close(owner);
    }
  }

  // A server killed with its test (ctest's time-out kills the test's children too) leaves its
  // lock file and its small System V shared-memory segment: the segment goes when nothing is
  // attached to it any more. False while the server named in the lock file still runs.
  static bool releaseServerLeft(const std::filesystem::path& data) {
    std::ifstream lockFile(data / "postmaster.pid");
    std::vector<std::string> lines;
    for (std::string line; std::getline(lockFile, line);) {
      lines.push_back(line);
    }
    if (lines.empty()) {
      return true;
    }
    // Still running when that process works in this data folder: a zombie (its parent gone to
    // a reaper that may never reap) and a process that took the number since have another.
    std::error_code other;
    if (std::filesystem::read_symlink("/proc/" + lines[0] + "/cwd", other) == data) {
      return false;
    }
    long key = 0;
    int id = -1;
    shmid_ds segment{};
    if (lines.size() > 6 && std::istringstream(lines[6]) >> key >> id && id >= 0 &&
        ::shmctl(id, IPC_STAT, &segment) == 0 &&
        segment.shm_perm.__key == static_cast<key_t>(key) && segment.shm_nattch == 0) {
      ::shmctl(id, IPC_RMID, nullptr);
    }
    return true;
  }

  // Starts the server on the data folder under `dir`, its socket in `dir`; true once it takes
  // connections (the server's lock file says "ready").
  bool startServer(const std::filesystem::path& dir) {
    const std::filesystem::path pidFile = dir / "data" / "postmaster.pid";
    if (!spawnServer({bin("postgres"), "-D", (dir / "data").string(), "-k", dir.string(), "-c",
                      "listen_addresses=", "-p", std::to_string(kPort), "-F"},
                     (dir / "server.log").string())) {
      return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!isReady(pidFile)) {
      int status = 0;
      if (::waitpid(m_server, &status, WNOHANG) == m_server) {
        m_server = -1;
        m_error = "postgres ended at its start (server.log)";
        return false;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        endServer(SIGQUIT);
        m_error = "postgres did not start within 60 s (server.log)";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  static bool isReady(const std::filesystem::path& pidFile) {
    std::ifstream in(pidFile);
    std::string line;
    // The eighth line is the server's state.
    for (int i = 0; i < 8 && std::getline(in, line); ++i) {
    }
    return line.rfind("ready", 0) == 0;
  }

  // Forks the server, as the postgres account when the test runs as root, its output to `log`.
  // It gets SIGQUIT, its own immediate shutdown, when this process ends however it ends: a
  // destructor does not run when ctest kills the test at its time-out. The kernel sends the
  // signal when the *thread* that forked ends, so only the main thread, which lives as long as
  // the process, may start it; and the parent is checked after the signal is asked for, in case
  // it ended before.
  bool spawnServer(std::vector<std::string> argv, const std::string& log) {
    if (::gettid() != ::getpid()) {
      m_error = "the PostgreSQL fixture is made on the process's main thread only";
      return false;
    }
    const passwd* account = ::geteuid() == 0 ? ::getpwnam(kUser) : nullptr;
    if (::geteuid() == 0 && account == nullptr) {
      m_error = "no postgres account";
      return false;
    }
    const uid_t uid = account != nullptr ? account->pw_uid : ::geteuid();
    const gid_t gid = account != nullptr ? account->pw_gid : ::getegid();
    std::vector<char*> args;
    for (auto& a : argv) {
      args.push_back(a.data());
    }
    args.push_back(nullptr);
    const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (output < 0) {
      m_error = "cannot open " + log;
      return false;
    }
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
      // Only async-signal-safe calls from here to the exec.
      sigset_t none;
      sigemptyset(&none);
      if (::dup2(output, 1) < 0 || ::dup2(output, 2) < 0 ||
          ::sigprocmask(SIG_SETMASK, &none, nullptr) != 0 ||
          (account != nullptr &&
           (::setgroups(1, &gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) ||
          // After the change of account, which clears the parent-death signal.
          ::prctl(PR_SET_PDEATHSIG, SIGQUIT) != 0 || ::getppid() != parent) {
        ::_exit(127);
      }
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(output);
    if (child < 0) {
      m_error = "cannot fork the server";
      return false;
    }
    m_server = child;
    return true;
  }

  // Signals the server and waits for its end, bounded; kills it past the bound. True when it
  // ended of itself.
  bool endServer(int signal) {
    ::kill(m_server, signal);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool ended = true;
    while (::waitpid(m_server, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(m_server, SIGKILL);
        ::waitpid(m_server, &status, 0);
        ended = false;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_server = -1;
    return ended;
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
    // A clean shutdown (SIGINT, the fast one): a copy then starts without recovery. Never left
    // running, whatever else failed.
    const bool stopped = endServer(SIGINT);
    if (!made || !stopped) {
      m_error = made ? "the stop of the template's server failed" : "createdb failed";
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
  int m_owner = -1;  // holds the lock on the folder's owner.lock
  std::filesystem::path m_bin;
  std::vector<std::string> m_runAs;
  std::string m_error;
  bool m_started = false;
  pid_t m_server = -1;  // the running server, a child of this process
};

}  // namespace qtftp::test
