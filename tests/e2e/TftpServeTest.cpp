// The daemon serves a static file of its TFTP folder on UDP 69 to real clients (curl and
// tftp-hpa) in its private network namespace, and refuses names that leave the folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/DaemonHarness.h"

namespace {

using qtftp::test::DaemonHarness;

class TftpServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string failed = harness.prepare();
    if (!failed.empty()) {
      GTEST_SKIP() << failed;
    }
    for (int i = 0; i < 3000; ++i) {
      content += static_cast<char>('a' + i % 26);
    }
    const auto folder = harness.root() / "usr/local/vx/tftp";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "Ring1.raw", std::ios::binary) << content;
    ASSERT_TRUE(harness.start());
    ASSERT_TRUE(harness.waitFor("Configuration thread started")) << harness.collect();
  }
  // Runs a client, bounded in time; its exit status.
  static int run(const std::string& command) {
    const int status = std::system(("timeout 20 " + command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string out() const { return (harness.root() / "tmp/fetched").string(); }
  // Fetches with curl, retrying (bounded) while the server may still be starting to listen.
  bool curlFetches(const std::string& name) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (run("curl -sS --max-time 5 -o " + out() + " tftp://10.9.0.1/" + name) == 0) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
  }

  DaemonHarness harness;
  std::string content;
};

TEST_F(TftpServeTest, CurlAndTftpFetchAFileFromTheTftpFolder) {
  ASSERT_TRUE(curlFetches("Ring1.raw")) << harness.collect();
  EXPECT_EQ(DaemonHarness::readAll(out()), content);
  std::filesystem::remove(out());
  ASSERT_EQ(run("tftp 10.9.0.1 -m binary -c get Ring1.raw " + out()), 0);
  EXPECT_EQ(DaemonHarness::readAll(out()), content);
  EXPECT_NE(run("curl -sS --max-time 5 -o " + out() + " tftp://10.9.0.1/missing.bin"), 0);
}

TEST_F(TftpServeTest, DiagnosticNamesListCountersAndParameters) {
  ASSERT_TRUE(curlFetches("perfmon.txt")) << harness.collect();
  EXPECT_NE(DaemonHarness::readAll(out()).find("Requests"), std::string::npos);
  ASSERT_TRUE(curlFetches("ParamList.txt")) << harness.collect();
  EXPECT_NE(DaemonHarness::readAll(out()).find("MaximumServingThreadCount"), std::string::npos);
  EXPECT_NE(
      run("curl -sS --path-as-is --max-time 5 -o " + out() + " tftp://10.9.0.1/../etc/passwd"), 0);
}

}  // namespace
