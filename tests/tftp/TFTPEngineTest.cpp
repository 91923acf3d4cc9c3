// The TFTP protocol engine over real loopback sockets: a client socket asks the listening socket
// for a file, the engine serves it block by block while the test plays the I/O worker
// (processMessage after each datagram arrives). Counters, alarms, the clock and the listen
// thread's pause are faked.
#include "tftp/TFTPEngine.h"

#include "service/TraceCapture.h"
#include "tftp/CReqContext.h"
#include "tftp/ListenPause.h"
#include "tftp/TFTPServer.h"
#include "tftp/TftpEngineHooks.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace tftp {
namespace {

// Records every engine callback as a counter or list so tests can count sends, acknowledgements,
// stops and aborts; nothing else is reported back to the engine.
class FakeHooks : public TftpEngineHooks {
 public:
  void servingFileWarning(const ServingFileWarning& w) override { warnings.push_back(w); }
  void segmentSent() override { ++sent; }
  void segmentAcknowledged() override { ++acknowledged; }
  void requestProcessed() override { ++processed; }
  void requestAborted() override { ++aborted; }
  void requestReceived() override {}
  void requestOverflow() override {}
  // Always reports no transfers in progress.
  long transfersInProgress() override { return 0; }
  // The engine's only time source here; tests move this field to drive checkStale without waiting.
  std::time_t now() override { return clock; }
  void transferStopped(CReqContext&) override { ++stopped; }
  // Hands the pause to test::ListenPause, whose recorded lengths, flag and lock state the
  // closed-socket test checks.
  void pauseListening(std::chrono::seconds length) override { pauses.pause(length); }
  std::vector<ServingFileWarning> warnings;
  test::ListenPause pauses;
  // Starts at 1000, which is why the read-request test expects m_InitialRequestTime to be 1000.
  std::time_t clock = 1000;
  int sent = 0, acknowledged = 0, processed = 0, aborted = 0, stopped = 0;
};

// Serves a fixed string as the file; failAt makes a read fail with EIO once that many bytes have
// been handed out.
class StringSource : public BlockSource {
 public:
  explicit StringSource(std::string bytes, int failAt = -1)
      : m_bytes(std::move(bytes)), m_failAt(failAt) {}
  int readBlock(char* dst, std::size_t max) override {
    // The check uses the offset before reading: with 1000 bytes and failAt 512, a first read of
    // 512 succeeds and the next one, at offset 512, fails.
    if (m_failAt >= 0 && m_offset >= static_cast<std::size_t>(m_failAt)) {
      errno = EIO;
      return -1;
    }
    // Once everything is read this returns 0, so an empty file yields one empty block; with max
    // 512, 1025 bytes come out as 512, 512 and 1.
    const std::size_t n = std::min(max, m_bytes.size() - m_offset);
    std::memcpy(dst, m_bytes.data() + m_offset, n);
    m_offset += n;
    return static_cast<int>(n);
  }

 private:
  std::string m_bytes;
  int m_failAt;
  std::size_t m_offset = 0;
};

// A UDP socket bound to 127.0.0.1 on an ephemeral port.
struct Udp {
  // Port 0 in the value-initialised address lets the kernel pick a free port, so parallel fixtures
  // never collide.
  Udp() : fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  ~Udp() { ::close(fd); }
  Udp(const Udp&) = delete;
  Udp& operator=(const Udp&) = delete;
  [[nodiscard]] std::uint16_t port() const { return ntohs(address(fd).sin_port); }
  // Rewrites the host to loopback so a socket bound to the wildcard address can still be addressed
  // from these sockets.
  static sockaddr_in address(int s) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }
  // Takes the destination as a descriptor from this process and looks up its bound port, so tests
  // never handle addresses.
  void sendTo(int toFd, const std::string& bytes) const {
    const sockaddr_in to = address(toFd);
    ASSERT_EQ(::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                       sizeof to),
              static_cast<ssize_t>(bytes.size()));
  }
  // The next datagram, or "" after 30 seconds without one (it is sent before the wait begins).
  [[nodiscard]] std::string receive() const { return waitFor(fd) ? recvAll() : std::string(); }
  // Reads exactly one datagram of up to 1024 bytes; an empty datagram and a failed read both come
  // back as "".
  [[nodiscard]] std::string recvAll() const {
    char buf[1024];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }
  static bool waitFor(int s) {
    pollfd p{s, POLLIN, 0};
    // True only when the socket became readable within 30 seconds.
    return ::poll(&p, 1, 30000) == 1;
  }
  int fd;
};

