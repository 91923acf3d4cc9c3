// scripts/run as a new user meets it: the demo starts, every fetch command of the README gets
// the sample file (TFTP, HTTP and HTTPS through the front end), a second scripts/run refuses
// without touching the first, and Ctrl-C ends the first with its clean-up (the counter store's
// shared memory included). The test runs in private network and mount namespaces with /run and
// /etc/netns of its own, so the demo's namespace, veth pair and lock never meet a demo the
// developer may be running on the host.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/DaemonHarness.h"
#include "support/ChildProcess.h"
#include "support/PrivateNetwork.h"
#include "support/TempRoot.h"

namespace {

using qtftp::test::ChildProcess;
using qtftp::test::PrivateNetwork;
using qtftp::test::PrivateNetworkOptions;
using qtftp::test::TempRoot;
using qtftp::test::waitUntil;

const std::string kSource = QTFTP_SOURCE_DIR;

using qtftp::test::DaemonHarness;

// Runs `command` in the checkout (the README's paths are relative to it); its exit code, and
// its standard output in `out`.
int runInCheckout(const std::string& command, std::string* out = nullptr) {
  const std::string line = "cd '" + kSource + "' && timeout 20 " + command + " 2>/dev/null";
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) {
    return -1;
  }
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    text.append(buffer, n);
  }
  const int status = ::pclose(pipe);
  if (out != nullptr) {
    *out = text;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The README's fetch commands: its indented lines that run curl against the demo's address.
std::vector<std::string> readmeFetchCommands() {
  std::ifstream in(kSource + "/README.md");
  std::vector<std::string> commands;
  for (std::string line; std::getline(in, line);) {
    const auto start = line.find_first_not_of(' ');
    if (start == 4 && line.compare(start, 5, "curl ") == 0 &&
        line.find("10.9.0.1") != std::string::npos) {
      commands.push_back(line.substr(start));
    }
  }
  return commands;
}

// scripts/run in a session of its own, so that SIGINT to its process group is a Ctrl-C.
std::unique_ptr<ChildProcess> startRun(const std::filesystem::path& output) {
  return std::make_unique<ChildProcess>(
      std::vector<std::string>{"setsid", kSource + "/scripts/run"}, output.string());
}

int exitCodeWithin(ChildProcess& child, std::chrono::seconds limit) {
  int status = 0;
  const pid_t pid = child.pid();
  if (!waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit)) {
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool mountTmpfs(const std::string& folder) {
  std::filesystem::create_directories(folder);
  return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "mode=0755") == 0;
}

class DemoRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PrivateNetworkOptions options;
    options.addresses.clear();  // 10.9.0.1 belongs to the demo's own namespace
    if (const std::string failed = PrivateNetwork::enter(options); !failed.empty()) {
      GTEST_SKIP() << failed;
    }
    // `ip netns exec` binds the demo's hosts file over /etc/hosts, which it cannot do over the
    // test's own hosts mount (its file is already unlinked); this mount namespace is private,
    // so the host's file underneath stays untouched.
    ASSERT_EQ(::umount2("/etc/hosts", MNT_DETACH), 0);
    ASSERT_TRUE(mountTmpfs("/run") && mountTmpfs("/etc/netns"));
    root = std::make_unique<TempRoot>();
    ::setenv("QTFTP_BUILD_DIR", QTFTP_BINARY_DIR, 1);
    ::setenv("QTFTP_NO_BUILD", "1", 1);
    sample = DaemonHarness::readAll(kSource + "/data/tftp/qtftp-demo.txt");
    ASSERT_FALSE(sample.empty());
  }
  void TearDown() override {
    if (first) {
      ::kill(-first->pid(), SIGKILL);
      first.reset();
      // The front end runs detached from the script's process group.
      std::system((kSource + "/scripts/https-front stop --prefix " +
                   (root->path() / "var/lib/https-front").string() + " >/dev/null 2>&1")
                      .c_str());
    }
    if (root) {
      DaemonHarness::removeCounterStore(root->path());
    }
  }

  // Every README fetch command gets the sample; the first ones are retried while the daemon
  // still starts.
  void expectReadmeFetchesWork(std::chrono::seconds startLimit) {
    const auto commands = readmeFetchCommands();
    ASSERT_GE(commands.size(), 3u) << "the README lost its fetch commands";
    for (const auto& command : commands) {
      SCOPED_TRACE(command);
      std::string out;
      waitUntil([&] { return runInCheckout(command, &out) == 0; }, startLimit);
      EXPECT_EQ(out, sample) << DaemonHarness::readAll(firstOutput());
    }
  }
  std::filesystem::path firstOutput() const { return root->path().parent_path() / outName(1); }
  std::string outName(int n) const {
    return root->path().filename().string() + "-run" + std::to_string(n) + ".out";
  }

  std::unique_ptr<TempRoot> root;
  std::unique_ptr<ChildProcess> first;
  std::string sample;
};

TEST_F(DemoRunTest, ReadmeFetchesWorkASecondRunRefusesAndCtrlCCleansUp) {
  first = startRun(firstOutput());
  ASSERT_TRUE(first->started());
  expectReadmeFetchesWork(std::chrono::seconds(90));
  // The demo database holds the generated cluster of twenty phones, each with a line.
  std::string phones;
  runInCheckout("sqlite3 " + (root->path() / "usr/local/vx/db/qtftp.db").string() +
                    " 'SELECT count(DISTINCT d.pkid) FROM device d JOIN devicenumplanmap m"
                    " ON m.fkdevice = d.pkid WHERE d.tkclass = 1'",
                &phones);
  EXPECT_EQ(phones, "20\n");
  // Each phone gets its own configuration file, built on request: the first phone's names its
  // first line's number.
  std::string phoneFile;
  EXPECT_EQ(runInCheckout("curl -sSf tftp://10.9.0.1/KXP00AA00BB0001.cnf.xml", &phoneFile), 0);
  EXPECT_NE(phoneFile.find("1001"), std::string::npos) << phoneFile;
  EXPECT_NE(phoneFile.find("</device>"), std::string::npos) << phoneFile;

  const auto secondOutput = root->path().parent_path() / outName(2);
  ChildProcess second({"setsid", kSource + "/scripts/run"}, secondOutput.string());
  EXPECT_EQ(exitCodeWithin(second, std::chrono::seconds(120)), 1);
  EXPECT_NE(DaemonHarness::readAll(secondOutput).find("qtftp: already running: "),
            std::string::npos)
      << DaemonHarness::readAll(secondOutput);
  std::filesystem::remove(secondOutput);
  expectReadmeFetchesWork(std::chrono::seconds(5));

  ::kill(-first->pid(), SIGINT);
  EXPECT_EQ(exitCodeWithin(*first, std::chrono::seconds(60)), 0)
      << DaemonHarness::readAll(firstOutput());
  std::string netns;
  runInCheckout("ip netns list", &netns);
  EXPECT_EQ(netns.find("qtftp-demo"), std::string::npos) << netns;
  EXPECT_NE(runInCheckout("ip link show qtftp-host"), 0);
  EXPECT_FALSE(std::filesystem::exists("/etc/netns/qtftp-demo"));
  // The counter store's shared memory, named after the root, went with the daemon.
  const std::string storeTag = root->path().filename().string() + "-";
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
    EXPECT_NE(entry.path().filename().string().rfind(storeTag, 0), 0u) << entry.path();
  }
  first.reset();
  std::filesystem::remove(firstOutput());
}

}  // namespace
