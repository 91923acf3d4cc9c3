// The UDP family through real loopback sockets: a listener that opens one connection per
// datagram, a connector whose writes each go to their own address, the datagram protocol's
// indications and write queue, and datagrams exchanged with another process (socat).
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "NetFixture.h"
#include "UdpPeer.h"
#include "support/ChildProcess.h"
#include "support/PrivateNetwork.h"
#include "support/TempRoot.h"

namespace net_test {
namespace {

// Each helper sends a request to the UDP service from the test's owner process and blocks for the
// matching response, which comes back null when none arrives.
class SdlUDPTest : public NetTest {
 protected:
  // Port 0 lets the system choose a free port, which the response reports; 17 is the IP protocol
  // number of UDP. The correlator 3 comes back as listenAppCorr in every connection indication the
  // listener raises.
  std::unique_ptr<SdlListenRsp> listen(const char* protocol = "SdlUDPProtocol") {
    SdlListenReq req;
    req.listenAddress.setBuffer("127.0.0.1");
    req.listenPort = 0;
    req.mProtocol = 17;
    req.protocolName.setBuffer(protocol);
    req.appCorr = 3;
    owner->send(req, udpService());
    return owner->waitFor<SdlListenRsp>();
  }
  // The next connection indication, acknowledged with `appCorr`.
  std::unique_ptr<SdlConnectionInd> accept(unsigned appCorr = 5) {
    auto ind = owner->waitFor<SdlConnectionInd>();
    // On a timed-out wait the null indication is returned unacknowledged; otherwise the
    // acknowledgement goes to the new connection's process, and its correlator (5 by default)
    // returns in that connection's data indications.
    if (ind) {
      SdlConnectionAck ack;
      ack.appCorr = appCorr;
      owner->send(ack, ind->mSenderPid);
    }
    return ind;
  }
  // A local port of 0 lets the system choose; correlator 8 returns in the connector's data
  // indications. A missing response yields a null process id, which callers test with isNull.
  SdlProcessId connect(unsigned localPort = 0, const std::string& address = "127.0.0.1") {
    SdlConnectReq req;
    req.localAddress.setBuffer(address.c_str());
    req.localPort = localPort;
    req.mFamily = familyOf(address);
    req.mProtocol = 17;
    req.protocolName.setBuffer("SdlUDPProtocol");
    req.appCorr = 8;
    owner->send(req, udpService());
    auto rsp = owner->waitFor<SdlConnectRsp>();
    return rsp ? rsp->mSenderPid : SdlProcessId();
  }
  void write(const SdlProcessId& connection, const std::string& bytes, unsigned port,
             const std::string& address = "127.0.0.1") {
    SdlWriteReq req(bytes.data(), static_cast<int>(bytes.size()));
    // The destination's family must match the connector's socket, so it is derived from the same
    // address text.
    req.addr.set(static_cast<u_short>(port), address.c_str(), 1, familyOf(address));
    owner->send(req, connection);
  }
  static int familyOf(const std::string& address) {
    return address.find(':') != std::string::npos ? AF_INET6 : AF_INET;
  }
};

TEST_F(SdlUDPTest, EachDatagramOnTheListenerBecomesAConnectionOfItsOwn) {
  auto listening = listen();
  ASSERT_TRUE(listening);
  UdpPeer peer;
  ASSERT_TRUE(peer.sendTo(listening->port, "first"));
  ASSERT_TRUE(peer.sendTo(listening->port, "second"));

  auto one = accept();
  auto two = accept();
  ASSERT_TRUE(one && two);
  // Both datagrams come from one peer port, yet each makes its own connection process with its own
  // local socket.
  EXPECT_NE(one->mSenderPid, two->mSenderPid);
  EXPECT_NE(one->localPort, two->localPort);
  EXPECT_EQ(one->peerPort, peer.port());
  EXPECT_EQ(one->listenPort, listening->port);
  EXPECT_EQ(one->listenAppCorr, 3u);

  auto a = owner->waitFor<SdlDataInd>();
  auto b = owner->waitFor<SdlDataInd>();
  ASSERT_TRUE(a && b);
  // Concatenating checks that the data arrives in send order: "first" before "second".
  EXPECT_EQ(text(a->sdlDataBuffer) + text(b->sdlDataBuffer), "firstsecond");
  EXPECT_EQ(a->addr.get_port_number(), peer.port());
  EXPECT_EQ(a->appCorr, 5u);

  // The peer goes on with the connection's own port, and the connection answers from it.
  const SdlProcessId connection = a->mSenderPid;
  // The first data indication may belong to either connection, so its port is taken from whichever
  // indication has the same process id.
  const unsigned connectionPort = connection == one->mSenderPid ? one->localPort : two->localPort;
  ASSERT_TRUE(peer.sendTo(connectionPort, "again"));
  auto later = owner->waitFor<SdlDataInd>();
  ASSERT_TRUE(later);
  EXPECT_EQ(text(later->sdlDataBuffer), "again");
  EXPECT_EQ(later->mSenderPid, connection);

  // The reply leaves through the connection's own socket, so the peer sees connectionPort as the
  // source rather than the listening port.
  write(connection, "reply", peer.port());
  std::string got;
  unsigned from = 0;
  ASSERT_TRUE(peer.receive(got, from));
  EXPECT_EQ(got, "reply");
  EXPECT_EQ(from, connectionPort);
}

TEST_F(SdlUDPTest, AnEmptyDatagramMakesNoConnection) {
  auto listening = listen();
  ASSERT_TRUE(listening);
  UdpPeer peer;
  // The empty datagram goes first; only "x" should produce a connection.
  ASSERT_TRUE(peer.sendTo(listening->port, ""));
  ASSERT_TRUE(peer.sendTo(listening->port, "x"));
  auto ind = accept();
  ASSERT_TRUE(ind);
  auto data = owner->waitFor<SdlDataInd>();
  ASSERT_TRUE(data);
  EXPECT_EQ(text(data->sdlDataBuffer), "x");
  // A 300 ms wait with nothing arriving shows the empty datagram raised no second indication.
  EXPECT_FALSE(owner->waitFor<SdlConnectionInd>(std::chrono::milliseconds(300)));
}

TEST_F(SdlUDPTest, TheLargestDatagramArrivesWhole) {
  auto listening = listen();
  ASSERT_TRUE(listening);
  UdpPeer peer;
  // 65507 is the largest UDP payload over IPv4: 65535 less the 20-byte IP header and the 8-byte
  // UDP header.
  const std::string big(65507, 'z');
  ASSERT_TRUE(peer.sendTo(listening->port, big));
  ASSERT_TRUE(accept());
  auto data = owner->waitFor<SdlDataInd>();
  ASSERT_TRUE(data);
  EXPECT_EQ(data->sdlDataBuffer.mLen, 65507);
}

// The parameter is the loopback address, which also fixes the family of the connector and of both
// peers.
class SdlUDPFamilyTest : public SdlUDPTest, public testing::WithParamInterface<const char*> {};

// Each write goes to its own address with the length of its family's address (16 bytes for
// IPv4, 28 for IPv6).
TEST_P(SdlUDPFamilyTest, ConnectorWritesGoInOrderEachToItsOwnAddress) {
  const std::string address = GetParam();
  const SdlProcessId connection = connect(0, address);
  ASSERT_FALSE(connection.isNull());
  UdpPeer left(address);
  UdpPeer right(address);
  write(connection, "one", left.port(), address);
  write(connection, "two", right.port(), address);
  write(connection, "three", left.port(), address);
  std::string got;
  unsigned from = 0;
  ASSERT_TRUE(left.receive(got, from));
  EXPECT_EQ(got, "one");
  ASSERT_TRUE(left.receive(got, from));
  EXPECT_EQ(got, "three");
  ASSERT_TRUE(right.receive(got, from));
  EXPECT_EQ(got, "two");

  // Datagrams to the connector's socket come back as indications with their source.
  ASSERT_TRUE(right.sendTo(from, "back"));
  auto data = owner->waitFor<SdlDataInd>();
  ASSERT_TRUE(data);
  EXPECT_EQ(text(data->sdlDataBuffer), "back");
  EXPECT_EQ(data->addr.get_port_number(), right.port());
  EXPECT_EQ(data->addr.get_type(), familyOf(address));
  EXPECT_EQ(data->appCorr, 8u);
  // No read request was made, so the read correlator stays 0.
  EXPECT_EQ(data->appReadCorr, 0u);
}

// Instances are named by index: the first value is IPv4, the second IPv6.
INSTANTIATE_TEST_SUITE_P(Families, SdlUDPFamilyTest, testing::Values("127.0.0.1", "::1"),
                         [](const auto& info) { return info.index == 0 ? "IPv4" : "IPv6"; });

// Requests that come while a datagram is being sent wait in the protocol's queue; each
// completion starts the next, in the order they came, each to its own address.
TEST_F(SdlUDPTest, WritesQueuedBehindOneInProgressGoInOrderAsEachBeforeCompletes) {
  const SdlProcessId connection = connect();
  ASSERT_FALSE(connection.isNull());
  UdpPeer near;
  UdpPeer far;
  struct Datagram {
    const char* bytes;
    UdpPeer* to;
  };
  const Datagram sent[] = {{"one", &near}, {"two", &near}, {"three", &near}, {"four", &far}};
  std::string got;
  unsigned from = 0;
  // The requests are handed to the protocol object directly inside the callback instead of being
  // sent as messages.
  ASSERT_TRUE(withProtocolHeld(connection, [&](SdlSocketProtocol& protocol) {
    for (const Datagram& d : sent) {
      SdlWriteReq req(d.bytes, static_cast<int>(std::strlen(d.bytes)));
      req.addr.set(static_cast<u_short>(d.to->port()), "127.0.0.1", 1, AF_INET);
      protocol.handleWriteReq(req);
    }
    // The first has left; the others are queued behind its completion.
    ASSERT_TRUE(near.receive(got, from));
    EXPECT_EQ(got, "one");
    // A zero time-out polls without waiting, so these only show nothing else has been sent yet.
    EXPECT_FALSE(near.receive(got, from, 0));
    EXPECT_FALSE(far.receive(got, from, 0));
  }));
  for (const char* expected : {"two", "three"}) {
    ASSERT_TRUE(near.receive(got, from)) << expected;
    EXPECT_EQ(got, expected);
  }
  ASSERT_TRUE(far.receive(got, from));
  EXPECT_EQ(got, "four");
  // A 200 ms silence shows no datagram was sent twice.
  EXPECT_FALSE(near.receive(got, from, 200));
}

TEST_F(SdlUDPTest, ReadRequestsAreNotServedByTheDatagramProtocol) {
  const SdlProcessId connection = connect();
  ASSERT_FALSE(connection.isNull());
  SdlReadReq read;
  read.numBytes = 10;
  owner->send(read, connection);
  // The refusal is visible only in the log; no response message is awaited.
  EXPECT_TRUE(log->waitFor("ReadReq not supported by this SocketProtocol(SdlUDPProtocol)"));
}

// Datagrams exchanged with another process, on fixed ports of a private network.
class SdlUDPProcessTest : public SdlUDPTest {
 protected:
  // The fixed ports 9998 and 9999 need a private network; when entering it fails the test is
  // skipped, before the base set-up runs.
  void SetUp() override {
    const std::string failed = qtftp::test::PrivateNetwork::enter();
    if (!failed.empty()) {
      GTEST_SKIP() << failed;
    }
    SdlUDPTest::SetUp();
  }
  // Holds the file socat appends the received datagrams to.
  qtftp::test::TempRoot root;
};

TEST_F(SdlUDPProcessTest, SocatReceivesTheConnectorsDatagramsAndItsAnswerComesBack) {
  const std::string received = (root.path() / "received").string();
  qtftp::test::ChildProcess socat(
      {"socat", "-u", "UDP-RECV:9999,bind=127.0.0.1", "OPEN:" + received + ",creat,append"});
  ASSERT_TRUE(socat.started());
  // Binding the connector to 9998 lets the second socat reach it by a known port.
  const SdlProcessId connection = connect(9998);
  ASSERT_FALSE(connection.isNull());
  auto contents = [&] {
    std::ifstream in(received);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  };
  // socat may still be binding: send until the first datagram lands (bounded).
  ASSERT_TRUE(qtftp::test::waitUntil([&] {
    write(connection, "a;", 9999);
    return !contents().empty();
  }));
  write(connection, "b;", 9999);
  write(connection, "c;", 9999);
  // The retries may have written several "a;" first, so only the tail of the file is checked.
  ASSERT_TRUE(qtftp::test::waitUntil([&] { return contents().ends_with("b;c;"); }));

  qtftp::test::ChildProcess sender(
      {"sh", "-c", "echo -n hello | socat -u STDIO UDP-SENDTO:127.0.0.1:9998"});
  auto data = owner->waitFor<SdlDataInd>();
  ASSERT_TRUE(data);
  EXPECT_EQ(text(data->sdlDataBuffer), "hello");
}

}  // namespace
}  // namespace net_test
