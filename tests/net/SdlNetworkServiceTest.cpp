// The network service itself: the factory registry, signals for network processes that do not
// exist, registering a descriptor twice, readiness recovered after the kernel's fallback to
// SIGIO (real-time signal queue overflow), and the count of bytes come in on a connection.
#include "net/SdlNetworkService.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "NetFixture.h"
#include "RawPeer.h"
#include "net/SdlConnectionBase.h"
#include "net/SdlDefaultSocketProtocol.h"
#include "net/SdlTCPConnection.h"

namespace net_test {
namespace {

class NamedFactory : public SdlDefaultSocketProtocolFactory {
 public:
  using SdlDefaultSocketProtocolFactory::SdlDefaultSocketProtocolFactory;
};

TEST(SdlNetworkServiceFactoryTest, FactoriesAreFoundByExactName) {
  SdlSocketProtocolFactory* fallback = SdlNetworkService::getSocketProtocolFactory(nullptr);
  ASSERT_NE(fallback, nullptr);
  EXPECT_STREQ(fallback->getSocketProtocolName(), "DefaultSocketProtocol");
  EXPECT_EQ(SdlNetworkService::getSocketProtocolFactory(""), fallback);
  EXPECT_EQ(SdlNetworkService::getSocketProtocolFactory("TestProtocol"), nullptr);
  static NamedFactory first("TestProtocol");
  static NamedFactory second("TestProtocol");
  EXPECT_TRUE(SdlNetworkService::addProtocolFactory(&first));
  EXPECT_FALSE(SdlNetworkService::addProtocolFactory(&second));
  EXPECT_EQ(SdlNetworkService::getSocketProtocolFactory("TestProtocol"), &first);
  EXPECT_EQ(SdlNetworkService::getSocketProtocolFactory("testprotocol"), nullptr);
}

TEST_F(NetTest, ASignalForAMissingNetworkProcessIsAnsweredWithProcessNE) {
  SdlCloseReq close;
  owner->send(close, SdlProcessId(SdlService::myNodeId, SdlService::myAppId,
                                  SdlTCPConnection::myType.number(), 999));
  auto ne = owner->waitFor<SdlProcessNE>();
  ASSERT_TRUE(ne);
  EXPECT_STREQ(ne->srcSignalName.text(), "SdlCloseReq");
  EXPECT_TRUE(log->waitFor("Destination process does not exist"));
}

TEST_F(NetTest, ADescriptorIsRegisteredOnce) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  SdlNetworkService* service = SdlNetworkService::instance();
  const SdlSignalTagBase tag;
  EXPECT_TRUE(service->asyncOpen(pair[0], owner->processId(), tag, 6, "test"));
  EXPECT_FALSE(service->asyncOpen(pair[0], owner->processId(), tag, 6, "again"));
  EXPECT_TRUE(log->waitFor("Async Open - already exists, asyncOpen caller(again)"));
  EXPECT_FALSE(service->asyncReadRequest(pair[0], SdlProcessId(1, 600, 77, 1), tag, 4, false));
  service->dropSocket(pair[0], owner->processId());
  EXPECT_FALSE(service->isRegistered(pair[0]));
  ::close(pair[0]);
  ::close(pair[1]);
}

// One connection accepted from a raw peer.
class AcceptedTest : public NetTest {
 protected:
  SdlProcessId acceptOne(RawPeer& peer) {
    SdlListenReq req;
    req.listenAddress.setBuffer("127.0.0.1");
    owner->send(req, tcpService());
    auto listening = owner->waitFor<SdlListenRsp>();
    if (!listening || !peer.connect("127.0.0.1", listening->port)) {
      return SdlProcessId();
    }
    auto ind = owner->waitFor<SdlConnectionInd>();
    if (!ind) {
      return SdlProcessId();
    }
    SdlConnectionAck ack;
    owner->send(ack, ind->mSenderPid);
    return ind->mSenderPid;
  }
};

class ReadinessTest : public AcceptedTest {
 protected:
  // True once every readiness signal the kernel queued before the call has been handled: a
  // socket pair of the test's own, whose number the service has not had before, is made ready
  // behind them, and the signals of one number are taken, piped, listed and handled one at a
  // time in the order the kernel queued them. Its read answer goes to an owner that handles
  // none; the read's trace line says it was handled.
  bool readinessHandledSoFar() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      return false;
    }
    SdlNetworkService& service = *SdlNetworkService::instance();
    const SdlSignalTagBase tag;
    const bool handled = service.asyncOpen(pair[0], owner->processId(), tag, 6, "marker") &&
                         service.asyncReadRequest(pair[0], owner->processId(), tag, 1, false) &&
                         ::write(pair[1], "m", 1) == 1 &&
                         log->waitFor("fd: " + std::to_string(pair[0]) + " - Read - Len: 1 [6d]");
    service.dropSocket(pair[0], owner->processId());
    ::close(pair[0]);
    ::close(pair[1]);
    return handled;
  }
};

