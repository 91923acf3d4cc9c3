// The daemon's HTTP port 6970 in its private network namespace: curl fetches a file of the TFTP
// folder (whole, by range, twice over one connection) once the server has left its start-up
// throttle; a raw socket sees the exact header bytes, a HEAD answer without body, a request
// without a file name closed unanswered and "X-SSL" headers from a non-loopback peer refused.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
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
    const std::string failed = harness.prepare(options());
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
  // The answer to one request on a new connection, read until the daemon closes it.
  static std::string answer(const std::string& request) {
    RawPeer peer;
    if (!peer.connect("10.9.0.1", 6970) || !peer.write(request)) {
      return "no connection";
    }
    std::string bytes = peer.read(4096, 5s);
    return peer.waitClosed(5s) ? bytes : bytes + "(still open)";
  }

  virtual qtftp::test::DaemonOptions options() const { return {}; }
  // Runs a client, bounded in time; its exit status.
  static int run(const std::string& command) {
    const int status = std::system(("timeout 20 " + command).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string out(const char* name = "fetched") const {
    return (harness.root() / "tmp" / name).string();
  }
  // curl with its arguments, retried (bounded) while the server still answers 503.
  bool curl(const std::string& arguments) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (run("curl -sSf --max-time 5 " + arguments + " >/dev/null 2>" + out("curl.err")) == 0) {
        return true;
      }
      std::this_thread::sleep_for(500ms);
    }
    return false;
  }

  DaemonHarness harness;
  std::string content;
};

TEST_F(HttpServeTest, CurlFetchesAFileWholeByRangeAndTwiceOverOneConnection) {
  const std::string url = "http://10.9.0.1:6970/Ring1.raw";
  ASSERT_TRUE(curl("-o " + out() + " " + url)) << harness.collect();
  EXPECT_EQ(DaemonHarness::readAll(out()), content);
  ASSERT_TRUE(curl("-r 2-5 -o " + out() + " " + url));
  EXPECT_EQ(DaemonHarness::readAll(out()), content.substr(2, 4));
  ASSERT_TRUE(curl("-v -o " + out("one") + " -o " + out("two") + " " + url + " " + url));
  EXPECT_EQ(DaemonHarness::readAll(out("two")), content);
  EXPECT_NE(DaemonHarness::readAll(out("curl.err")).find("Re-using existing connection"),
            std::string::npos);
  EXPECT_NE(run("curl -sSf --max-time 5 -o /dev/null http://10.9.0.1:6970/missing.bin 2>/dev/null"),
            0);
}

TEST_F(HttpServeTest, RawClientSeesExactHeaderBytesAndAHeadWithoutBody) {
  ASSERT_TRUE(curl("-o /dev/null http://10.9.0.1:6970/Ring1.raw")) << harness.collect();
  const std::string header = "HTTP/1.1 200 OK\r\nContent-length: 3000\r\nContent-type: */*\r\n\r\n";
  RawPeer peer;
  ASSERT_TRUE(peer.connect("10.9.0.1", 6970));
  ASSERT_TRUE(peer.write("GET /Ring1.raw HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(peer.read(header.size() + content.size()), header + content);
  ASSERT_TRUE(peer.write("HEAD /Ring1.raw HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(peer.read(header.size() + 1, 2s), header);
}

TEST_F(HttpServeTest, RequestWithoutAFileNameIsClosedUnanswered) {
  EXPECT_EQ(answer("POST /a HTTP/1.1\r\n\r\n"), "") << harness.collect();
}

TEST_F(HttpServeTest, XSslHeaderFromANonLoopbackPeerGetsTheSpoofAnswer) {
  EXPECT_EQ(answer("GET /a.cnf.xml HTTP/1.1\r\nX-SSL: 1\r\n\r\n"),
            "HTTP/1.1 401 Unauthorized\r\nContent-length: 0\r\nContent-type: */*\r\n\r\n")
      << harness.collect();
}

// Two open connections fill the serving limit.
class HttpServeLimitTest : public HttpServeTest {
 protected:
  qtftp::test::DaemonOptions options() const override {
    qtftp::test::DaemonOptions limited;
    limited.sql = {
        "UPDATE processconfig SET paramvalue = '2' WHERE paramname = 'MaximumServingThreadCount'"};
    return limited;
  }
};

TEST_F(HttpServeLimitTest, AConnectionAboveMaximumServingThreadCountIsAnswered503) {
  const std::string notFound =
      "HTTP/1.1 404 Not Found\r\nContent-length: 0\r\nContent-type: */*\r\n\r\n";
  const std::string busy =
      "HTTP/1.1 503 Service Unavailable\r\nContent-length: 0\r\nContent-type: */*\r\n\r\n";
  ASSERT_TRUE(curl("-o /dev/null http://10.9.0.1:6970/Ring1.raw")) << harness.collect();
  // Each of two connections is answered and stays open (retried while curl's is still counted).
  const auto openServed = [&](std::unique_ptr<RawPeer>& peer) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      peer = std::make_unique<RawPeer>();
      if (peer->connect("10.9.0.1", 6970) && peer->write("GET /none HTTP/1.1\r\n\r\n") &&
          peer->read(notFound.size()) == notFound) {
        return true;
      }
      std::this_thread::sleep_for(200ms);
    }
    return false;
  };
  std::unique_ptr<RawPeer> one;
  std::unique_ptr<RawPeer> two;
  ASSERT_TRUE(openServed(one));
  ASSERT_TRUE(openServed(two));
  RawPeer three;
  ASSERT_TRUE(three.connect("10.9.0.1", 6970));
  ASSERT_TRUE(three.write("GET /Ring1.raw HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(three.read(busy.size()), busy);
  EXPECT_TRUE(three.waitClosed(5s));
}

}  // namespace
