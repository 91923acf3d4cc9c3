// The HTTP server process on TCP 6970 in a private network namespace, with its real connection
// processes and a fake router: it starts throttled (503) and reports its listen, serves after
// ListenStateReq, rotates connections over its five processes, throttles itself at the serving
// limit and listens again when a connection ends, and keeps a throttle that the service asked
// for until the service ends it; silent connections keep no other client from its answer, and a
// client that comes when no descriptor is left waits in the queue and is answered once one is,
// while a port closed on any other accept error is opened again.
#include "http/HTTPServer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "HttpTestProcesses.h"
#include "net/NetFixture.h"
#include "net/RawPeer.h"
#include "net/SdlNetworkService.h"
#include "platform/PlatformPath.h"
#include "runtime/SdlProcessBase.h"
#include "runtime/SdlProcessControl.h"
#include "servicecore/PerfMonCache.h"
#include "support/ChildProcess.h"
#include "support/OpenFilesLimit.h"
#include "support/PrivateNetwork.h"
#include "support/TempRoot.h"

namespace http_test {
namespace {

using net_test::RawPeer;
using namespace std::chrono_literals;

class FakeHooks : public HttpServiceHooks {
 public:
  // HttpServiceHooks
  unsigned maximumServingCount() override { return maximum.load(); }
  int dscpForPhoneServices() override { return 0; }
  void listening() override { ++listened; }

  std::atomic<unsigned> maximum{500};
  std::atomic<int> listened{0};
};

class HTTPServerTest : public net_test::NetTest {
 protected:
  void SetUp() override {
    const std::string failed = qtftp::test::PrivateNetwork::enter();
    if (!failed.empty()) {
      GTEST_SKIP() << failed;
    }
    root.makeDir("/tmp");
    // The listener opens the tagged port through the port-preference service.
    const std::string socket = platform::platformPath("/tmp/ipprefs.socket");
    standIn = std::make_unique<qtftp::test::ChildProcess>(
        std::vector<std::string>{"python3", QTFTP_SOURCE_DIR "/tools/ipprefsd", "--socket", socket,
                                 "--log", (root.path() / "ipprefs.log").string()});
    // A Python start-up on a busy host can take tens of seconds.
    ASSERT_TRUE(qtftp::test::waitUntil([&] { return std::filesystem::exists(socket); },
                                       std::chrono::seconds(60)));
    NetTest::SetUp();
    router = FakeRouter::create();
    RouterTag::responder() = [this](const FileRequestInfo& r) {
      std::scoped_lock guard(m_lock);
      senders.push_back(r.senderPID);
      return FileResponseInfo();
    };
    const int holder = portBusyAtStart() ? holdPort() : -1;
    server = HTTPServer::create(owner->processId(), ipv6(), hooks);
    ASSERT_FALSE(server.isNull());
    if (holder >= 0) {
      SdlService::mTraceTypeFlags = SdlService::mTraceTypeFlags | kNetEvents;
      EXPECT_TRUE(runtime_test::waitUntil([&] { return signalSeen("SdlListenErrRsp"); }));
      EXPECT_EQ(hooks.listened.load(), 0);
      ::close(holder);
    }
    ASSERT_TRUE(runtime_test::waitUntil([&] { return hooks.listened.load() == 1; }, 30s));
  }
  virtual bool portBusyAtStart() const { return false; }
  static int holdPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(HTTPServer::kHttpPort);
    const bool held = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                      ::listen(fd, 1) == 0;
    EXPECT_TRUE(held);
    return fd;
  }
  bool signalSeen(const std::string& name) {
    for (const auto& line : log->lines()) {
      if (line.signal.find(name) != std::string::npos) {
        return true;
      }
    }
    return false;
  }
  virtual bool ipv6() const { return false; }
  // One request on a new connection; the answer read.
  std::string ask(RawPeer& peer, const std::string& answerLike = kNotFound,
                  const char* address = "127.0.0.1",
                  const std::string& request = "GET /a HTTP/1.1\r\n\r\n") {
    if (!peer.connect(address, HTTPServer::kHttpPort) || !peer.write(request)) {
      return "";
    }
    return peer.read(answerLike.size());
  }
  void sendToServer(SdlSignal& s) { owner->send(s, server); }
  bool serverIn(const SdlState& state) {
    return runtime_test::waitUntil([&] {
      SdlProcessBase* process = SdlProcessControl::getProcessInstance(server);
      SdlRecursiveMutexGuard guard(process->mProcessMutex);
      return process->currentState().mId == state.mId;
    });
  }
  void listen() {
    ListenStateReq req;
    sendToServer(req);
    ASSERT_TRUE(serverIn(HTTPServer::listening));
  }

