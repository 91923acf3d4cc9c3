// The network service itself: the factory registry, signals for network processes that do not
// exist, registering a descriptor twice, and readiness recovered after the kernel's fallback to
// SIGIO (real-time signal queue overflow).
#include "net/SdlNetworkService.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "NetFixture.h"
#include "RawPeer.h"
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

class ReadinessTest : public NetTest {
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

TEST_F(ReadinessTest, AfterTheKernelsFallbackToSigioEverySocketIsLookedAtAgain) {
  RawPeer peer;
  const SdlProcessId connection = acceptOne(peer);
  ASSERT_FALSE(connection.isNull());
  SdlReadReq read;
  read.numBytes = 4;
  owner->send(read, connection);
  ASSERT_TRUE(log->waitFor("Async Read Initiated - asyncReadRequest"));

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

}  // namespace
}  // namespace net_test
