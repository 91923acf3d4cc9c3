// The daemon started from a shell's usual open-files limit (soft 1024) while a thousand HTTP
// connections say nothing. It raises the soft limit to the hard one and traces both; where the
// hard limit is 1024 too, it keeps descriptors in reserve for serving and leaves the connections
// it cannot take in the kernel's queue. A real client fetching a file over HTTP and over TFTP
// several times a second gets the exact file or a 503 over HTTP, never a 404, and every TFTP
// fetch completes; the HTTP port is never closed, and afterwards everything is served as before.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/DaemonHarness.h"
#include "e2e/TrickleClients.h"
#include "support/OpenFilesLimit.h"

namespace {

using namespace std::chrono_literals;
using qtftp::test::DaemonHarness;

constexpr int kSilent = 1000;
constexpr int kRounds = 40;
constexpr auto kPace = 250ms;

// A thousand connections that say nothing, opened in ten batches a quarter of a second apart:
// in one burst most would overflow the listening queue and wait for the handshake to be
// repeated, and the daemon's idle close would end the first before the last were taken.
class SilentConnections {
 public:
  static constexpr int kBatches = 10;
  static constexpr auto kGap = 250ms;

  SilentConnections() {
    for (int batch = 0; batch < kBatches; ++batch) {
      m_batches.push_back(std::make_unique<qtftp::test::TrickleClients>(
          "10.9.0.1", 6970, kSilent / kBatches, qtftp::test::TrickleClients::Sends::kNothing));
      std::this_thread::sleep_for(kGap);
    }
  }
  int made() const { return sum(&qtftp::test::TrickleClients::made); }
  int open() const { return sum(&qtftp::test::TrickleClients::open); }
  int endedByServer() const { return sum(&qtftp::test::TrickleClients::endedByServer); }

 private:
  int sum(int (qtftp::test::TrickleClients::*count)() const) const {
    int total = 0;
    for (const auto& batch : m_batches) {
      total += ((*batch).*count)();
    }
    return total;
  }
  std::vector<std::unique_ptr<qtftp::test::TrickleClients>> m_batches;
};

// The daemon's open-files limits: soft 1024 and the hard limit of a case.
struct Limits {
  rlim_t hard;
  // The daemon's descriptors come within the reserve, so that its accepts pause.
  bool pauses;
};

class DescriptorLimitDaemonTest : public ::testing::Test {
 protected:
  virtual Limits limits() const = 0;

  // Room in the test process for the silent connections and the clients it runs.
  static constexpr rlim_t kTestDescriptors = 8192;

  void SetUp() override {
    if (const std::string refused = qtftp::test::raiseOpenFilesLimitTo(kTestDescriptors);
        !refused.empty()) {
      GTEST_SKIP() << refused;
    }
    const std::string failed = harness.prepare();
    if (!failed.empty()) {
      GTEST_SKIP() << failed;
    }
    content = DaemonHarness::writePatternFile(harness.root() / "usr/local/vx/tftp/Ring1.raw", 3000);
    ASSERT_TRUE(harness.start({"prlimit", "--nofile=1024:" + std::to_string(limits().hard), "--"}));
    ASSERT_TRUE(harness.waitFor("Configuration thread started")) << harness.collect();
  }

  std::string out(const std::string& name) const {
    return (harness.root() / "tmp" / name).string();
  }
  // Runs a client, bounded in time; its exit status.
  static int run(const std::string& command) {
    const int status = std::system(("timeout 60 " + command).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // One HTTP fetch of Ring1.raw into out(name): the status code, "000" for no answer.
  std::string fetchHttp(const std::string& name) const {
    run("curl -s --max-time 40 -o " + out(name) + " -w '%{http_code}' " +
        "http://10.9.0.1:6970/Ring1.raw >" + out(name + ".code"));
    const std::string code = DaemonHarness::readAll(out(name + ".code"));
    return code.empty() ? "000" : code;
  }
  // One TFTP fetch of Ring1.raw into out(name): true when it completed with the file's bytes.
  bool fetchTftp(const std::string& name) const {
    return run("curl -sSf --max-time 40 -o " + out(name) +
               " tftp://10.9.0.1/Ring1.raw 2>/dev/null") == 0 &&
           DaemonHarness::readAll(out(name)) == content;
  }
  // HTTP fetched until it is the file (the start-up throttle and a busy daemon answer 503).
  bool servedOverHttp() const {
    return qtftp::test::waitUntil(
        [&] {
          return fetchHttp("check") == "200" && DaemonHarness::readAll(out("check")) == content;
        },
        60s);
  }
  // Max open files of the daemon, as /proc shows it ("soft hard").
  std::string daemonLimit() const {
    std::ifstream in("/proc/" + std::to_string(harness.pid()) + "/limits");
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("Max open files", 0) == 0) {
        std::istringstream fields(line.substr(14));
        std::string soft;
        std::string hard;
        fields >> soft >> hard;
        return soft + " " + hard;
      }
    }
    return "";
  }