// Builds the 4-byte big-endian header, high byte first: number 513 becomes bytes 2 and 1, followed
// by rest.
std::string packet(int opcode, int number, const std::string& rest = {}) {
  std::string p{static_cast<char>(opcode >> 8), static_cast<char>(opcode & 0xff),
                static_cast<char>(number >> 8), static_cast<char>(number & 0xff)};
  return p + rest;
}

std::string rrq(const std::string& name) {
  // Opcode 1, then name and mode each ended by a NUL; the mode is upper case to check that the
  // engine lower-cases it.
  return std::string("\0\1", 2) + name + '\0' + "OCTET" + '\0';
}

class TFTPEngineTest : public testing::Test {
 protected:
  // The listening socket is handed over before any test body runs.
  TFTPEngineTest() { engine.setServerSocket(server.fd); }

  // The client asks for a file; the engine accepts it and sends the first block.
  void startTransfer(std::string content, int failAt = -1) {
    // The steps run in the order the engine needs: read and classify the request, open the
    // transfer socket, fill block 1 from the source, and only then start async I/O, so the first
    // asyncWrite has data to send.
    engine.initialize();
    request.resetTransfer();
    // The backslash in the name is there to check that the engine turns it into a slash.
    client.sendTo(server.fd, rrq("dir\\file.bin"));
    ASSERT_GT(engine.getRequest(), 0);
    ASSERT_TRUE(engine.isReadRequest());
    ASSERT_TRUE(engine.openTransferSocket());
    request.m_source = std::make_unique<StringSource>(std::move(content), failAt);
    request.m_Tx.fillCurrent(*request.m_source);
    ASSERT_TRUE(engine.startAsyncIO());
  }
  // One datagram arrives at the transfer socket; the engine handles it.
  bool deliver(const Udp& from, const std::string& bytes) {
    from.sendTo(engine.getTransportHandle(), bytes);
    // Waits until the datagram is readable so processMessage never runs against an empty socket.
    EXPECT_TRUE(Udp::waitFor(engine.getTransportHandle()));
    return engine.processMessage();
  }

  // Declared before engine because engine is built from references to both.
  FakeHooks hooks;
  CReqContext request;
  TFTPEngine engine{request, hooks};
  Udp server, client;
};

TEST_F(TFTPEngineTest, ReadRequestIsTakenApartAndModeLowerCased) {
  startTransfer("x");
  EXPECT_EQ(request.m_szFileName, "dir/file.bin");
  EXPECT_EQ(request.m_szOrigFileName, "dir/file.bin");
  EXPECT_EQ(engine.mode(), "octet");
  EXPECT_EQ(request.m_InitialRequestTime, 1000);
  // The socket was open, so reading the request must not pause the listen thread.
  EXPECT_TRUE(hooks.pauses.lengths().empty()) << "an open socket is read without a pause";
  // The correlation tag must carry the client's address and port between tildes.
  EXPECT_NE(request.m_CorrelationTagBuff.find("~127.0.0.1~" + std::to_string(client.port())),
            std::string::npos);
}

// A write request is refused, and the refusal comes from the listening port because no transfer
// socket exists.
TEST_F(TFTPEngineTest, RefusedRequestIsAnsweredFromTheListeningPort) {
  client.sendTo(server.fd, packet(WRQ, 0, "f\0octet"));
  ASSERT_GT(engine.getRequest(), 0);
  EXPECT_FALSE(engine.isReadRequest());
  EXPECT_TRUE(engine.sendNAK(kIllegalOperation));
  sockaddr_in from{};
  socklen_t len = sizeof from;
  char buf[64] = {};
  ASSERT_TRUE(Udp::waitFor(client.fd));
  const ssize_t n =
      ::recvfrom(client.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)),
            packet(ERROR, kIllegalOperation, std::string("Illegal TFTP operation") + '\0'));
  EXPECT_EQ(ntohs(from.sin_port), server.port());
}

