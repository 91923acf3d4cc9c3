// What the daemon says at start-up. A healthy start writes no error-looking line that is no
// fault: no throttle or listen signal to an HTTP server that does not listen yet, no bind
// announced as an error, no key-load error in a cluster that is not secure and has no key. A port
// another program holds (TCP 6970, UDP 69) is named on the console with the system's reason,
// and the daemon keeps trying: once the port is free it binds it, says so, and serves.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e/DaemonHarness.h"

namespace {

using namespace std::chrono_literals;
using qtftp::test::DaemonHarness;

constexpr const char* kStarted = "Configuration thread started";
constexpr const char* kSample = "startup messages sample\n";

// The lines of `text` that contain every one of `parts`.
std::string linesWith(const std::string& text, std::initializer_list<std::string> parts) {
  std::istringstream in(text);
  std::string found;
  for (std::string line; std::getline(in, line);) {
    bool all = true;
    for (const std::string& part : parts) {
      all = all && line.find(part) != std::string::npos;
    }
    if (all) {
      found += line + "\n";
    }
  }
  return found;
}

struct BusyPort {
  int type;  // SOCK_STREAM or SOCK_DGRAM
  int port;
  const char* what;  // as the console names the port
  const char* url;   // a fetch that needs the port
};

class StartupMessagesDaemonTest : public ::testing::Test {
 protected:
  // Prepares the root with a sample file to fetch; "" on success, else why the test skips.
  std::string prepare() {
    if (std::string failed = harness.prepare(); !failed.empty()) {
      return failed;
    }
    const auto sample = harness.root() / "usr/local/vx/tftp/sample.txt";
    std::ofstream(sample) << kSample;
    EXPECT_EQ(std::system(("chown qtftp:qtftp " + sample.string()).c_str()), 0);
    return "";
  }
  std::string console() const { return DaemonHarness::readAll(harness.outputPath()); }
  // Fetches url (curl), retried (bounded) while the daemon starts or answers busy.
  bool fetches(const std::string& url) {
    const auto out = harness.root() / "tmp/fetched";
    return qtftp::test::waitUntil(
        [&] {
          std::filesystem::remove(out);
          const int status = std::system(
              ("timeout 20 curl -sSf --max-time 5 -o " + out.string() + " " + url + " 2>/dev/null")
                  .c_str());
          return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                 DaemonHarness::readAll(out) == kSample;
        },
        60s);
  }

  void busyPortIsNamedAndBoundOnceFree(const BusyPort& busy);

  DaemonHarness harness;
};

TEST_F(StartupMessagesDaemonTest, AHealthyStartWritesNoErrorLookingLines) {
  if (const std::string failed = prepare(); !failed.empty()) {
    GTEST_SKIP() << failed;
  }
  ASSERT_TRUE(harness.start());
  ASSERT_TRUE(harness.waitFor(kStarted)) << harness.collect();
  ASSERT_TRUE(fetches("http://10.9.0.1:6970/sample.txt")) << harness.collect();
  ASSERT_TRUE(fetches("tftp://10.9.0.1/sample.txt")) << harness.collect();

  const std::string all = harness.collect();
  for (const char* line :
       {"Send the ThrottleStateReq signal", "Send the ListenStateReq signal",
        "error loading Tftp Private Key file", "error loading ITLRecovery Private Key file",
        "error creating RSASign object", "can't sign", "Cannot bind"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(linesWith(all, {line}), "");
  }
  // The listener announces the address it binds as an event, not as an error.
  EXPECT_EQ(linesWith(all, {"NetError", "binding socket"}), "");
  // What the missing key means, at its own level and wording.
  EXPECT_NE(linesWith(all, {"No TFTP signing key", "in a cluster that is not secure"}), "") << all;
}

// Another program holds the port on every address before the daemon starts: the console names
// the port and the system's reason, once for that reason; once the port is free the daemon binds
// it on its next try, says so, and serves.
void StartupMessagesDaemonTest::busyPortIsNamedAndBoundOnceFree(const BusyPort& busy) {
  // Not inherited by the daemon: only this process holds the port.
  const int holder = ::socket(AF_INET, busy.type | SOCK_CLOEXEC, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(static_cast<std::uint16_t>(busy.port));
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  if (busy.type == SOCK_STREAM) {
    ASSERT_EQ(::listen(holder, 4), 0);
  }
  ASSERT_TRUE(harness.start());

  const std::string cannot = "Cannot bind " + std::string(busy.what) + " on ";
  const std::string reason = ": Address already in use (errno 98); retrying every ";
  ASSERT_TRUE(qtftp::test::waitUntil(
      [&] {
        return !linesWith(console(), {cannot, reason}).empty();
      },
      90s))
      << console();
  // The trace says it too.
  EXPECT_NE(linesWith(harness.collect(), {cannot, reason}), "");

  ::close(holder);
  const std::string bound = std::string(busy.what) + " bound on ";
  ASSERT_TRUE(qtftp::test::waitUntil(
      [&] {
        return !linesWith(console(), {bound, "failed attempt(s)"}).empty();
      },
      90s))
      << harness.collect();
  EXPECT_TRUE(fetches(busy.url)) << harness.collect();
  // However often it was tried, the console said it once for the one reason.
  const std::string said = linesWith(console(), {cannot});
  EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
}

// Plain tests, not parameterised ones: the slow label names the TFTP one
// (tests/e2e/SlowTests.cmake).
TEST_F(StartupMessagesDaemonTest, ABusyHttpPortIsNamedOnTheConsoleAndBoundOnceFree) {
  if (const std::string failed = prepare(); !failed.empty()) {
    GTEST_SKIP() << failed;
  }
  busyPortIsNamedAndBoundOnceFree(
      {SOCK_STREAM, 6970, "TCP port 6970 (HTTP)", "http://10.9.0.1:6970/sample.txt"});
}

TEST_F(StartupMessagesDaemonTest, ABusyTftpPortIsNamedOnTheConsoleAndBoundOnceFree) {
  if (const std::string failed = prepare(); !failed.empty()) {
    GTEST_SKIP() << failed;
  }
  busyPortIsNamedAndBoundOnceFree(
      {SOCK_DGRAM, 69, "UDP port 69 (TFTP)", "tftp://10.9.0.1/sample.txt"});
}

}  // namespace