  // The whole run: limits, a thousand silent connections, forty rounds of fetches, afterwards.
  void servedWhileAThousandConnectionsSayNothing();

  DaemonHarness harness;
  std::string content;
};

void DescriptorLimitDaemonTest::servedWhileAThousandConnectionsSayNothing() {
  const std::string hard = std::to_string(limits().hard);
  EXPECT_EQ(daemonLimit(), hard + " " + hard);
  EXPECT_TRUE(harness.waitFor("RLIMIT_NOFILE, Soft Limit(" + hard + ") Hard Limit(" + hard + ")"))
      << harness.collect();
  ASSERT_TRUE(servedOverHttp()) << harness.collect();
  ASSERT_TRUE(fetchTftp("tftp-first")) << harness.collect();

  auto silent = std::make_unique<SilentConnections>();
  ASSERT_TRUE(qtftp::test::waitUntil([&] { return silent->made() >= kSilent; }, 60s))
      << silent->made() << " silent connections made";
  if (limits().pauses) {
    ASSERT_TRUE(harness.waitFor("Accepts paused", 60s)) << silent->open() << " silent open";
  }

  // HTTP fetches start at the pace, each on its own: one may wait in the queue for seconds.
  std::mutex lock;
  std::vector<std::string> httpCodes;  // guarded by lock
  std::vector<std::thread> httpFetches;
  int tftpCompleted = 0;
  auto next = std::chrono::steady_clock::now();
  for (int round = 0; round < kRounds; ++round) {
    httpFetches.emplace_back([&, round] {
      const std::string name = "http-" + std::to_string(round);
      std::string code = fetchHttp(name);
      if (code == "200" && DaemonHarness::readAll(out(name)) != content) {
        code = "200 with other bytes";
      }
      std::scoped_lock guard(lock);
      httpCodes.push_back(code);
    });
    tftpCompleted += fetchTftp("tftp-" + std::to_string(round)) ? 1 : 0;
    next += kPace;
    std::this_thread::sleep_until(next);
  }
  for (std::thread& fetch : httpFetches) {
    fetch.join();
  }
  const int served = static_cast<int>(std::count(httpCodes.begin(), httpCodes.end(), "200"));
  const int busy = static_cast<int>(std::count(httpCodes.begin(), httpCodes.end(), "503"));
  std::cout << served << " HTTP fetches answered 200, " << busy << " answered 503; "
            << tftpCompleted << " TFTP fetches completed; " << silent->open()
            << " silent connections open, " << silent->endedByServer() << " ended by the daemon\n";
  EXPECT_EQ(tftpCompleted, kRounds);
  EXPECT_EQ(served + busy, kRounds) << ::testing::PrintToString(httpCodes);

  silent.reset();
  EXPECT_TRUE(servedOverHttp()) << harness.collect();
  EXPECT_TRUE(fetchTftp("tftp-after"));
  const std::string traces = harness.collect();
  const auto mentions = [&traces](const char* text) {
    return traces.find(text) != std::string::npos;
  };
  EXPECT_FALSE(mentions("HTTP Listen Port 6970 closed"));
  EXPECT_FALSE(mentions("Too many open files"));
  EXPECT_EQ(mentions("Accepts paused"), limits().pauses);
  // The signal trace is written by a thread of its own: a pause's end is waited for (bounded).
  if (limits().pauses) {
    EXPECT_TRUE(harness.waitFor("Accepts resumed", 30s)) << "a pause's end shows where it does";
  } else {
    EXPECT_FALSE(mentions("Accepts resumed"));
  }
}

// The soft limit raised to the hard one leaves room for every connection.
class DescriptorLimitHardAboveTest : public DescriptorLimitDaemonTest {
  Limits limits() const override { return {4096, false}; }
};

TEST_F(DescriptorLimitHardAboveTest, TheSoftLimitIsRaisedAndARealClientIsServedMeanwhile) {
  servedWhileAThousandConnectionsSayNothing();
}

// Nothing to raise: the reserve is what leaves descriptors for serving.
class DescriptorLimitHardAt1024Test : public DescriptorLimitDaemonTest {
  Limits limits() const override { return {1024, true}; }
};

TEST_F(DescriptorLimitHardAt1024Test, TheReserveServesARealClientMeanwhile) {
  servedWhileAThousandConnectionsSayNothing();
}

}  // namespace