  qtftp::test::TempRoot root;
  std::unique_ptr<qtftp::test::ChildProcess> standIn;
  FakeHooks hooks;
  FakeRouter* router = nullptr;
  SdlProcessId server;
  std::mutex m_lock;
  std::vector<SdlProcessId> senders;  // guarded by m_lock
};

TEST_F(HTTPServerTest, StartsThrottledUntilTheServiceLetsItListen) {
  // Every accepted connection is counted as a connect request; the connections in progress are
  // published only for those accepted while listening.
  const unsigned long connects = PerfMonCache::present(PERF_HTTP_CONNECT_REQUESTS);
  PerfMonCache::set(PERF_REQUESTS_IN_PROGRESS, 7);
  RawPeer first;
  EXPECT_EQ(ask(first, kBusy), kBusy);
  EXPECT_TRUE(first.waitClosed(kSoon));
  EXPECT_EQ(HTTPServer::HTTPConnectionCount.load(), 0u);
  EXPECT_EQ(PerfMonCache::present(PERF_HTTP_CONNECT_REQUESTS), connects + 1);
  EXPECT_EQ(PerfMonCache::present(PERF_REQUESTS_IN_PROGRESS), 7u);
  listen();
  RawPeer second;
  EXPECT_EQ(ask(second), kNotFound);
  EXPECT_EQ(HTTPServer::HTTPConnectionCount.load(), 1u);
  EXPECT_EQ(PerfMonCache::present(PERF_HTTP_CONNECT_REQUESTS), connects + 2);
  EXPECT_TRUE(runtime_test::waitUntil(
      [] { return PerfMonCache::present(PERF_REQUESTS_IN_PROGRESS) == 1; }));
  EXPECT_EQ(hooks.listened.load(), 1);
}

TEST_F(HTTPServerTest, ConnectionsRotateOverTheFiveProcessesInCreationOrder) {
  listen();
  std::vector<RawPeer> peers(6);
  for (RawPeer& peer : peers) {
    ASSERT_EQ(ask(peer), kNotFound);
  }
  std::scoped_lock guard(m_lock);
  ASSERT_EQ(senders.size(), 6u);
  for (size_t i = 1; i < 5; ++i) {
    EXPECT_EQ(senders[i].mSdlProcessInstance, senders[i - 1].mSdlProcessInstance + 1);
  }
  EXPECT_EQ(senders[5], senders[0]);
}

TEST_F(HTTPServerTest, ThrottlesAtTheServingLimitAndListensAgainWhenAConnectionEnds) {
  hooks.maximum = 2;
  listen();
  RawPeer one;
  RawPeer two;
  ASSERT_EQ(ask(one), kNotFound);
  ASSERT_EQ(ask(two), kNotFound);
  ASSERT_TRUE(serverIn(HTTPServer::throttle));
  SdlService::mTraceTypeFlags = SdlService::mTraceTypeFlags | SdlSystemLog::traceDefault;
  RawPeer three;
  EXPECT_EQ(ask(three, kBusy), kBusy);
  EXPECT_TRUE(three.waitClosed(kSoon));
  // The throttle process's report of its finished connection counts nothing off.
  ASSERT_TRUE(runtime_test::waitUntil([&] { return signalSeen("UpdateReqCount"); }));
  EXPECT_TRUE(serverIn(HTTPServer::throttle));
  EXPECT_EQ(HTTPServer::HTTPConnectionCount.load(), 2u);
  one.close();
  ASSERT_TRUE(serverIn(HTTPServer::listening));
  RawPeer four;
  EXPECT_EQ(ask(four), kNotFound);
}

TEST_F(HTTPServerTest, AMaximumLoweredWhileThrottledIsKeptUntilTheCountIsBelowIt) {
  hooks.maximum = 3;
  listen();
  RawPeer peers[3];
  for (RawPeer& peer : peers) {
    ASSERT_EQ(ask(peer), kNotFound);
  }
  ASSERT_TRUE(serverIn(HTTPServer::throttle));
  hooks.maximum = 2;
  peers[0].close();
  ASSERT_TRUE(runtime_test::waitUntil([] { return HTTPServer::HTTPConnectionCount.load() == 2; }));
  EXPECT_TRUE(serverIn(HTTPServer::throttle));
  peers[1].close();
  EXPECT_TRUE(serverIn(HTTPServer::listening));
}

TEST_F(HTTPServerTest, AThrottleTheServiceAskedForOutlastsAFinishingConnection) {
  listen();
  RawPeer one;
  ASSERT_EQ(ask(one), kNotFound);
  ThrottleStateReq throttle;
  sendToServer(throttle);
  ASSERT_TRUE(serverIn(HTTPServer::throttle));
  one.close();
  ASSERT_TRUE(runtime_test::waitUntil([] { return HTTPServer::HTTPConnectionCount.load() == 0; }));
  RawPeer two;
  EXPECT_EQ(ask(two, kBusy), kBusy);
  listen();
  RawPeer three;
  EXPECT_EQ(ask(three), kNotFound);
}

TEST_F(HTTPServerTest, EveryThrottledConnectionIsAnswered503AndClosed) {
  RawPeer peers[3];
  for (RawPeer& peer : peers) {
    ASSERT_TRUE(peer.connect("127.0.0.1", HTTPServer::kHttpPort));
  }
  for (RawPeer& peer : peers) {
    ASSERT_TRUE(peer.write("GET /a HTTP/1.1\r\n\r\n"));
  }
  for (RawPeer& peer : peers) {
    EXPECT_EQ(peer.read(kBusy.size()), kBusy);
    EXPECT_TRUE(peer.waitClosed(kSoon));
  }
}

TEST_F(HTTPServerTest, SilentThrottledConnectionsKeepNoOtherClientFromIts503) {
  // Silent connections, accepted before the client that asks: were each throttle process bound
  // to one connection until it ended, that client would wait behind them all.
  constexpr int kSilent = 16;
  std::vector<RawPeer> peers(kSilent);
  for (RawPeer& peer : peers) {
    ASSERT_TRUE(peer.connect("127.0.0.1", HTTPServer::kHttpPort));
  }
  RawPeer asking;
  EXPECT_EQ(ask(asking, kBusy), kBusy);
  EXPECT_TRUE(asking.waitClosed(kSoon));
  // Each silent connection ends after its own idle time, not one after the other (which would
  // take 16 times five seconds).
  const auto deadline = std::chrono::steady_clock::now() + 40s;
  for (RawPeer& peer : peers) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    EXPECT_TRUE(peer.waitClosed(std::max(left, 0ms)));
  }
  RawPeer late;
  EXPECT_EQ(ask(late, kBusy), kBusy);
}

