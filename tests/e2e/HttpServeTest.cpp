// The daemon's HTTP port 6970 in its private network namespace: curl fetches a file of the TFTP
// folder (whole, by range, twice over one connection) once the server has left its start-up
// throttle; a raw socket sees the exact header bytes, a HEAD answer without body, the close of
// an idle connection after 5 seconds, a request without a file name closed unanswered, "X-SSL"
// headers from a non-loopback peer refused, and 503 above the serving limit; a real client still
// gets its file or a 503 at once while 450 slow clients trickle their heads in, or while a
// thousand connections say nothing; files of 2 GiB and more keep their whole length, and ranges
// far into them are served byte for byte; the file of an answer on a kept connection is let go
// once it is sent.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/DaemonHarness.h"
#include "e2e/TrickleClients.h"
#include "net/RawPeer.h"
#include "support/HeldFiles.h"
#include "support/OpenFilesLimit.h"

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
    placeFiles(folder);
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
  // More files in the TFTP folder before the daemon starts.
  virtual void placeFiles(const std::filesystem::path&) {}
  // Runs a client, bounded in time; its exit status.
  static int run(const std::string& command) {
    const int status = std::system(("timeout 20 " + command).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string out(const char* name = "fetched") const {
    return (harness.root() / "tmp" / name).string();
  }
  // What one curl fetch of Ring1.raw into out() got: the status code ("000": no answer within
  // `bound`) and the seconds it took.
  struct Timed {
    std::string code = "000";
    double seconds = 0;
  };
  Timed timedFetch(std::chrono::seconds bound) const {
    run("curl -s --max-time " + std::to_string(bound.count()) + " -o " + out() +
        " -w '%{http_code} %{time_total}' http://10.9.0.1:6970/Ring1.raw >" + out("code"));
    Timed timed;
    std::istringstream written(DaemonHarness::readAll(out("code")));
    written >> timed.code >> timed.seconds;
    return timed;
  }
  // The answers of repeated fetches, each the file or a 503.
  struct Tally {
    int served = 0;
    int busy = 0;
    int late = 0;  // after more than a second
    double slowest = 0;
  };
  void count(const Timed& timed, Tally& tally) const {
    tally.slowest = std::max(tally.slowest, timed.seconds);
    tally.late += timed.seconds > 1.0 ? 1 : 0;
    if (timed.code == "200") {
      EXPECT_EQ(DaemonHarness::readAll(out()), content);
      ++tally.served;
    } else {
      EXPECT_EQ(timed.code, "503");
      ++tally.busy;
    }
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

TEST_F(HttpServeTest, RawClientSeesExactHeaderBytesAHeadWithoutBodyAndTheIdleClose) {
  ASSERT_TRUE(curl("-o /dev/null http://10.9.0.1:6970/Ring1.raw")) << harness.collect();
  const std::string header = "HTTP/1.1 200 OK\r\nContent-length: 3000\r\nContent-type: */*\r\n\r\n";
  RawPeer peer;
  ASSERT_TRUE(peer.connect("10.9.0.1", 6970));
  ASSERT_TRUE(peer.write("GET /Ring1.raw HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(peer.read(header.size() + content.size()), header + content);
  // The last answer goes out after its request is written: the server's idle close, 5 seconds
  // after that answer, comes 5 seconds after the write at the earliest, however late the test
  // gets to look (a second is left for the coarseness of the server's timer).
  const auto headWritten = std::chrono::steady_clock::now();
  ASSERT_TRUE(peer.write("HEAD /Ring1.raw HTTP/1.1\r\n\r\n"));
  // The header, and not a byte more until the idle close ends the read.
  EXPECT_EQ(peer.read(header.size() + 1, 30s), header);
  EXPECT_TRUE(peer.waitClosed(30s));
  EXPECT_GE(std::chrono::steady_clock::now() - headWritten, 4s);
}

TEST_F(HttpServeTest, RequestWithoutAFileNameIsClosedUnanswered) {
  EXPECT_EQ(answer("POST /a HTTP/1.1\r\n\r\n"), "") << harness.collect();
}

TEST_F(HttpServeTest, XSslHeaderFromANonLoopbackPeerGetsTheSpoofAnswer) {
  EXPECT_EQ(answer("GET /a.cnf.xml HTTP/1.1\r\nX-SSL: 1\r\n\r\n"),
            "HTTP/1.1 401 Unauthorized\r\nContent-length: 0\r\nContent-type: */*\r\n\r\n")
      << harness.collect();
}

// Files answered one after another on one kept connection, each deleted once it is answered.
class HttpServeKeptTest : public HttpServeTest {
 protected:
  void placeFiles(const std::filesystem::path& folder) override {
    for (const char* name : {"Kept1.raw", "Kept2.raw", "Kept3.raw"}) {
      std::ofstream(folder / name, std::ios::binary) << "kept!";
    }
    // Signed: its envelope (16 bytes, the length in bytes 8 and 9) is left out of the answer.
    std::string envelope(16, 'E');
    envelope[8] = '\0';
    envelope[9] = '\x10';
    std::ofstream(folder / "load8.sbn", std::ios::binary) << envelope << "firmware";
  }
};

// The file of an answer is let go once the answer is sent, though its connection stays open: a
// file deleted (or replaced) afterwards keeps no descriptor of the daemon, nor its disk space.
TEST_F(HttpServeKeptTest, AFileAnsweredOnAKeptConnectionIsLetGoOnceSent) {
  ASSERT_TRUE(curl("-o /dev/null http://10.9.0.1:6970/Ring1.raw")) << harness.collect();
  const std::string notFound =
      "HTTP/1.1 404 Not Found\r\nContent-length: 0\r\nContent-type: */*\r\n\r\n";
  const struct {
    const char* file;
    std::string request;
    std::string answer;
  } cases[] = {
      {"Kept1.raw", "GET /Kept1.raw HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-length: 5\r\nContent-type: */*\r\n\r\nkept!"},
      {"Kept2.raw", "GET /Kept2.raw HTTP/1.1\r\nRange: bytes=1-3\r\n\r\n",
       "HTTP/1.1 206 Partial Content\r\nAccept-Ranges: bytes\r\nContent-Length: 3\r\n"
       "Content-Range: bytes 1-3/5\r\n\r\nept"},
      {"Kept3.raw", "HEAD /Kept3.raw HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-length: 5\r\nContent-type: */*\r\n\r\n"},
      {"load8.sbn", "GET /load8.bin HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-length: 8\r\nContent-type: */*\r\n\r\nfirmware"},
  };
  const auto folder = harness.root() / "usr/local/vx/tftp";
  RawPeer peer;
  ASSERT_TRUE(peer.connect("10.9.0.1", 6970));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string deleted = qtftp::test::deletedName(folder / c.file);
    ASSERT_TRUE(peer.write(c.request));
    EXPECT_EQ(peer.read(c.answer.size()), c.answer);
    // Sent after the file's answer ended, on the same connection.
    ASSERT_TRUE(peer.write("GET /missing.bin HTTP/1.1\r\n\r\n"));
    ASSERT_EQ(peer.read(notFound.size()), notFound);
    std::filesystem::remove(folder / c.file);
    EXPECT_EQ(qtftp::test::descriptorsNaming(deleted, harness.pid()), 0);
  }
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

// 450 clients that send their heads one byte a second, against a serving limit of 100: the
// connections they hold must not keep a real client from its answer.
class HttpServeTrickleTest : public HttpServeTest {
 protected:
  qtftp::test::DaemonOptions options() const override {
    qtftp::test::DaemonOptions limited;
    limited.sql = {
        "UPDATE processconfig SET paramvalue = '100' WHERE paramname = "
        "'MaximumServingThreadCount'"};
    return limited;
  }
};

TEST_F(HttpServeTrickleTest, SlowHeadsDoNotKeepARealClientFromItsFileOrA503) {
  ASSERT_TRUE(curl("-o /dev/null http://10.9.0.1:6970/Ring1.raw")) << harness.collect();
  qtftp::test::TrickleClients trickle("10.9.0.1", 6970, 450);
  ASSERT_TRUE(qtftp::test::waitUntil([&] { return trickle.made() >= 450; }, 30s))
      << trickle.made() << " slow connections made";
  // Every head would take hours to end; the first ones have had a few seconds now.
  std::this_thread::sleep_for(3s);
  Tally tally;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A served client has its answer at once; the bound leaves room for a loaded host.
    const Timed timed = timedFetch(4s);
    ASSERT_NE(timed.code, "000") << "no answer within 4 s; " << trickle.open()
                                 << " slow connections open, " << trickle.endedByServer()
                                 << " ended by the server";
    count(timed, tally);
    std::this_thread::sleep_for(1s);
  }
  // The slow clients keep coming back, and the server cuts their heads off: each of the first
  // 450 heads is cut once its deadline has passed (bounded wait).
  EXPECT_TRUE(qtftp::test::waitUntil(
      [&] { return trickle.made() >= 900 && trickle.endedByServer() >= 450; }, 60s))
      << trickle.made() << " slow connections made, " << trickle.endedByServer()
      << " ended by the server";
  std::cout << tally.served << " answered 200, " << tally.busy << " answered 503, the slowest in "
            << tally.slowest << " s; " << trickle.endedByServer()
            << " slow connections ended by the server\n";
}

// A thousand connections that open and never send a byte, opened again whenever the daemon
// closes them, against the seeds' serving limit of 400: the test process and the daemon it
// starts get room for their descriptors.
class HttpServeSilentTest : public HttpServeTest {
 protected:
  static constexpr int kSilent = 1000;
  static constexpr rlim_t kDescriptors = 8192;

  void SetUp() override {
    if (const std::string refused = qtftp::test::raiseOpenFilesLimitTo(kDescriptors);
        !refused.empty()) {
      GTEST_SKIP() << refused;
    }
    HttpServeTest::SetUp();
  }
};

TEST_F(HttpServeSilentTest, ARealClientGetsItsFileOrA503WhileAThousandConnectionsSayNothing) {
  ASSERT_TRUE(curl("-o /dev/null http://10.9.0.1:6970/Ring1.raw")) << harness.collect();
  auto silent = std::make_unique<qtftp::test::TrickleClients>(
      "10.9.0.1", 6970, kSilent, qtftp::test::TrickleClients::Sends::kNothing);
  ASSERT_TRUE(qtftp::test::waitUntil([&] { return silent->made() >= kSilent; }, 30s))
      << silent->made() << " silent connections made";
  Tally tally;
  constexpr int kRounds = 80;
  auto next = std::chrono::steady_clock::now();
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A hang is the fault; the bound leaves room for a loaded host.
    const Timed timed = timedFetch(3s);
    ASSERT_NE(timed.code, "000") << "no answer within 3 s; " << silent->open()
                                 << " silent connections open";
    count(timed, tally);
    next += 100ms;
    std::this_thread::sleep_until(next);
  }
  std::cout << tally.served << " answered 200, " << tally.busy << " answered 503, " << tally.late
            << " after more than a second, the slowest in " << tally.slowest << " s; "
            << silent->endedByServer() << " silent connections ended by the daemon\n";
  // More silent connections than the serving limit: the daemon throttled.
  EXPECT_GT(tally.busy, 0);
  // The daemon closes a silent connection after its idle time, throttled or not: at least half
  // of the first thousand (bounded wait; they keep coming back).
  EXPECT_TRUE(qtftp::test::waitUntil([&] { return silent->endedByServer() >= kSilent / 2; }, 60s))
      << silent->endedByServer() << " silent connections ended by the daemon";
  silent.reset();
  ASSERT_TRUE(curl("-o " + out() + " http://10.9.0.1:6970/Ring1.raw"));
  EXPECT_EQ(DaemonHarness::readAll(out()), content);
}

// Sparse files of 2 GiB and more, with marked stretches far into them.
class HttpServeLargeFileTest : public HttpServeTest {
 protected:
  static constexpr std::int64_t kGiB = std::int64_t{1} << 30;
  struct Mark {
    const char* file;
    std::int64_t offset;
    std::string bytes;
  };
  static std::vector<std::pair<std::string, std::int64_t>> files() {
    return {{"Big2G.bin", 2 * kGiB}, {"Big3G.bin", 3 * kGiB + 5}, {"Big5G.bin", 5 * kGiB}};
  }
  static std::vector<Mark> marks() {
    return {{"Big5G.bin", 4 * kGiB, "past four GiB.."},
            {"Big5G.bin", 5 * kGiB - 10, "the end..!"},
            {"Big3G.bin", 3 * kGiB - 4, "across 3G"}};
  }
  void placeFiles(const std::filesystem::path& folder) override {
    for (const auto& [name, size] : files()) {
      std::ofstream(folder / name).close();
      std::filesystem::resize_file(folder / name, static_cast<std::uintmax_t>(size));
    }
    for (const Mark& mark : marks()) {
      std::fstream file(folder / mark.file, std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(mark.offset);
      file << mark.bytes;
    }
  }
  // The answer's header lines and body of one curl request, bounded in time.
  std::pair<std::string, std::string> fetch(const std::string& arguments) {
    const int status = run("curl -sS --max-time 10 -D " + out("header") + " -o " + out() + " " +
                           arguments + " 2>" + out("curl.err"));
    EXPECT_EQ(status, 0) << DaemonHarness::readAll(out("curl.err"));
    return {DaemonHarness::readAll(out("header")), DaemonHarness::readAll(out())};
  }
};

TEST_F(HttpServeLargeFileTest, FilesOf2GiBAndMoreHaveTheirFullLengthAndRangesFarIntoThem) {
  ASSERT_TRUE(curl("-o /dev/null http://10.9.0.1:6970/Ring1.raw")) << harness.collect();
  for (const auto& [name, size] : files()) {
    SCOPED_TRACE(name);
    const auto [header, body] = fetch("-I http://10.9.0.1:6970/" + name);
    EXPECT_EQ(header, "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-length: " +
                          std::to_string(size) + "\r\nContent-type: */*\r\n\r\n");
  }
  for (const Mark& mark : marks()) {
    SCOPED_TRACE(std::string(mark.file) + " at " + std::to_string(mark.offset));
    const std::int64_t last = mark.offset + static_cast<std::int64_t>(mark.bytes.size()) - 1;
    const std::int64_t size = mark.file == std::string("Big5G.bin") ? 5 * kGiB : 3 * kGiB + 5;
    const auto [header, body] = fetch("-r " + std::to_string(mark.offset) + "-" +
                                      std::to_string(last) + " http://10.9.0.1:6970/" + mark.file);
    EXPECT_EQ(header, "HTTP/1.1 206 Partial Content\r\nAccept-Ranges: bytes\r\nContent-Length: " +
                          std::to_string(mark.bytes.size()) + "\r\nContent-Range: bytes " +
                          std::to_string(mark.offset) + "-" + std::to_string(last) + "/" +
                          std::to_string(size) + "\r\n\r\n");
    EXPECT_EQ(body, mark.bytes);
  }
  // A suffix range: the last bytes of the 5 GiB file.
  const auto [header, body] = fetch("-r -10 http://10.9.0.1:6970/Big5G.bin");
  EXPECT_NE(header.find("Content-Range: bytes 5368709110-5368709119/5368709120"), std::string::npos)
      << header;
  EXPECT_EQ(body, "the end..!");
}

}  // namespace
