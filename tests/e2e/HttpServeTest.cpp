// The daemon's HTTP port 6970 in its private network namespace, reached from a raw socket: the
// server listens (the configuration thread's first build waited for it), leaves its start-up
// throttle after the first trust-list update, refuses a request without a file name by closing,
// and answers "X-SSL" headers from a non-loopback peer with the spoof answer.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e/DaemonHarness.h"
#include "net/RawPeer.h"

namespace {

using namespace std::chrono_literals;
using net_test::RawPeer;
using qtftp::test::DaemonHarness;

class HttpServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string failed = harness.prepare();
    if (!failed.empty()) {
      GTEST_SKIP() << failed;
    }
    ASSERT_TRUE(harness.start());
    ASSERT_TRUE(harness.waitFor("Configuration thread started")) << harness.collect();
  }
  // The answer to one request on a new connection, read until the daemon closes it.
  static std::string answer(const std::string& request) {
    RawPeer peer;
    if (!peer.connect("10.9.0.1", 6970) || !peer.write(request)) {
      return "no connection";
    }
    std::string bytes = peer.read(4096, 5s);
    return peer.waitClosed(5s) ? bytes : bytes + "(still open)";
  }

  DaemonHarness harness;
};

TEST_F(HttpServeTest, RequestWithoutAFileNameIsClosedUnanswered) {
  EXPECT_EQ(answer("POST /a HTTP/1.1\r\n\r\n"), "") << harness.collect();
}

TEST_F(HttpServeTest, XSslHeaderFromANonLoopbackPeerGetsTheSpoofAnswer) {
  EXPECT_EQ(answer("GET /a.cnf.xml HTTP/1.1\r\nX-SSL: 1\r\n\r\n"),
            "HTTP/1.1 401 Unauthorized\r\nContent-length: 0\r\nContent-type: */*\r\n\r\n")
      << harness.collect();
}

}  // namespace