TEST_F(ReadinessTest, AfterTheKernelsFallbackToSigioEverySocketIsLookedAtAgain) {
  RawPeer peer;
  const SdlProcessId connection = acceptOne(peer);
  ASSERT_FALSE(connection.isNull());
  SdlReadReq read;
  read.numBytes = 4;
  owner->send(read, connection);
  ASSERT_TRUE(log->waitFor("Async Read Initiated - asyncReadRequest"));
  // The request tries its read once after that line, holding the socket table: the count waits
  // for the table, and the try found nothing.
  EXPECT_EQ(SdlNetworkService::instance()->arrivedBytes(connection), 0);
  // A readiness signal of the socket queued earlier and handled late would find the data below
  // as the rescan under test does.
  ASSERT_TRUE(readinessHandledSoFar());

  // Lose the readiness signal of the arriving data, as an overflowing signal queue does.
  struct sigaction saved {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGRTMAX, &ignore, &saved), 0);
  ASSERT_TRUE(peer.write("late"));
  EXPECT_FALSE(owner->waitFor<SdlReadRsp>(std::chrono::milliseconds(300)));
  ASSERT_EQ(::sigaction(SIGRTMAX, &saved, nullptr), 0);

  // The kernel's fallback signal makes the service look at every registered socket.
  ASSERT_EQ(::kill(::getpid(), SIGIO), 0);
  auto got = owner->waitFor<SdlReadRsp>();
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(got->sdlDataBuffer.mBuffer, got->sdlDataBuffer.mLen), "late");
}

class ArrivedBytesTest : public AcceptedTest {
 protected:
  void read(const SdlProcessId& connection, int bytes, bool partial) {
    SdlReadReq req;
    req.numBytes = bytes;
    req.allowPartialRead = partial;
    owner->send(req, connection);
  }
  // The bytes of the owner's next read answer; "<none>" when none comes in time.
  std::string nextAnswer() {
    auto rsp = owner->waitFor<SdlReadRsp>();
    return rsp ? std::string(rsp->sdlDataBuffer.mBuffer, rsp->sdlDataBuffer.mLen) : "<none>";
  }
  // Bounded: the counts reached once the peer's bytes are in and a posted read took its share.
  static bool reaches(const SdlProcessId& connection, std::int64_t arrived, int inKernel) {
    return runtime_test::waitUntil([&] {
      return SdlNetworkService::instance()->arrivedBytes(connection) == arrived &&
             heldByKernel(connection) == inKernel;
    });
  }
};

TEST_F(ArrivedBytesTest, BytesCountFromTheirArrivalWhereverTheyWaitAndNoneIsRead) {
  RawPeer peer;
  const SdlProcessId connection = acceptOne(peer);
  ASSERT_FALSE(connection.isNull());
  SdlNetworkService& service = *SdlNetworkService::instance();
  EXPECT_EQ(service.arrivedBytes(connection), 0);

  // No read posted: the kernel holds them, and counting them takes none away.
  ASSERT_TRUE(peer.write("0123456789"));
  EXPECT_TRUE(reaches(connection, 10, 10));
  read(connection, 4, false);
  EXPECT_EQ(nextAnswer(), "0123");
  // Four taken by a read, six still in the kernel.
  EXPECT_EQ(service.arrivedBytes(connection), 10);
  EXPECT_EQ(heldByKernel(connection), 6);

  // A full read of eight takes these six into its buffer and waits, unanswered, for two more.
  read(connection, 8, false);
  EXPECT_TRUE(reaches(connection, 10, 0));
  EXPECT_FALSE(owner->received<SdlReadRsp>());
  ASSERT_TRUE(peer.write("ab"));
  EXPECT_EQ(nextAnswer(), "456789ab");
  EXPECT_EQ(service.arrivedBytes(connection), 12);
  // Bytes that come while a read waits go to its buffer, not to the kernel's.
  read(connection, 8, false);
  ASSERT_TRUE(peer.write("cde"));
  EXPECT_TRUE(reaches(connection, 15, 0));
  EXPECT_FALSE(owner->received<SdlReadRsp>());
  ASSERT_TRUE(peer.write("fghij"));
  EXPECT_EQ(nextAnswer(), "cdefghij");
  EXPECT_EQ(service.arrivedBytes(connection), 20);

  // A process that is no connection, and a connection whose socket is gone.
  EXPECT_EQ(service.arrivedBytes(owner->processId()), -1);
  EXPECT_EQ(service.arrivedBytes(SdlProcessId()), -1);
  read(connection, 512, true);
  peer.close();
  ASSERT_TRUE(owner->waitFor<SdlCloseInd>());
  EXPECT_EQ(service.arrivedBytes(connection), -1);
}

}  // namespace
}  // namespace net_test