TEST_F(HTTPServerTest, SilentConnectionsAtTheServingLimitLeaveOthersTheir503ThenTheirAnswer) {
  hooks.maximum = 2;
  listen();
  RawPeer silent[2];
  for (RawPeer& peer : silent) {
    ASSERT_TRUE(peer.connect("127.0.0.1", HTTPServer::kHttpPort));
  }
  ASSERT_TRUE(serverIn(HTTPServer::throttle));
  RawPeer asking;
  EXPECT_EQ(ask(asking, kBusy), kBusy);
  EXPECT_EQ(HTTPServer::HTTPConnectionCount.load(), 2u);
  // Their idle close gives their places back.
  for (RawPeer& peer : silent) {
    EXPECT_TRUE(peer.waitClosed(kSoon));
  }
  ASSERT_TRUE(serverIn(HTTPServer::listening));
  RawPeer late;
  EXPECT_EQ(ask(late), kNotFound);
}

TEST_F(HTTPServerTest, AHeartbeatWhileThrottledMovesTheConnectionToTheProxyCount) {
  listen();
  RawPeer proxy;
  ASSERT_EQ(ask(proxy), kNotFound);
  ThrottleStateReq throttle;
  sendToServer(throttle);
  ASSERT_TRUE(serverIn(HTTPServer::throttle));
  ASSERT_TRUE(proxy.write("GET HEART_BEAT HTTP/1.1\r\nConnection: keep-alive\r\n\r\n"));
  ASSERT_TRUE(runtime_test::waitUntil([] { return HTTPServer::ProxyConnectionCount.load() == 1; }));
  EXPECT_EQ(HTTPServer::HTTPConnectionCount.load(), 0u);
  proxy.close();
  ASSERT_TRUE(runtime_test::waitUntil([] { return HTTPServer::ProxyConnectionCount.load() == 0; }));
  EXPECT_EQ(HTTPServer::HTTPConnectionCount.load(), 0u);
}

TEST_F(HTTPServerTest, AProxyConnectionEndingLeavesTheOtherConnectionsCounted) {
  listen();
  RawPeer other;
  RawPeer proxy;
  ASSERT_EQ(ask(other), kNotFound);
  ASSERT_EQ(ask(proxy), kNotFound);
  EXPECT_EQ(HTTPServer::HTTPConnectionCount.load(), 2u);
  ASSERT_TRUE(proxy.write("GET HEART_BEAT HTTP/1.1\r\nConnection: keep-alive\r\n\r\n"));
  ASSERT_TRUE(runtime_test::waitUntil([] { return HTTPServer::ProxyConnectionCount.load() == 1; }));
  EXPECT_EQ(HTTPServer::HTTPConnectionCount.load(), 1u);
  proxy.close();
  ASSERT_TRUE(runtime_test::waitUntil([] { return HTTPServer::ProxyConnectionCount.load() == 0; }));
  EXPECT_EQ(HTTPServer::HTTPConnectionCount.load(), 1u);
  other.close();
  ASSERT_TRUE(runtime_test::waitUntil([] { return HTTPServer::HTTPConnectionCount.load() == 0; }));
  EXPECT_TRUE(serverIn(HTTPServer::listening));
}

