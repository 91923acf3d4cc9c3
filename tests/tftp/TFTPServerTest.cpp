// The TFTP server with its listen thread, request workers and signal-driven transfers, against
// real clients (curl, tftp-hpa) and a scripted client on loopback, serving files from the TFTP
// folder of a private QTFTP_ROOT. The test's dispatcher thread plays the daemon's main thread.
#include "tftp/TFTPServer.h"

#include "platform/PlatformPath.h"
#include "support/PrivateNetwork.h"
#include "support/TempRoot.h"
#include "tftp/FakeServerHooks.h"
#include "tftp/ListenPause.h"
#include "tftp/ReadinessDispatcher.h"
#include "tftp/UdpClient.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace tftp {
namespace {

using test::FakeServerHooks;
using test::ReadinessDispatcher;
using test::UdpClient;

const std::string kBusy =
    std::string("\0\5\0\3", 4) + "processing allocation exceeded, try again later";

// Waits (bounded: about 10 s) until done() holds.
template <class Done>
bool eventually(Done done) {
  for (int i = 0; i < 200; ++i) {
    if (done()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// Runs a client command line, bounded in time; its exit status.
int run(const std::string& command) {
  const int status = std::system(("timeout 30 " + command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether UDP port (host order) on 127.0.0.1 is free for a new socket to bind.
bool portIsFree(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof in) == 0;
  ::close(fd);
  return free;
}

// The descriptor of this process's UDP socket bound to IPv4 port (host order); -1 for none.
int listeningSocket(std::uint16_t port) {
  int found = -1;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in address{};
    socklen_t length = sizeof address;
    int type = 0;
    socklen_t typeLength = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && type == SOCK_DGRAM &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        address.sin_family == AF_INET && ntohs(address.sin_port) == port) {
      found = fd;
    }
  }
  return found;
}

class TFTPServerTest : public testing::Test {
 protected:
  TFTPServerTest() : folder(platform::platformPath("/usr/local/vx/tftp")) {
    std::filesystem::create_directories(folder / "dir");
  }
  ~TFTPServerTest() override {
    server.stopListen(true);
    dispatcher.stop();
  }
  // Listens on 127.0.0.1 (port of the system's choice) with the dispatcher running.
  void listenOnLoopback() {
    ASSERT_TRUE(server.listen("127.0.0.1", "", false));
    dispatcher.start(server);
  }
  std::string makeFile(const std::string& name, std::size_t size) {
    std::string content;
    for (std::size_t i = 0; i < size; ++i) {
      content += static_cast<char>(i * 13 + size);
    }
    std::ofstream(folder / name, std::ios::binary) << content;
    return content;
  }
  // A client whose transfer of a two-block file has sent block 1, not yet acknowledged.
  std::unique_ptr<UdpClient> firstBlockOfTwo() {
    makeFile("two.bin", 700);
    listenOnLoopback();
    auto client = std::make_unique<UdpClient>("127.0.0.1", server.port(0));
    client->requestFile("two.bin");
    EXPECT_EQ(UdpClient::number(client->receive()), 1);
    return client;
  }
  std::string out() const { return (root.path() / "out").string(); }
  std::string fetched() const {
    std::ifstream in(out(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  ReadinessDispatcher dispatcher;  // first: blocks the signals before any thread starts
  qtftp::test::TempRoot root;
  std::filesystem::path folder;
  FakeServerHooks hooks;
  TFTPServer server{hooks, 0};
};

TEST_F(TFTPServerTest, RealClientsFetchFilesByteExact) {
  listenOnLoopback();
  const std::string port = std::to_string(server.port(0));
  for (const std::size_t size : {0u, 511u, 512u, 513u, 70000u}) {
    SCOPED_TRACE(size);
    const std::string name = "dir/f" + std::to_string(size);
    const std::string content = makeFile(name, size);
    ASSERT_EQ(run("curl -sS -o " + out() + " tftp://127.0.0.1:" + port + "/" + name), 0);
    EXPECT_EQ(fetched(), content);
    std::filesystem::remove(out());
    ASSERT_EQ(run("tftp 127.0.0.1 " + port + " -m binary -c get " + name + " " + out()), 0);
    EXPECT_EQ(fetched(), content);
  }
  EXPECT_TRUE(eventually([&] { return server.servingCount() == 0; }));
}

TEST_F(TFTPServerTest, RequestBeyondTheServingLimitGetsErrorThreeAndIsCounted) {
  hooks.maximum = 1;
  makeFile("one.bin", 100);
  listenOnLoopback();
  UdpClient first("127.0.0.1", server.port(0));
  first.requestFile("one.bin");
  const std::string data = first.receive();
  ASSERT_EQ(UdpClient::opcode(data), 3) << "the first transfer runs and holds its place";
  EXPECT_EQ(server.servingCount(), 1);

  UdpClient second("127.0.0.1", server.port(0));
  second.requestFile("one.bin");
  EXPECT_EQ(second.receive(), kBusy + '\0');
  EXPECT_EQ(hooks.overflows, 1);
  EXPECT_EQ(hooks.received, 2);

  first.ack(1);  // the last block: the transfer ends and gives its place back
  ASSERT_TRUE(eventually([&] { return server.servingCount() == 0; }));
  UdpClient third("127.0.0.1", server.port(0));
  third.requestFile("one.bin");
  EXPECT_EQ(UdpClient::opcode(third.receive()), 3);
}

TEST_F(TFTPServerTest, AFinishedTransferGivesItsPlaceBackBeforeItsContextIsReleased) {
  hooks.maximum = 1;
  hooks.holdNextStop = true;
  makeFile("one.bin", 100);
  listenOnLoopback();
  UdpClient first("127.0.0.1", server.port(0));
  first.requestFile("one.bin");
  ASSERT_EQ(UdpClient::opcode(first.receive()), 3);
  first.ack(1);
  // The transfer has ended; its context is not yet with the clean-up thread.
  ASSERT_TRUE(hooks.waitForHeldStop());
  EXPECT_EQ(server.servingCount(), 0);

  // The place is free, and the pool has a context for the request as well as a new spare.
  UdpClient second("127.0.0.1", server.port(0));
  second.requestFile("one.bin");
  EXPECT_EQ(UdpClient::opcode(second.receive()), 3);
  EXPECT_EQ(server.servingCount(), 1);
  UdpClient third("127.0.0.1", server.port(0));
  third.requestFile("one.bin");
  EXPECT_EQ(third.receive(), kBusy + '\0') << "the limit still holds";

  hooks.releaseStop();
  second.ack(1);
  EXPECT_TRUE(eventually([&] { return server.servingCount() == 0; }));
  EXPECT_TRUE(eventually([&] { return server.pool().inUse() == 1; })) << "only the spare";
}

TEST_F(TFTPServerTest, WhileSendingIsBlockedReadRequestsGetErrorThreeAndWritesErrorFour) {
  makeFile("one.bin", 100);
  listenOnLoopback();
  hooks.blocked = true;
  UdpClient client("127.0.0.1", server.port(0));
  client.requestFile("one.bin");
  EXPECT_EQ(client.receive(), kBusy + '\0');
  client.requestFile("one.bin", 2);
  EXPECT_EQ(UdpClient::number(client.receive()), 4);
  EXPECT_EQ(hooks.overflows, 1);
  EXPECT_EQ(hooks.received, 1) << "a write request is not counted";
  EXPECT_EQ(server.servingCount(), 0);
}

// Sending became blocked between the first look and the admission: the request is refused with
// ERROR 3 and gives its place back at once.
TEST_F(TFTPServerTest, SendingBlockedWhileARequestIsAdmittedRefusesItAndGivesThePlaceBack) {
  hooks.maximum = 1;
  hooks.blockFromCall = 2;
  makeFile("one.bin", 100);
  listenOnLoopback();
  UdpClient client("127.0.0.1", server.port(0));
  client.requestFile("one.bin");
  EXPECT_EQ(client.receive(), kBusy + '\0');
  // The answer goes out before the place is given back.
  EXPECT_TRUE(eventually([&] { return server.servingCount() == 0; }));
  EXPECT_EQ(hooks.sendBlockedCalls, 2);
  EXPECT_EQ(hooks.overflows, 1);
  EXPECT_EQ(hooks.received, 1);
  EXPECT_EQ(server.pool().inUse(), 1) << "the refused request's context stays the spare";
  hooks.blockFromCall = 0;
  UdpClient next("127.0.0.1", server.port(0));
  next.requestFile("one.bin");
  EXPECT_EQ(UdpClient::opcode(next.receive()), 3) << "the place of the limit of one is free";
}

TEST_F(TFTPServerTest, AnErrorAnsweredRequestReturnsItsContext) {
  listenOnLoopback();
  UdpClient client("127.0.0.1", server.port(0));
  client.requestFile("missing.bin");
  EXPECT_EQ(UdpClient::number(client.receive()), 1);
  // Only the listen thread's spare stays drawn, and no place is held. Both are waited for at
  // once: right after the answer the one context drawn may still be the request's, before the
  // listen thread draws its next spare.
  EXPECT_TRUE(eventually([&] { return server.pool().inUse() == 1 && server.servingCount() == 0; }))
      << server.pool().inUse() << " drawn, " << server.servingCount() << " serving";
}

TEST_F(TFTPServerTest, LostReadinessIsFoundAgainWhenTheSignalQueueOverflows) {
  auto started = firstBlockOfTwo();
  UdpClient& client = *started;
  dispatcher.dropReadiness(true);  // the ACK's readiness signal is lost, as on overflow
  client.ack(1);
  EXPECT_EQ(client.receive(500), "") << "no readiness, no progress";
  ::kill(::getpid(), SIGIO);  // what the kernel raises when the real-time queue is full
  // Without the rescan the next datagram would be block 1 again, resent about 4 s after its
  // send: the number tells the two apart, however long the wait.
  const std::string next = client.receive(30000);
  EXPECT_EQ(UdpClient::opcode(next), 3);
  EXPECT_EQ(UdpClient::number(next), 2) << "block 2 follows at once, not a resend of block 1";
  EXPECT_GE(dispatcher.lostRescans(), 1);
}

TEST_F(TFTPServerTest, StopWithTransfersInFlightEndsEveryThreadAndClosesEverySocket) {
  makeFile("big.bin", 5000);
  listenOnLoopback();
  const std::uint16_t listenPort = server.port(0);
  std::vector<std::unique_ptr<UdpClient>> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(std::make_unique<UdpClient>("127.0.0.1", listenPort));
    clients.back()->requestFile("big.bin");
    ASSERT_EQ(UdpClient::opcode(clients.back()->receive()), 3);
  }
  EXPECT_EQ(server.networkService().registered(), 4u);
  server.stopListen(true);
  EXPECT_EQ(server.networkService().registered(), 0u);
  EXPECT_FALSE(server.listenThreadRunning());
  EXPECT_TRUE(portIsFree(listenPort));
  for (const auto& client : clients) {
    EXPECT_TRUE(portIsFree(client->peerPort())) << "transfer socket closed";
  }
  server.stopListen(true);  // a second stop only traces
}

TEST_F(TFTPServerTest, ManyConcurrentFetchesAllArriveWhole) {
  const std::string content = makeFile("many.bin", 70000);
  listenOnLoopback();
  const std::string url = "tftp://127.0.0.1:" + std::to_string(server.port(0)) + "/many.bin";
  std::string command =
      "for i in $(seq 1 40); do curl -sS -o " + out() + ".$i " + url + " & done; wait";
  ASSERT_EQ(run("sh -c '" + command + "'"), 0);
  for (int i = 1; i <= 40; ++i) {
    std::ifstream in(out() + "." + std::to_string(i), std::ios::binary);
    ASSERT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content) << i;
  }
  EXPECT_TRUE(eventually([&] { return server.servingCount() == 0; }));
  EXPECT_TRUE(eventually([&] { return server.pool().inUse() == 1; }));
  EXPECT_EQ(hooks.processed, 40);
}

TEST_F(TFTPServerTest, EmptyDatagramsNeverCloseTheListeningSocket) {
  makeFile("one.bin", 100);
  listenOnLoopback();
  UdpClient client("127.0.0.1", server.port(0));
  for (int i = 0; i < 8; ++i) {
    client.send("");
  }
  client.requestFile("one.bin");
  EXPECT_EQ(UdpClient::opcode(client.receive()), 3);
  EXPECT_FALSE(server.retryPending());
}

TEST_F(TFTPServerTest, AStrangerToATransferGetsErrorFiveAndTheTransferGoesOn) {
  auto started = firstBlockOfTwo();
  UdpClient& client = *started;
  UdpClient stranger("127.0.0.1", client.peerPort());
  stranger.send(std::string("\0\4\0\1", 4));
  const std::string refusal = stranger.receive();
  EXPECT_EQ(UdpClient::opcode(refusal), 5);
  EXPECT_EQ(UdpClient::number(refusal), 5);
  client.ack(1);
  EXPECT_EQ(UdpClient::number(client.receive()), 2);
}

// Real time: block 1 resent once about 4 s after its send, the transfer abandoned about 4 s
// later with no ERROR packet, and its context and serving count given back.
TEST_F(TFTPServerTest, AWithheldFirstAckGetsOneResendThenTheTransferIsAbandoned) {
  auto started = firstBlockOfTwo();
  UdpClient& client = *started;
  const std::string resend = client.receive(30000);
  EXPECT_EQ(UdpClient::opcode(resend), 3);
  EXPECT_EQ(UdpClient::number(resend), 1);
  EXPECT_EQ(client.receive(7000), "") << "abandoned without an ERROR packet";
  EXPECT_TRUE(eventually([&] { return hooks.aborted == 1; }));
  EXPECT_TRUE(eventually([&] { return server.networkService().registered() == 0; }));
  EXPECT_EQ(server.servingCount(), 0);
}

TEST_F(TFTPServerTest, DscpGoesInTheUpperSixBitsOfTheTosByte) {
  hooks.dscpValue = 46;
  makeFile("one.bin", 100);
  listenOnLoopback();
  UdpClient client("127.0.0.1", server.port(0));
  const int on = 1;
  ::setsockopt(client.fd(), IPPROTO_IP, IP_RECVTOS, &on, sizeof on);
  client.requestFile("one.bin");
  pollfd p{client.fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  char data[600];
  char control[64];
  iovec iov{data, sizeof data};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ASSERT_GT(::recvmsg(client.fd(), &msg, 0), 0);
  int tos = -1;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TOS) {
      tos = *reinterpret_cast<unsigned char*>(CMSG_DATA(c));
    }
  }
  EXPECT_EQ(tos, 46 << 2);
}

// The listening socket's receive buffer is 54000 bytes (the kernel reports twice what was set,
// for its own bookkeeping).
TEST_F(TFTPServerTest, TheListeningSocketsReceiveBufferIs54000Bytes) {
  listenOnLoopback();
  const int found = listeningSocket(server.port(0));
  ASSERT_GE(found, 0);
  int size = 0;
  socklen_t sizeLength = sizeof size;
  ASSERT_EQ(::getsockopt(found, SOL_SOCKET, SO_RCVBUF, &size, &sizeLength), 0);
  EXPECT_EQ(size, 2 * 54000);
}

// Receive errors on the listening socket, made real: with IP_RECVERR set on it, a datagram it
// sends to a closed port brings back an ICMP port-unreachable, and the listen thread's next
// receive fails with ECONNREFUSED. The gate holds the listen thread after each poll, while a
// request is queued, so that each error comes before the request is read. The steps: E an
// error, G the queued request read and served.
struct ReceiveErrorCase {
  const char* name;
  const char* steps;
  int closesAt;  // the step (from 0) after which the socket is closed; -1 for none
  long alarms;   // "ServingFileWarning" alarms raised
};

void PrintTo(const ReceiveErrorCase& c, std::ostream* out) { *out << c.name; }

class ListenReceiveErrorTest : public TFTPServerTest,
                               public testing::WithParamInterface<ReceiveErrorCase> {
 protected:
  // The listen thread is held with a request queued; a request is queued and the thread held.
  void holdWithRequest() {
    m_clients.push_back(std::make_unique<UdpClient>("127.0.0.1", server.port(0)));
    m_clients.back()->requestFile("one.bin");
    ASSERT_TRUE(hooks.gate.waitArrived());
  }
  // One receive error; whether the listen thread then closed its socket.
  bool failOneReceive() {
    // A few tries, each to a port just freed: another program may take the port meanwhile, or
    // the kernel's limit on ICMP messages may hold one back.
    pollfd p{m_sock, 0, 0};
    for (int attempt = 0; attempt < 5 && (p.revents & POLLERR) == 0; ++attempt) {
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(closedPort());
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      EXPECT_EQ(::sendto(m_sock, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 1);
      for (int i = 0; i < 20 && (p.revents & POLLERR) == 0; ++i) {
        ::poll(&p, 1, 50);
      }
    }
    EXPECT_NE(p.revents & POLLERR, 0) << "the port-unreachable came back";
    hooks.gate.pass();  // the receive fails
    EXPECT_TRUE(hooks.gate.waitArrived());
    hooks.gate.pass();  // the failure is counted
    // Polled again with the request still queued, or the socket closed and the thread ended.
    if (!hooks.gate.waitArrived([this] { return server.retryPending(); })) {
      return true;
    }
    char buffer[128];
    while (::recv(m_sock, buffer, sizeof buffer, MSG_ERRQUEUE | MSG_DONTWAIT) >= 0) {
    }
    return false;
  }
  // A UDP port on 127.0.0.1 that nothing is bound to (any more).
  static std::uint16_t closedPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    ::close(fd);
    return ntohs(local.sin_port);
  }

  int m_sock = -1;
  std::vector<std::unique_ptr<UdpClient>> m_clients;
};

TEST_P(ListenReceiveErrorTest, FiveErrorsInARowCloseTheSocketAndAGoodRequestStartsAgain) {
  const ReceiveErrorCase& c = GetParam();
  makeFile("one.bin", 100);
  listenOnLoopback();
  m_sock = listeningSocket(server.port(0));
  ASSERT_GE(m_sock, 0);
  const int on = 1;
  ASSERT_EQ(::setsockopt(m_sock, IPPROTO_IP, IP_RECVERR, &on, sizeof on), 0);
  hooks.gate.arm(true);
  holdWithRequest();
  bool closed = false;
  const std::string steps = c.steps;
  for (std::size_t i = 0; i < steps.size() && !closed; ++i) {
    SCOPED_TRACE(i);
    if (steps[i] == 'E') {
      closed = failOneReceive();
    } else {
      hooks.gate.pass();
      EXPECT_EQ(UdpClient::opcode(m_clients.back()->receive()), 3) << "served";
      m_clients.back()->ack(1);
      holdWithRequest();
    }
    EXPECT_EQ(closed, static_cast<int>(i) == c.closesAt);
  }
  EXPECT_EQ(hooks.raisedCount("ServingFileWarning"), c.alarms);
  EXPECT_EQ(server.retryPending(), closed);
  hooks.gate.arm(false);
  if (closed) {
    EXPECT_EQ(server.port(0), 0);
    ASSERT_TRUE(server.retryListen(false));
    m_clients.push_back(std::make_unique<UdpClient>("127.0.0.1", server.port(0)));
    m_clients.back()->requestFile("one.bin");
  }
  EXPECT_EQ(UdpClient::opcode(m_clients.back()->receive()), 3) << "served after the errors";
}

const ReceiveErrorCase kReceiveErrorCases[] = {
    {"FourErrorsLeaveItOpen", "EEEE", -1, 2},
    {"TheFifthErrorClosesIt", "EEEEE", 4, 2},
    {"AGoodRequestStartsTheCountAgain", "EEEEGEEEE", -1, 4},
    {"FiveAfterAGoodRequestCloseIt", "EGEEEEE", 6, 4},
};

INSTANTIATE_TEST_SUITE_P(Steps, ListenReceiveErrorTest, testing::ValuesIn(kReceiveErrorCases),
                         [](const testing::TestParamInfo<ReceiveErrorCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(TFTPServerTest, AStalledListenThreadIsRestartedAndServesAgain) {
  makeFile("one.bin", 100);
  listenOnLoopback();
  server.checkAndRestartListenThreads();
  EXPECT_EQ(server.restartCount(), 0u) << "a fresh heartbeat is left alone";
  server.ageHeartbeat(60);  // a minute old: stalled
  server.checkAndRestartListenThreads();
  EXPECT_EQ(server.restartCount(), 1u);
  EXPECT_TRUE(server.retryPending());
  EXPECT_FALSE(server.listenThreadRunning());
  ASSERT_TRUE(server.retryListen(false));
  EXPECT_FALSE(server.retryPending());
  UdpClient client("127.0.0.1", server.port(0));
  client.requestFile("one.bin");
  EXPECT_EQ(UdpClient::opcode(client.receive()), 3);
}

// The engine of a listen thread that meets a closed listening socket, paused until released.
class PausingHooks : public FakeServerHooks {
 public:
  void pauseListening(std::chrono::seconds length) override { pause.pause(length); }
  test::ListenPause pause{true};
};

TEST_F(TFTPServerTest, APausedListenThreadIsNotTakenForStalled) {
  makeFile("one.bin", 100);
  listenOnLoopback();
  // From here on only the test moves the heartbeat: no listen thread refreshes it.
  server.stopListen(false);
  PausingHooks pausing;
  CReqContext context;
  TFTPEngine withoutSocket{context, pausing};
  // No socket at all: a number closed here could be reused at once by the server's threads.
  withoutSocket.setServerSocket(-1);
  std::thread paused([&] { withoutSocket.getRequest(); });
  ASSERT_TRUE(pausing.pause.waitUntilPaused());
  server.ageHeartbeat(61);
  server.superviseListen(false);
  EXPECT_EQ(server.restartCount(), 0u) << "the supervision waits for no pause and skips";
  pausing.pause.release();
  paused.join();
  server.superviseListen(false);
  EXPECT_EQ(server.restartCount(), 1u) << "a stall once the pause is over";
  EXPECT_FALSE(server.retryPending()) << "re-opened by the same supervision";
  ASSERT_TRUE(server.listenThreadRunning());
  UdpClient client("127.0.0.1", server.port(0));
  client.requestFile("one.bin");
  EXPECT_EQ(UdpClient::opcode(client.receive()), 3);
}

TEST_F(TFTPServerTest, AListenPauseEndsWhenListeningStopsAndLeavesAFreshHeartbeat) {
  listenOnLoopback();
  auto pause =
      std::async(std::launch::async, [this] { server.pauseListening(std::chrono::seconds(60)); });
  server.stopListen(false);
  EXPECT_EQ(pause.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // No listen thread refreshes the heartbeat now: only the pause does.
  server.ageHeartbeat(61);
  server.pauseListening(std::chrono::seconds(0));
  server.checkAndRestartListenThreads();
  EXPECT_EQ(server.restartCount(), 0u);
}

// IPv6 in a private network namespace: fixed port 69, fd00::1 and 10.9.0.1 on loopback.
class TFTPServerIpv6Test : public testing::Test {
 protected:
  void SetUp() override {
    const std::string failed =
        qtftp::test::PrivateNetwork::enter({"tftp-node1", {"10.9.0.1/32", "fd00::1/128"}, ""});
    if (!failed.empty()) {
      GTEST_SKIP() << failed;
    }
    dispatcher = std::make_unique<ReadinessDispatcher>();
    root = std::make_unique<qtftp::test::TempRoot>();
    const auto folder = std::filesystem::path(platform::platformPath("/usr/local/vx/tftp"));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "six.bin", std::ios::binary) << std::string(600, 'x');
    server = std::make_unique<TFTPServer>(hooks);
  }
  void TearDown() override {
    if (server) {
      server->stopListen(true);
    }
    if (dispatcher) {
      dispatcher->stop();
    }
  }
  // A whole fetch of six.bin with the scripted client from host.
  static bool fetchSix(const std::string& host) {
    UdpClient client(host, 69);
    client.requestFile("six.bin");
    for (int block = 1; block <= 2; ++block) {
      const std::string data = client.receive();
      if (UdpClient::opcode(data) != 3 || UdpClient::number(data) != block) {
        return false;
      }
      client.ack(static_cast<std::uint16_t>(block));
    }
    return true;
  }

  FakeServerHooks hooks;
  std::unique_ptr<ReadinessDispatcher> dispatcher;
  std::unique_ptr<qtftp::test::TempRoot> root;
  std::unique_ptr<TFTPServer> server;
};

TEST_F(TFTPServerIpv6Test, OneDualStackSocketServesIpv4AndIpv6Peers) {
  ASSERT_TRUE(server->listen("", "", true));
  dispatcher->start(*server);
  EXPECT_EQ(server->port(1), 0) << "one socket only";
  EXPECT_TRUE(fetchSix("10.9.0.1"));
  EXPECT_TRUE(fetchSix("fd00::1"));
}

TEST_F(TFTPServerIpv6Test, BothAddressesConfiguredListenOnTwoSockets) {
  ASSERT_TRUE(server->listen("10.9.0.1", "fd00::1", true));
  dispatcher->start(*server);
  EXPECT_EQ(server->port(1), 69);
  EXPECT_TRUE(fetchSix("10.9.0.1"));
  EXPECT_TRUE(fetchSix("fd00::1"));
  EXPECT_EQ(run("curl -sS -o /dev/null tftp://[fd00::1]/six.bin"), 0);
}

TEST_F(TFTPServerIpv6Test, IPv6WithoutPlatformSupportIsAlarmedAndServesIpv4Only) {
  hooks.ipv6 = false;
  ASSERT_TRUE(server->listen("10.9.0.1", "fd00::1", true));
  dispatcher->start(*server);
  EXPECT_TRUE(hooks.raised("IPv6InterfaceNotInstalled"));
  EXPECT_EQ(server->port(1), 0);
  EXPECT_TRUE(fetchSix("10.9.0.1"));
}

}  // namespace
}  // namespace tftp
