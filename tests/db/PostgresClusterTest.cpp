// The throwaway PostgreSQL server of the database tests ends with its test process however that
// ends: a test killed (SIGKILL, as by ctest at its time-out) leaves no server running, and the
// folder it leaves is removed by the next fixture, while a live test's folder is kept.
#include "support/PostgresCluster.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/ChildProcess.h"

namespace {

using qtftp::test::PostgresCluster;
using qtftp::test::waitUntil;

// A test process of its own, killed by the test: it starts a server and reports its folder.
struct Victim {
  pid_t pid = -1;
  std::filesystem::path folder;
};

Victim startVictim() {
  int report[2];
  if (::pipe(report) != 0) {
    return {};
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    PostgresCluster cluster;
    const std::string folder = cluster.started() ? cluster.folder().string() : "";
    if (::write(report[1], folder.data(), folder.size()) != static_cast<ssize_t>(folder.size())) {
      ::_exit(1);
    }
    ::close(report[1]);
    for (;;) {
      ::pause();
    }
  }
  ::close(report[1]);
  char text[4096];
  const ssize_t n = pid > 0 ? ::read(report[0], text, sizeof text) : -1;
  ::close(report[0]);
  return {pid, n > 0 ? std::filesystem::path(std::string(text, n)) : std::filesystem::path()};
}

// The processes working in `data` (postgres and its children run in their data folder).
int processesIn(const std::filesystem::path& data) {
  int count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::error_code gone;
    count += std::filesystem::read_symlink(entry.path() / "cwd", gone) == data ? 1 : 0;
  }
  return count;
}

// The server's System V shared-memory segment id, from the seventh line of its lock file.
int segmentOf(const std::filesystem::path& data) {
  std::ifstream in(data / "postmaster.pid");
  std::string line;
  for (int i = 0; i < 7 && std::getline(in, line); ++i) {
  }
  long key = 0;
  int id = -1;
  std::istringstream(line) >> key >> id;
  return id;
}

bool segmentExists(int id) {
  shmid_ds info{};
  return ::shmctl(id, IPC_STAT, &info) == 0;
}

TEST(PostgresClusterTest, AKilledTestLeavesNoServerAndItsFolderGoesWithTheNextFixture) {
  struct Case {
    const char* name;
    bool serverKilledToo;  // ctest's time-out kills the test's children with it
  };
  for (const Case& c : {Case{"the test alone", false}, Case{"the test and its server", true}}) {
    SCOPED_TRACE(c.name);
    const Victim victim = startVictim();
    ASSERT_GT(victim.pid, 0);
    ASSERT_FALSE(victim.folder.empty()) << "the killed test's server did not start";
    const std::filesystem::path data = victim.folder / "data";
    const int segment = segmentOf(data);
    EXPECT_TRUE(segmentExists(segment));
    EXPECT_GT(processesIn(data), 0);
    {
      PostgresCluster beside;
      ASSERT_TRUE(beside.started()) << beside.error();
      EXPECT_TRUE(std::filesystem::exists(data)) << "a live test's folder is kept";
    }
    if (c.serverKilledToo) {
      ::kill(victim.pid, SIGSTOP);
      std::ifstream lockFile(data / "postmaster.pid");
      pid_t server = -1;
      lockFile >> server;
      ::kill(server, SIGKILL);
    }
    ::kill(victim.pid, SIGKILL);
    ::waitpid(victim.pid, nullptr, 0);
    EXPECT_TRUE(waitUntil([&] { return processesIn(data) == 0; }, std::chrono::seconds(30)))
        << "a server of the killed test still runs";
    EXPECT_TRUE(std::filesystem::exists(data));
    PostgresCluster next;
    ASSERT_TRUE(next.started()) << next.error();
    EXPECT_FALSE(std::filesystem::exists(victim.folder));
    EXPECT_FALSE(segmentExists(segment));
  }
}

}  // namespace