TEST_F(HTTPServerTest, AClientComingWhenNoDescriptorIsLeftWaitsAndIsAnsweredOnceOneIsFree) {
  listen();
  SdlService::mTraceTypeFlags = SdlService::mTraceTypeFlags | kNetEvents;
  // The client's socket is made while descriptors are left; then none is left for the accept.
  RawPeer waiting;
  ASSERT_TRUE(waiting.prepare());
  qtftp::test::OpenFilesLimit limit;
  ASSERT_TRUE(limit.exhaust());
  const bool asked = waiting.connect("127.0.0.1", HTTPServer::kHttpPort) &&
                     waiting.write("GET /a HTTP/1.1\r\n\r\n");
  const bool paused = log->waitFor("Accepts paused");
  limit.restore();
  ASSERT_TRUE(asked);
  ASSERT_TRUE(paused);
  // The port stayed open, with the client in its queue: answered as soon as descriptors are free.
  EXPECT_EQ(waiting.read(kNotFound.size()), kNotFound);
  RawPeer next;
  EXPECT_EQ(ask(next), kNotFound);
  EXPECT_TRUE(serverIn(HTTPServer::listening));
}

// The listening socket of `port` among the process's descriptors; -1 when there is none.
int listeningSocket(unsigned port) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    int accepting = 0;
    socklen_t length = sizeof accepting;
    sockaddr_in bound{};  // the port lies where it lies in an IPv6 address
    socklen_t boundLength = sizeof bound;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &length) == 0 && accepting != 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength) == 0 &&
        ntohs(bound.sin_port) == port) {
      return fd;
    }
  }
  return -1;
}

TEST_F(HTTPServerTest, APortClosedOnAnAcceptErrorIsOpenedAgainInTheSameState) {
  listen();
  SdlService::mTraceTypeFlags = SdlService::mTraceTypeFlags | kNetEvents;
  // The listening socket gives way to a descriptor that is no socket, and its readiness is
  // reported: the accept fails with an error no wait mends.
  const int listening = listeningSocket(HTTPServer::kHttpPort);
  ASSERT_GE(listening, 0);
  const int other = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::dup2(other, listening), listening);
  ::close(other);
  SdlNetworkService::instance()->processFd(listening);
  EXPECT_TRUE(runtime_test::waitUntil([&] { return signalSeen("SdlCloseInd"); }));
  // Clients are refused until the port is open again, then served as before.
  EXPECT_TRUE(runtime_test::waitUntil(
      [&] {
        RawPeer peer;
        return ask(peer, kNotFound) == kNotFound;
      },
      30s));
  EXPECT_TRUE(serverIn(HTTPServer::listening));
}

TEST_F(HTTPServerTest, StopClosesTheListeningSocket) {
  listen();
  StopServiceReq stop;
  sendToServer(stop);
  EXPECT_TRUE(runtime_test::waitUntil([] {
    RawPeer peer;
    return !peer.connect("127.0.0.1", HTTPServer::kHttpPort);
  }));
}

// Another socket holds the port when the server starts, and lets it go once the server's
// listen has been refused.
class HTTPServerBusyPortTest : public HTTPServerTest {
 protected:
  bool portBusyAtStart() const override { return true; }
};

TEST_F(HTTPServerBusyPortTest, ARefusedListenIsTriedAgainUntilThePortIsFree) {
  RawPeer peer;
  EXPECT_EQ(ask(peer, kBusy), kBusy);
}

class HTTPServerIpv6Test : public HTTPServerTest {
 protected:
  bool ipv6() const override { return true; }
};

TEST_F(HTTPServerIpv6Test, ServesBothFamiliesAndTakesMappedLoopbackAsLocal) {
  listen();
  RawPeer six;
  EXPECT_EQ(ask(six, kNotFound, "::1"), kNotFound);
  RawPeer four;
  EXPECT_EQ(ask(four, kNotFound, "127.0.0.1", "GET /a HTTP/1.1\r\nX-SSL: 1\r\n\r\n"), kNotFound);
}

}  // namespace
}  // namespace http_test