struct SizeCase {
  const char* name;
  std::size_t size;
  // Expected DATA count: a file of exactly 512 bytes takes 2 blocks, because the transfer needs a
  // final short block, here an empty one.
  int blocks;
};

// Gives gtest the case name to print instead of raw bytes.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class TFTPEngineSizeTest : public TFTPEngineTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(TFTPEngineSizeTest, FileArrivesWholeAndEndsWithAShortBlock) {
  std::string content(GetParam().size, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) {
    // Multiplying by 7 makes each byte depend on its position, so a shifted or repeated block
    // would not compare equal.
    content[i] = static_cast<char>(i * 7);
  }
  startTransfer(content);
  ASSERT_TRUE(engine.asyncWrite(false));
  std::string received;
  // Each block is checked for its number and acknowledged; after the last ACK the engine ends the
  // transfer itself.
  for (int block = 1; block <= GetParam().blocks; ++block) {
    SCOPED_TRACE(block);
    const std::string data = client.receive();
    ASSERT_GE(data.size(), 4u);
    EXPECT_EQ(readNumber(data.data()), DATA);
    ASSERT_EQ(readNumber(data.data() + 2), block);
    received += data.substr(4);
    EXPECT_TRUE(deliver(client, packet(ACK, block)));
  }
  EXPECT_EQ(received, content);
  EXPECT_FALSE(engine.inAsyncIO());
  // A completed transfer is reported as processed and stopped exactly once, with one send and one
  // acknowledgement per block.
  EXPECT_EQ(hooks.processed, 1);
  EXPECT_EQ(hooks.sent, GetParam().blocks);
  EXPECT_EQ(hooks.acknowledged, GetParam().blocks);
  EXPECT_EQ(hooks.stopped, 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TFTPEngineSizeTest,
                         testing::Values(SizeCase{"empty", 0, 1}, SizeCase{"short", 100, 1},
                                         SizeCase{"exactBlock", 512, 2},
                                         SizeCase{"twoBlocksAndABit", 1025, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TFTPEngineTest, StrangerGetsUnknownTransferIdAndTransferGoesOn) {
  // 600 bytes give a full block of 516 bytes with header, then 88 bytes in block 2.
  startTransfer(std::string(600, 'z'));
  ASSERT_TRUE(engine.asyncWrite(false));
  ASSERT_EQ(client.receive().size(), 516u);
  Udp stranger;
  // An ACK from another port gets an Unknown transfer ID error, is not counted as an
  // acknowledgement, and leaves the transfer running.
  EXPECT_TRUE(deliver(stranger, packet(ACK, 1)));
  EXPECT_EQ(stranger.receive(),
            packet(ERROR, kUnknownTransferId, std::string("Unknown transfer ID") + '\0'));
  EXPECT_TRUE(engine.inAsyncIO());
  EXPECT_EQ(hooks.acknowledged, 0);
  EXPECT_TRUE(deliver(client, packet(ACK, 1)));
  EXPECT_EQ(client.receive(), packet(DATA, 2, std::string(88, 'z')));
}

struct AbortCase {
  const char* name;
  std::string reply;
  // Whether the reply must also raise exactly one ServingFileWarning.
  bool alarm;
};

void PrintTo(const AbortCase& c, std::ostream* os) { *os << c.name; }

class TFTPEngineAbortTest : public TFTPEngineTest, public testing::WithParamInterface<AbortCase> {};

// Each violation ends the transfer: processMessage returns false, the transfer stops once, and the
// client gets no error packet.
TEST_P(TFTPEngineAbortTest, ProtocolViolationStopsTheTransferWithoutAnError) {
  startTransfer(std::string(2000, 'q'));
  ASSERT_TRUE(engine.asyncWrite(false));
  ASSERT_EQ(client.receive().size(), 516u);
  EXPECT_FALSE(deliver(client, GetParam().reply));
  EXPECT_FALSE(engine.inAsyncIO());
  EXPECT_EQ(hooks.stopped, 1);
  EXPECT_EQ(hooks.warnings.size(), GetParam().alarm ? 1u : 0u);
  pollfd p{client.fd, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 100), 0) << "nothing is sent to the client";
}

INSTANTIATE_TEST_SUITE_P(
    Violations, TFTPEngineAbortTest,
    testing::Values(AbortCase{"clientError", packet(ERROR, 0, std::string("x") + '\0'), false},
                    AbortCase{"dataOpcode", packet(DATA, 1), false},
                    AbortCase{"outOfSync", packet(ACK, 7), false},
                    AbortCase{"shortAck", std::string("\0\4\0", 3), true},
                    AbortCase{"emptyDatagram", std::string(), true}),
    [](const auto& info) { return std::string(info.param.name); });

// After block 2 goes out, a repeated ACK 1 leaves the block index at 2; the resend repeats block
// 2, and since sent stays 2, asyncWrite(true) does not call segmentSent.
TEST_F(TFTPEngineTest, DuplicateAckOfPreviousBlockChangesNothing) {
  startTransfer(std::string(1500, 'd'));
  ASSERT_TRUE(engine.asyncWrite(false));
  ASSERT_EQ(client.receive().size(), 516u);
  ASSERT_TRUE(deliver(client, packet(ACK, 1)));
  ASSERT_EQ(client.receive().size(), 516u);
  EXPECT_TRUE(deliver(client, packet(ACK, 1)));
  EXPECT_TRUE(engine.inAsyncIO());
  EXPECT_EQ(request.m_Tx.m_block_index, 2);
  EXPECT_TRUE(engine.asyncWrite(true));
  EXPECT_EQ(readNumber(client.receive().data() + 2), 2) << "a resend repeats the block";
  EXPECT_EQ(hooks.sent, 2);
}

TEST_F(TFTPEngineTest, LongAckIsReadAsItsFirstFourBytes) {
  startTransfer(std::string(10, 'l'));
  ASSERT_TRUE(engine.asyncWrite(false));
  // 10 bytes fit in one block of 14 bytes with header, so the ACK ends the transfer.
  ASSERT_EQ(client.receive().size(), 14u);
  EXPECT_TRUE(deliver(client, packet(ACK, 1, "trailing bytes")));
  EXPECT_EQ(hooks.processed, 1);
}

TEST_F(TFTPEngineTest, ReadFailureSendsTheSystemErrorAndStops) {
  // failAt 512 lets block 1 fill, so the failure comes when the ACK asks for block 2; the client
  // gets error code 0 with strerror's text for EIO.
  startTransfer(std::string(1000, 'r'), 512);
  ASSERT_TRUE(engine.asyncWrite(false));
  ASSERT_EQ(client.receive().size(), 516u);
  EXPECT_FALSE(deliver(client, packet(ACK, 1)));
  EXPECT_EQ(client.receive(), packet(ERROR, 0, std::string(std::strerror(EIO)) + '\0'));
  EXPECT_FALSE(engine.inAsyncIO());
}

TEST_F(TFTPEngineTest, BlockNumberWrapsAfter65535) {
  startTransfer(std::string(1500, 'w'));
  // Set after block 1 was filled, so that block goes out numbered 65535 and the next one must wrap
  // to 0.
  request.m_Tx.m_block_index = 65535;
  ASSERT_TRUE(engine.asyncWrite(false));
  ASSERT_EQ(readNumber(client.receive().data() + 2), 65535);
  ASSERT_TRUE(deliver(client, packet(ACK, 65535)));
  EXPECT_EQ(readNumber(client.receive().data() + 2), 0);
  // After the wrap, ACK 65535 is a duplicate of the block before 0, not a violation.
  EXPECT_TRUE(deliver(client, packet(ACK, 65535))) << "duplicate of the block before 0";
  EXPECT_TRUE(engine.inAsyncIO());
}

struct WaitingCase {
  const char* name;
  // The string "stranger" is not sent as is: it stands for an ACK 1 from another socket.
  std::vector<std::string> datagrams;  // from the client, "stranger" from another port
  bool result;
  // Block 1 is read before the datagrams are sent, so it is never part of this list.
  std::vector<int> blocksSent;  // DATA blocks the client receives after block 1
  bool running;
  int strangersAnswered;
};

void PrintTo(const WaitingCase& c, std::ostream* os) { *os << c.name; }

class TFTPEngineWaitingTest : public TFTPEngineTest,
                              public testing::WithParamInterface<WaitingCase> {};

// Datagrams that wait together on the transfer socket are all taken at one readiness and handled
// in the order they arrived, as one readiness each would have handled them.
TEST_P(TFTPEngineWaitingTest, DatagramsWaitingTogetherAreHandledInArrivalOrder) {
  const WaitingCase& c = GetParam();
  startTransfer(std::string(2000, 'm'));
  ASSERT_TRUE(engine.asyncWrite(false));
  ASSERT_EQ(readNumber(client.receive().data() + 2), 1);
  Udp stranger;
  for (const std::string& d : c.datagrams) {
    if (d == "stranger") {
      stranger.sendTo(engine.getTransportHandle(), packet(ACK, 1));
    } else {
      client.sendTo(engine.getTransportHandle(), d);
    }
  }
  // Loopback queues a datagram before its send returns: all of them are waiting now.
  EXPECT_EQ(engine.processReady(), c.result);
  std::vector<int> blocks;
  // Collects every block that arrives with gaps under 100 ms.
  for (pollfd p{client.fd, POLLIN, 0}; ::poll(&p, 1, 100) == 1;) {
    blocks.push_back(readNumber(client.recvAll().data() + 2));
  }
  EXPECT_EQ(blocks, c.blocksSent);
  EXPECT_EQ(engine.inAsyncIO(), c.running);
  int answered = 0;
  for (pollfd p{stranger.fd, POLLIN, 0}; ::poll(&p, 1, 50) == 1; ++answered) {
    EXPECT_EQ(stranger.recvAll(),
              packet(ERROR, kUnknownTransferId, std::string("Unknown transfer ID") + '\0'));
  }
  EXPECT_EQ(answered, c.strangersAnswered);
  if (c.running) {
    // A second call finds the socket empty and returns false.
    EXPECT_FALSE(engine.processReady()) << "nothing is left waiting";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Batches, TFTPEngineWaitingTest,
    testing::Values(
        WaitingCase{"twoAcksInOrder", {packet(ACK, 1), packet(ACK, 2)}, true, {2, 3}, true, 0},
        WaitingCase{"twoAcksOutOfOrder", {packet(ACK, 2), packet(ACK, 1)}, false, {}, false, 0},
        WaitingCase{"strangerBetween",
                    {packet(ACK, 1), "stranger", packet(ACK, 1), packet(ACK, 2)},
                    true,
                    {2, 3},
                    true,
                    1},
        WaitingCase{"lastAckThenMore",
                    {packet(ACK, 1), packet(ACK, 2), packet(ACK, 3), packet(ACK, 4), "stranger"},
                    true,
                    {2, 3, 4},
                    false,
                    0},
        WaitingCase{"nothingWaiting", {}, false, {}, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Before any transfer starts, writing, processing and stopping all return false and no stop is
// reported.
TEST_F(TFTPEngineTest, NothingIsSentOutsideATransfer) {
  EXPECT_FALSE(engine.asyncWrite(false));
  EXPECT_FALSE(engine.processMessage());
  EXPECT_FALSE(engine.stopAsyncIO());
  EXPECT_EQ(hooks.stopped, 0);
}

// The sweep at whole seconds after the current block's first send; returns the
// outcomes seen.
std::string sweepUntil(TFTPEngine& engine, FakeHooks& hooks, int lastSecond) {
  // Collects "r<second> " for each resend and "x<second>" for the abandonment, e.g. "r4 x8".
  std::string outcomes;
  const std::time_t start = hooks.clock;
  // Stops early once the engine leaves async I/O, so nothing follows an "x".
  for (int second = 1; second <= lastSecond && engine.inAsyncIO(); ++second) {
    hooks.clock = start + second;
    switch (engine.checkStale()) {
      case TFTPEngine::StaleCheck::kWaiting:
        break;
      case TFTPEngine::StaleCheck::kResent:
        outcomes += "r" + std::to_string(second) + " ";
        break;
      case TFTPEngine::StaleCheck::kAbandoned:
        outcomes += "x" + std::to_string(second);
        break;
    }
  }
  return outcomes;
}

// Block 1 is resent after 4 seconds and given up after 8, which also counts one abort and one
// stop.
TEST_F(TFTPEngineTest, FirstBlockIsResentOnceThenAbandoned) {
  startTransfer(std::string(600, 'f'));
  ASSERT_TRUE(engine.asyncWrite(false));
  EXPECT_EQ(sweepUntil(engine, hooks, 60), "r4 x8");
  EXPECT_EQ(hooks.aborted, 1);
  EXPECT_EQ(hooks.stopped, 1);
  // The first send and the resend must be byte for byte the same.
  EXPECT_EQ(client.receive(), client.receive()) << "the resend repeats block 1";
}

TEST_F(TFTPEngineTest, LaterBlockIsResentUntilItsFirstSendIsStale) {
  startTransfer(std::string(1600, 'g'));
  ASSERT_TRUE(engine.asyncWrite(false));
  ASSERT_EQ(client.receive().size(), 516u);
  ASSERT_TRUE(deliver(client, packet(ACK, 1)));
  // A later block is resent every 4 seconds and abandoned at 28 seconds after its first send.
  EXPECT_EQ(sweepUntil(engine, hooks, 60), "r4 r8 r12 r16 r20 r24 x28");
  EXPECT_EQ(hooks.aborted, 1);
}

TEST_F(TFTPEngineTest, AckRestartsTheClockOfTheNextBlock) {
  startTransfer(std::string(1600, 'h'));
  ASSERT_TRUE(engine.asyncWrite(false));
  // One resend before the ACK raises the retry count, which the ACK then resets.
  EXPECT_EQ(sweepUntil(engine, hooks, 5), "r4 ");
  ASSERT_TRUE(deliver(client, packet(ACK, 1)));
  EXPECT_EQ(request.m_RetryCount, 0);
  // The sweep starts from the current clock, and 3 seconds after the next block's send is too
  // early for a resend.
  EXPECT_EQ(sweepUntil(engine, hooks, 3), "");
  EXPECT_TRUE(engine.inAsyncIO());
}

TEST_F(TFTPEngineTest, AClosedListeningSocketPausesTheListenThreadAMinuteUnderTheSleepLock) {
  struct Case {
    const char* name;
    bool given;  // the engine was given the socket, which is then closed under it
  };
  // The same result whether the engine held the socket that was closed or was never given a
  // socket.
  for (const Case& c : {Case{"ClosedUnderTheEngine", true}, Case{"NeverGiven", false}}) {
    SCOPED_TRACE(c.name);
    qtftp::test::TraceCapture trace;
    FakeHooks pausing;
    CReqContext context;
    TFTPEngine listening{context, pausing};
    Udp closed;
    listening.setServerSocket(c.given ? closed.fd : -1);
    // Sent before the close, so the request is lost along with the socket.
    client.sendTo(closed.fd, rrq("lost.bin"));
    ::close(closed.fd);
    // Marks the descriptor as gone so the destructor's close does nothing to a descriptor reused
    // since.
    closed.fd = -1;
    // Preset so the test can see that getRequest clears errno instead of leaving a receive error
    // behind.
    errno = EINTR;
    EXPECT_EQ(listening.getRequest(), -1);
    EXPECT_EQ(errno, 0) << "no receive error to count against the socket";
    EXPECT_EQ(pausing.pauses.lengths(),
              std::vector<std::chrono::seconds>{std::chrono::seconds(60)});
    // The flag and the write lock are sampled by ListenPause while the pause is running;
    // afterwards both must be released.
    EXPECT_TRUE(pausing.pauses.flagSet()) << "isSleepInvoked during the pause";
    EXPECT_TRUE(pausing.pauses.lockHeld()) << "sleepLock held for writing during the pause";
    EXPECT_FALSE(TFTPServer::isSleepInvoked);
    EXPECT_TRUE(RWLockTryReadGuard(TFTPEngine::sleepLock).held()) << "released after the pause";
    // The invalid socket is traced once and the read is never tried, so no receive failure is
    // traced.
    EXPECT_EQ(trace.count("serverSock is invalid"), 1u);
    EXPECT_EQ(trace.count("recv() failed"), 0u);
    EXPECT_TRUE(context.m_szFileName.empty());
  }
}

}  // namespace
}  // namespace tftp
