// The TCP family through real loopback sockets: listen, accept, connect, echo, hand-over,
// sendfile of whole files and ranges (also from a file opened before the send, its descriptor
// held and never closed under its sender; the file let go once sent), peer close and
// reset, time-outs, refusals, the connection-rate guard (a peer's place given back when its
// connection ends), the socket options a request asks for, and the listener's firewall step
// against the port-preference stand-in.
#include <fcntl.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "NetFixture.h"
#include "RawPeer.h"
#include "ScriptedPrefsService.h"
#include "net/DescriptorReserve.h"
#include "net/IpPrefsMod.h"
#include "net/OpenedFile.h"
#include "net/SdlConnectionBase.h"
#include "net/SdlNetworkService.h"
#include "platform/PlatformPath.h"
#include "support/ChildProcess.h"
#include "support/HeldFiles.h"
#include "support/OpenFilesLimit.h"
#include "support/PrivateNetwork.h"
#include "support/TempRoot.h"

namespace net_test {
namespace {

class SdlTCPTest : public NetTest {
 protected:
  // Listens on `address` (port 0 unless given) for `who`; the answer or null.
  std::unique_ptr<SdlListenRsp> listen(Owner* who, const char* address, unsigned port = 0,
                                       const char* tag = "") {
    SdlListenReq req;
    req.listenAddress.setBuffer(address);
    req.listenPort = port;
    req.portTag.setBuffer(tag);
    req.appCorr = 7;
    who->send(req, tcpService());
    return who->waitFor<SdlListenRsp>();
  }
  // Listens on `address` with the connection-rate guard on: `allowed` connections of one peer
  // a minute.
  std::unique_ptr<SdlListenRsp> listenGuarded(const char* address, unsigned allowed) {
    SdlListenReq req;
    req.listenAddress.setBuffer(address);
    req.mDoSInterval = 60000;
    req.mDoSConnsAllowed = allowed;
    req.appCorr = 4;
    owner->send(req, tcpService());
    return owner->waitFor<SdlListenRsp>();
  }
  // Waits for the next accepted connection of `who`, acknowledges it, answers its process id.
  SdlProcessId accept(Owner* who, unsigned appCorr = 11) {
    auto ind = who->waitFor<SdlConnectionInd>();
    if (!ind) {
      return SdlProcessId();
    }
    SdlConnectionAck ack;
    ack.appCorr = appCorr;
    who->send(ack, ind->mSenderPid);
    return ind->mSenderPid;
  }
  // The owner's connection to `peer`, its correlation 12: made by a connect request to `plain`
  // when `connecting`, else accepted by a listener on 127.0.0.1; `alter` adds to either request
  // what the test asks of it. Its process id, null when it was not made.
  template <class Alter>
  SdlProcessId connectionTo(RawPeer& peer, RawListener& plain, bool connecting, Alter alter) {
    if (connecting) {
      SdlConnectReq req = connectRequest("127.0.0.1", plain.port(), 12);
      alter(req);
      owner->send(req, tcpService());
      auto connected = peer.accept(plain.fd()) ? owner->waitFor<SdlConnectRsp>() : nullptr;
      return connected ? connected->mSenderPid : SdlProcessId();
    }
    SdlListenReq req;
    req.listenAddress.setBuffer("127.0.0.1");
    alter(req);
    owner->send(req, tcpService());
    auto listening = owner->waitFor<SdlListenRsp>();
    return listening && peer.connect("127.0.0.1", listening->port) ? accept(owner, 12)
                                                                   : SdlProcessId();
  }
  // A listener and one accepted raw peer.
  SdlProcessId acceptRaw(RawPeer& peer, const char* address = "127.0.0.1") {
    auto rsp = listen(owner, address);
    if (!rsp || !peer.connect(address, rsp->port)) {
      return SdlProcessId();
    }
    return accept(owner);
  }
};

class SdlTCPFamilyTest : public SdlTCPTest, public testing::WithParamInterface<FamilyCase> {};

// The listen, the connection's indication and the connect's answer each carry the addresses,
// ports and correlation of their own side, the connector's local address and port being the
// ones its request gave.
TEST_P(SdlTCPFamilyTest, ListenerAndConnectorProcessesEchoThroughEachOther) {
  const FamilyCase& c = GetParam();
  auto listening = listen(owner, c.address);
  ASSERT_TRUE(listening);
  EXPECT_EQ(describe(*listening), listenAnswer(c, listening->port, 7));

  Owner* client = Owner::create();
  const unsigned localPort = unusedPort();
  ASSERT_NE(localPort, 0u);
  SdlConnectReq connect = connectRequest(c.address, listening->port, 21, c.from, localPort);
  client->send(connect, tcpService());
  auto ind = owner->waitFor<SdlConnectionInd>();
  ASSERT_TRUE(ind);
  EXPECT_EQ(describe(*ind), indicationAnswer(c, localPort, *listening, 7));
  SdlConnectionAck ack;
  ack.appCorr = 11;
  owner->send(ack, ind->mSenderPid);
  const SdlProcessId server = ind->mSenderPid;
  auto connected = client->waitFor<SdlConnectRsp>();
  ASSERT_TRUE(connected);
  EXPECT_EQ(describe(*connected), connectAnswer(c, listening->port, localPort, 21));

  write(client, connected->mSenderPid, "ping!");
  read(owner, server, 5);
  auto got = owner->waitFor<SdlReadRsp>();
  ASSERT_TRUE(got);
  EXPECT_EQ(text(got->sdlDataBuffer), "ping!");
  EXPECT_EQ(got->appCorr, 11u);

  write(owner, server, text(got->sdlDataBuffer));
  read(client, connected->mSenderPid, 5, 9);
  auto echoed = client->waitFor<SdlReadRsp>();
  ASSERT_TRUE(echoed);
  EXPECT_EQ(text(echoed->sdlDataBuffer), "ping!");
  EXPECT_EQ(echoed->appReadCorr, 9u);
}

INSTANTIATE_TEST_SUITE_P(Families, SdlTCPFamilyTest, testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SdlTCPTest, ReadsInARowAreServedInOrderWithTheirOwnSizes) {
  RawPeer peer;
  const SdlProcessId connection = acceptRaw(peer);
  ASSERT_FALSE(connection.isNull());
  // The first is outstanding, the other two wait behind it.
  read(owner, connection, 3, 1);
  read(owner, connection, 4, 2);
  read(owner, connection, 2, 3);
  // Once the peer has the byte of a write sent after them, the reads have been taken.
  write(owner, connection, "!");
  ASSERT_EQ(peer.read(1), "!");
  ASSERT_TRUE(peer.write("abcdefghi"));
  auto first = owner->waitFor<SdlReadRsp>();
  auto second = owner->waitFor<SdlReadRsp>();
  auto third = owner->waitFor<SdlReadRsp>();
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(text(first->sdlDataBuffer), "abc");
  EXPECT_EQ(text(second->sdlDataBuffer), "defg");
  EXPECT_EQ(text(third->sdlDataBuffer), "hi");
  EXPECT_EQ(first->appReadCorr, 1u);
  EXPECT_EQ(second->appReadCorr, 2u);
  EXPECT_EQ(third->appReadCorr, 3u);
}

TEST_F(SdlTCPTest, TheDataTraceShowsAWriteUpTo64BytesWholeAndLongerOnesCut) {
  RawPeer peer;
  const SdlProcessId connection = acceptRaw(peer);
  ASSERT_FALSE(connection.isNull());
  std::string hex;
  for (int i = 0; i < 64; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", i);
    hex += (i > 0 && i % 4 == 0 ? " " : "") + std::string(pair);
  }
  struct Case {
    size_t bytes;
    std::string traced;
  };
  for (const Case& c : {Case{64, "- Write - Len: 64 [" + hex + "]"},
                        Case{65, "- Write - Len: 65 [" + hex + " ...]"}}) {
    SCOPED_TRACE(c.bytes);
    std::string bytes(c.bytes, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<char>(i);
    }
    write(owner, connection, bytes);
    ASSERT_EQ(peer.read(c.bytes), bytes);
    const std::string marker = "- Write - Len: " + std::to_string(c.bytes) + " [";
    ASSERT_TRUE(log->waitFor(marker));
    const std::string body = log->find(marker)[0].body;
    EXPECT_EQ(body.substr(body.find(marker)), c.traced);
  }
}

TEST_F(SdlTCPTest, AZeroByteReadIsAnsweredAndTheConnectionStaysOpen) {
  RawPeer peer;
  const SdlProcessId connection = acceptRaw(peer);
  ASSERT_FALSE(connection.isNull());
  read(owner, connection, 0, 1);
  auto empty = owner->waitFor<SdlReadRsp>();
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->sdlDataBuffer.mLen, 0);
  read(owner, connection, 2, 2);
  ASSERT_TRUE(peer.write("ok"));
  auto data = owner->waitFor<SdlReadRsp>();
  ASSERT_TRUE(data);
  EXPECT_EQ(text(data->sdlDataBuffer), "ok");
  EXPECT_FALSE(owner->received<SdlCloseInd>());
}

TEST_F(SdlTCPTest, AReadLargerThanTheProtocolAllowsClosesTheConnection) {
  RawPeer peer;
  const SdlProcessId connection = acceptRaw(peer);
  ASSERT_FALSE(connection.isNull());
  // The largest read the protocol allows is served.
  const std::string largest(16384, 'm');
  read(owner, connection, 16384);
  ASSERT_TRUE(peer.write(largest));
  auto served = owner->waitFor<SdlReadRsp>();
  ASSERT_TRUE(served);
  EXPECT_EQ(text(served->sdlDataBuffer), largest);
  read(owner, connection, 16385);
  auto closed = owner->waitFor<SdlCloseInd>();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->mErrno, 0);
  // The descriptor stays open until the owner has seen the close.
  SdlCloseAck ack;
  owner->send(ack, connection);
  EXPECT_TRUE(peer.waitClosed());
}

TEST_F(SdlTCPTest, PeerCloseAndResetReachTheOwnerWithTheirErrorNumbers) {
  struct Case {
    const char* name;
    bool reset;
    int error;
  };
  for (const Case& c : {Case{"orderly close", false, 0}, Case{"reset", true, ECONNRESET}}) {
    SCOPED_TRACE(c.name);
    RawPeer peer;
    const SdlProcessId connection = acceptRaw(peer);
    ASSERT_FALSE(connection.isNull());
    read(owner, connection, 10);
    ASSERT_TRUE(
        runtime_test::waitUntil([&] { return !log->find("Async Read Initiated").empty(); }));
    c.reset ? peer.reset() : peer.close();
    auto closed = owner->waitFor<SdlCloseInd>();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->mErrno, c.error);
    EXPECT_EQ(closed->appCorr, 11u);
    SdlCloseAck ack;
    owner->send(ack, connection);
    EXPECT_TRUE(runtime_test::waitUntil(
        [&] { return SdlProcessControl::getProcessInstance(connection) == nullptr; }));
  }
}

TEST_F(SdlTCPTest, AConnectionIsHandedToAnotherProcess) {
  RawPeer peer;
  const SdlProcessId connection = acceptRaw(peer);
  ASSERT_FALSE(connection.isNull());
  Owner* next = Owner::create();
  SdlReassociateReq req;
  req.newHandlePID = next->processId();
  owner->send(req, connection);
  auto done = owner->waitFor<SdlReassociateRsp>();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->newOwnerPid, next->processId());
  EXPECT_EQ(done->origOwnerPid, owner->processId());
  auto yours = next->waitFor<SdlReassociateInd>();
  ASSERT_TRUE(yours);
  EXPECT_EQ(yours->appCorr, 11u);
  EXPECT_EQ(std::string(yours->peerIPAddress.text()), "127.0.0.1");

  read(next, connection, 4);
  ASSERT_TRUE(peer.write("mine"));
  auto got = next->waitFor<SdlReadRsp>();
  ASSERT_TRUE(got);
  EXPECT_EQ(text(got->sdlDataBuffer), "mine");
  read(next, connection, 4);
  ASSERT_TRUE(
      runtime_test::waitUntil([&] { return log->find("Async Read Initiated").size() >= 2; }));
  peer.close();
  EXPECT_TRUE(next->waitFor<SdlCloseInd>() != nullptr);
  EXPECT_FALSE(owner->received<SdlCloseInd>());
}

// The hand-over is the owner's: asked by another process it is ignored, and the owner is still
// the one told when that process closes the connection next (the close comes after the
// hand-over, so its answer shows that the hand-over was handled).
TEST_F(SdlTCPTest, AHandOverAskedByAnotherProcessIsIgnored) {
  RawPeer peer;
  const SdlProcessId connection = acceptRaw(peer);
  ASSERT_FALSE(connection.isNull());
  Owner* stranger = Owner::create();
  SdlReassociateReq req;
  req.newHandlePID = stranger->processId();
  stranger->send(req, connection);
  SdlCloseReq close;
  stranger->send(close, connection);
  ASSERT_TRUE(stranger->waitFor<SdlCloseRsp>() != nullptr);
  EXPECT_TRUE(owner->waitFor<SdlCloseInd>() != nullptr);
  EXPECT_FALSE(stranger->received<SdlReassociateInd>());
  EXPECT_FALSE(stranger->received<SdlCloseInd>());
  EXPECT_FALSE(owner->received<SdlReassociateRsp>());
}

TEST_F(SdlTCPTest, AnotherProcessClosingTheConnectionLeavesItWaitingForTheOwnersAck) {
  RawPeer peer;
  const SdlProcessId connection = acceptRaw(peer);
  ASSERT_FALSE(connection.isNull());
  Owner* other = Owner::create();
  SdlCloseReq close;
  other->send(close, connection);
  EXPECT_TRUE(other->waitFor<SdlCloseRsp>() != nullptr);
  auto ind = owner->waitFor<SdlCloseInd>();
  ASSERT_TRUE(ind);
  EXPECT_EQ(ind->mErrno, 0);
  other->send(close, connection);
  EXPECT_FALSE(other->waitFor<SdlCloseRsp>(std::chrono::milliseconds(200)));
  SdlCloseAck ack;
  owner->send(ack, connection);
  EXPECT_TRUE(peer.waitClosed());
  EXPECT_TRUE(runtime_test::waitUntil(
      [&] { return SdlProcessControl::getProcessInstance(connection) == nullptr; }));
}

TEST_F(SdlTCPTest, TheOwnersCloseIsAnsweredAndEndsTheConnection) {
  RawPeer peer;
  const SdlProcessId connection = acceptRaw(peer);
  ASSERT_FALSE(connection.isNull());
  SdlCloseReq close;
  owner->send(close, connection);
  auto rsp = owner->waitFor<SdlCloseRsp>();
  ASSERT_TRUE(rsp);
  EXPECT_EQ(rsp->appCorr, 11u);
  EXPECT_TRUE(peer.waitClosed());
  EXPECT_TRUE(runtime_test::waitUntil(
      [&] { return SdlProcessControl::getProcessInstance(connection) == nullptr; }));
  EXPECT_FALSE(owner->received<SdlCloseInd>());
}

TEST_F(SdlTCPTest, ARefusedRequestDoesNotLeaveTheConnectionWaiting) {
  RawPeer peer;
  const SdlProcessId connection = acceptRaw(peer);
  ASSERT_FALSE(connection.isNull());
  auto* process =
      dynamic_cast<SdlConnectionBase*>(SdlProcessControl::getProcessInstance(connection));
  ASSERT_NE(process, nullptr);
  SdlNetworkService* service = SdlNetworkService::instance();
  // The network service no longer knows the socket: both requests are refused.
  service->dropSocket(process->mHandle, connection);
  write(owner, connection, "lost");
  read(owner, connection, 5);
  ASSERT_TRUE(log->waitFor("Async Write - unknown socket"));
  ASSERT_TRUE(log->waitFor("Async Read - unknown socket"));
  ASSERT_TRUE(service->asyncOpen(process->mHandle, connection, SdlSignalTagBase(), 6, "test"));
  write(owner, connection, "found");
  EXPECT_EQ(peer.read(5), "found");
  read(owner, connection, 5);
  ASSERT_TRUE(peer.write("again"));
  auto got = owner->waitFor<SdlReadRsp>();
  ASSERT_TRUE(got);
  EXPECT_EQ(text(got->sdlDataBuffer), "again");
}

// The data rate a listen request gives its accepted connections, or a connect request its
// connection, closes a peer that oversteps it: its owner is told by the guard's indication with
// the connection's correlation, not by a close indication, and the process ends with the close.
class SdlTCPDataRateTest : public SdlTCPTest, public testing::WithParamInterface<bool> {};

TEST_P(SdlTCPDataRateTest, TheConnectionsDataRateLimitClosesAFloodingPeer) {
  SdlNetworkService::mDoSFlag = true;
  RawPeer peer;
  RawListener plain;
  const SdlProcessId connection = connectionTo(peer, plain, GetParam(), [](auto& req) {
    req.mDataRateInterval = 60000;
    req.mDataRateAllowed = 8;
  });
  ASSERT_FALSE(connection.isNull());
  auto dos = flood(owner, connection, [&](const std::string& chunk) { return peer.write(chunk); });
  SdlNetworkService::mDoSFlag = false;
  ASSERT_TRUE(dos) << "no data-rate refusal";
  EXPECT_EQ(dos->appCorr, 12u);
  EXPECT_STREQ(dos->peerIPAddress.text(), "127.0.0.1");
  EXPECT_TRUE(peer.waitClosed());
  EXPECT_TRUE(runtime_test::waitUntil(
      [&] { return SdlProcessControl::getProcessInstance(connection) == nullptr; }));
  EXPECT_FALSE(owner->received<SdlCloseInd>());
}

INSTANTIATE_TEST_SUITE_P(Sides, SdlTCPDataRateTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "Connected" : "Accepted"; });

// --- sendfile

class SdlTCPSendfileTest : public SdlTCPTest {
 protected:
  std::string makeFile(const std::string& contents) {
    const std::string path = (root.path() / "file.bin").string();
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }
  // "large.bin" of `size` bytes, none of them written; "" when it cannot be made.
  std::string makeSparseFile(size_t size) {
    const std::string path = (root.path() / "large.bin").string();
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    const bool sized = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    if (fd >= 0) {
      ::close(fd);
    }
    return sized ? path : "";
  }
  void sendfile(const SdlProcessId& connection, const std::string& path, const std::string& header,
                off_t start, size_t bytes, SharedOpenedFile opened = nullptr) {
    FileRange range;
    range.mStartRange = start;
    range.mRangeBytes = bytes;
    SdlSendfileReq req(header.data(), static_cast<int>(header.size()), path.c_str(), range, 0);
    req.mOpenedFile = std::move(opened);
    req.appCorr = 5;
    req.appSendCorr = 33;
    owner->send(req, connection);
  }
  qtftp::test::TempRoot root;
};

TEST_F(SdlTCPSendfileTest, AWholeFileOrARangeFollowsItsHeader) {
  std::string contents;
  for (int i = 0; i < 200000; ++i) {
    contents += static_cast<char>('a' + i % 26);
  }
  const std::string path = makeFile(contents);
  struct Case {
    const char* name;
    off_t start;
    size_t bytes;
    std::string header;
  };
  for (const Case& c : {Case{"whole file", 0, contents.size(), "HTTP/1.1 200 OK\r\n\r\n"},
                        Case{"range", 1000, 5000, "HTTP/1.1 206\r\n\r\n"},
                        Case{"range without header", 199990, 10, ""}}) {
    SCOPED_TRACE(c.name);
    RawPeer peer;
    const SdlProcessId connection = acceptRaw(peer);
    ASSERT_FALSE(connection.isNull());
    sendfile(connection, path, c.header, c.start, c.bytes);
    const std::string expected = c.header + contents.substr(c.start, c.bytes);
    EXPECT_EQ(peer.read(expected.size()), expected);
    auto done = owner->waitFor<SdlSendfileRsp>();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->appCorr, 5u);
    EXPECT_EQ(done->appSendCorr, 33u);
    EXPECT_EQ(std::string(done->mFilePath.text()), path);
  }
}

TEST_F(SdlTCPSendfileTest, ARangeBeyondFourGibibytesIsSentFromItsOffset) {
  const std::string path = (root.path() / "sparse.bin").string();
  const off_t offset = (off_t{1} << 32) + 10;
  {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "MARK", 4, offset), 4);
    ::close(fd);
  }
  RawPeer peer;
  const SdlProcessId connection = acceptRaw(peer);
  ASSERT_FALSE(connection.isNull());
  sendfile(connection, path, "", offset, 4);
  EXPECT_EQ(peer.read(4), "MARK");
  EXPECT_TRUE(owner->waitFor<SdlSendfileRsp>() != nullptr);
}

TEST_F(SdlTCPSendfileTest, AnUpdateShortensALargeTransferUnderWay) {
  const size_t size = SdlConnectionBase::kSendfileTrackingBytes + 1;
  const std::string path = makeSparseFile(size);
  ASSERT_FALSE(path.empty());
  RawPeer peer;
  const SdlProcessId connection = acceptRaw(peer);
  ASSERT_FALSE(connection.isNull());
  auto* process =
      dynamic_cast<SdlConnectionBase*>(SdlProcessControl::getProcessInstance(connection));
  ASSERT_NE(process, nullptr);
  // The peer reads nothing yet: the transfer stops at a full socket buffer.
  sendfile(connection, path, "", 0, size);
  ASSERT_TRUE(log->waitFor("Called updateSendfileOperation."));
  SdlSendfileUpdate update;
  update.fileBytes = 1;
  owner->send(update, connection);
  ASSERT_TRUE(runtime_test::waitUntil([&] { return process->mSendfileSize.load() == 1; }));
  size_t received = 0;
  for (int i = 0; i < 200 && !(owner->received<SdlSendfileRsp>() && i > 0); ++i) {
    received += peer.read(size, std::chrono::milliseconds(50)).size();
  }
  received += peer.read(size, std::chrono::milliseconds(200)).size();
  EXPECT_TRUE(owner->waitFor<SdlSendfileRsp>() != nullptr);
  EXPECT_GT(received, 0u);
  EXPECT_LT(received, size);
}

// Only a transfer of more bytes than the tracking size can be shortened while under way.
class SdlTCPSendfileTrackingTest : public SdlTCPSendfileTest,
                                   public testing::WithParamInterface<size_t> {};

TEST_P(SdlTCPSendfileTrackingTest, OnlyATransferPastTheTrackingSizeIsTracked) {
  const size_t size = GetParam();
  const std::string path = makeSparseFile(size);
  ASSERT_FALSE(path.empty());
  RawPeer peer;
  const SdlProcessId connection = acceptRaw(peer);
  ASSERT_FALSE(connection.isNull());
  // The peer reads nothing: the first sendfile fills the socket buffer and waits.
  sendfile(connection, path, "", 0, size);
  // The first call asks for the whole count.
  ASSERT_TRUE(log->waitFor(", " + std::to_string(size) + ") sent now == "));
  const bool tracked = size > SdlConnectionBase::kSendfileTrackingBytes;
  const std::string first = log->find(") sent now == ")[0].body;
  EXPECT_NE(first.find(tracked ? "tracking[1]" : "tracking[0]"), std::string::npos) << first;
  EXPECT_EQ(log->find("Called updateSendfileOperation.").empty(), !tracked);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SdlTCPSendfileTrackingTest,
                         testing::Values(SdlConnectionBase::kSendfileTrackingBytes,
                                         SdlConnectionBase::kSendfileTrackingBytes + 1),
                         [](const auto& info) {
                           return info.index == 0 ? "AtTheTrackingSize" : "OneByteMore";
                         });

TEST_F(SdlTCPSendfileTest, APeerResettingDuringASendfileEndsTheConnectionWithTheError) {
  const size_t size = size_t{64} << 20;
  const std::string path = makeSparseFile(size);
  ASSERT_FALSE(path.empty());
  RawPeer peer;
  const SdlProcessId connection = acceptRaw(peer);
  ASSERT_FALSE(connection.isNull());
  sendfile(connection, path, "", 0, size);
  EXPECT_EQ(peer.read(1000).size(), 1000u);
  peer.reset();
  auto closed = owner->waitFor<SdlCloseInd>();
  ASSERT_TRUE(closed);
  EXPECT_TRUE(closed->mErrno == ECONNRESET || closed->mErrno == EPIPE) << closed->mErrno;
  EXPECT_FALSE(owner->received<SdlSendfileRsp>());
}

TEST_F(SdlTCPSendfileTest, AWriteWaitsForTheSendfileBeforeIt) {
  std::string contents(1 << 20, 'f');
  const std::string path = makeFile(contents);
  RawPeer peer;
  const SdlProcessId connection = acceptRaw(peer);
  ASSERT_FALSE(connection.isNull());
  sendfile(connection, path, "head:", 0, contents.size());
  write(owner, connection, ":tail");
  const std::string expected = "head:" + contents + ":tail";
  EXPECT_TRUE(peer.read(expected.size()) == expected);
  EXPECT_TRUE(owner->waitFor<SdlSendfileRsp>() != nullptr);
}

TEST_F(SdlTCPSendfileTest, RequestsQueuedBehindAWriteToAPeerThatDoesNotReadGoOutInOrder) {
  // More than the loopback socket buffers hold, in a pattern that shows any byte out of place.
  std::string first(size_t{16} << 20, '\0');
  for (size_t i = 0; i < first.size(); ++i) {
    first[i] = static_cast<char>('a' + i % 23);
  }
  const std::string path = makeFile("0123456789");
  RawPeer peer;
  const SdlProcessId connection = acceptRaw(peer);
  ASSERT_FALSE(connection.isNull());
  write(owner, connection, first);
  sendfile(connection, path, "<h>", 2, 5);
  write(owner, connection, "<w1>");
  write(owner, connection, "<w2>");
  // A read of nothing is answered at once, after the requests sent before it were taken: the
  // three behind the stalled write are queued by then.
  read(owner, connection, 0);
  ASSERT_TRUE(owner->waitFor<SdlReadRsp>());
  EXPECT_FALSE(owner->received<SdlSendfileRsp>());
  const std::string expected = first + "<h>23456<w1><w2>";
  const std::string got = peer.read(expected.size());
  const size_t same = std::mismatch(got.begin(), got.end(), expected.begin()).first - got.begin();
  EXPECT_EQ(same, expected.size()) << "first difference at byte " << same;
  EXPECT_EQ(got.substr(std::min(first.size(), got.size())), "<h>23456<w1><w2>");
  EXPECT_TRUE(owner->waitFor<SdlSendfileRsp>() != nullptr);
}

TEST_F(SdlTCPSendfileTest, AnEmptySendfileCompletesAndTheConnectionStaysOpen) {
  const std::string path = makeFile("0123456789");
  RawPeer peer;
  const SdlProcessId connection = acceptRaw(peer);
  ASSERT_FALSE(connection.isNull());
  sendfile(connection, path, "", 0, 0);
  EXPECT_TRUE(owner->waitFor<SdlSendfileRsp>() != nullptr);
  write(owner, connection, "after");
  EXPECT_EQ(peer.read(5), "after");
  EXPECT_FALSE(owner->received<SdlCloseInd>());
}

TEST_F(SdlTCPSendfileTest, ARangePastTheEndOfTheFileIsAnErrorNotThePeersClose) {
  const std::string path = makeFile("0123456789");
  RawPeer peer;
  const SdlProcessId connection = acceptRaw(peer);
  ASSERT_FALSE(connection.isNull());
  sendfile(connection, path, "H", 8, 100);
  EXPECT_EQ(peer.read(3), "H89");
  auto closed = owner->waitFor<SdlCloseInd>();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->mErrno, EIO);
  EXPECT_FALSE(owner->received<SdlSendfileRsp>());
}

TEST_F(SdlTCPSendfileTest, AMissingFileIsAnsweredWithTheOpenError) {
  RawPeer peer;
  const SdlProcessId connection = acceptRaw(peer);
  ASSERT_FALSE(connection.isNull());
  for (const std::string header : {"", "HDR"}) {
    SCOPED_TRACE(header);
    const std::size_t mark = log->lines().size();
    sendfile(connection, (root.path() / "missing").string(), header, 0, 10);
    auto failed = owner->waitFor<SdlSendfileErrRsp>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(netErrorsFrom(mark, 1, connection),
              std::vector<std::string>{"initiateSendfile: Unable to open file"});
    EXPECT_EQ(failed->mErrno, static_cast<unsigned>(ENOENT));
    EXPECT_EQ(failed->appCorr, 5u);
    EXPECT_EQ(failed->appSendCorr, 33u);
    EXPECT_EQ(peer.read(header.size(), std::chrono::milliseconds(2000)), header);
  }
}

// A file opened before the send is sent from its descriptor, whatever is put at its path since,
// and stays open for its sender; one whose open failed fails the send with that open's error.
TEST_F(SdlTCPSendfileTest, AnOpenedFileIsSentFromItsDescriptorAndAFailedOpenWithItsError) {
  RawPeer peer;
  const SdlProcessId connection = acceptRaw(peer);
  ASSERT_FALSE(connection.isNull());
  const std::string path = makeFile("0123456789");
  auto opened = std::make_shared<const OpenedFile>(::open(path.c_str(), O_RDONLY), 0);
  const std::string next = (root.path() / "next.bin").string();
  std::ofstream(next, std::ios::binary) << "abcdefghijklmnopqrst";
  ASSERT_EQ(::rename(next.c_str(), path.c_str()), 0);
  sendfile(connection, path, "H", 6, 4, opened);
  EXPECT_EQ(peer.read(5), "H6789");
  ASSERT_TRUE(owner->waitFor<SdlSendfileRsp>());

  const std::size_t mark = log->lines().size();
  sendfile(connection, path, "", 0, 10, std::make_shared<const OpenedFile>(-1, EACCES));
  auto failed = owner->waitFor<SdlSendfileErrRsp>();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->mErrno, static_cast<unsigned>(EACCES));
  EXPECT_EQ(netErrorsFrom(mark, 1, connection),
            std::vector<std::string>{"initiateSendfile: Unable to open file"});
  // The sender's descriptor was held by the send, never taken over: after the send's end and the
  // next send's start it is still open on the same file.
  char held[16] = {};
  EXPECT_EQ(::pread(opened->fd(), held, sizeof held, 0), 10);
  EXPECT_EQ(std::string(held, 10), "0123456789");
}

// A file sent is let go once its send has ended, whether the connection opened it or was handed
// it opened (and the sender let go of it): the connection stays open for more, and the file,
// deleted, holds no descriptor of the process.
TEST_F(SdlTCPSendfileTest, AFileSentIsLetGoOnceItsSendEndsOnAConnectionThatStaysOpen) {
  for (const bool handedOver : {false, true}) {
    SCOPED_TRACE(handedOver ? "handed over opened" : "opened by the connection");
    RawPeer peer;
    const SdlProcessId connection = acceptRaw(peer);
    ASSERT_FALSE(connection.isNull());
    const std::string path = makeFile("0123456789");
    const std::string deleted = qtftp::test::deletedName(path);
    sendfile(connection, path, "H", 2, 5,
             handedOver ? std::make_shared<const OpenedFile>(::open(path.c_str(), O_RDONLY), 0)
                        : nullptr);
    EXPECT_EQ(peer.read(6), "H23456");
    ASSERT_TRUE(owner->waitFor<SdlSendfileRsp>());
    // Written after the send's end: once the peer has it, the send is done with.
    write(owner, connection, "next");
    EXPECT_EQ(peer.read(4), "next");
    ASSERT_EQ(::unlink(path.c_str()), 0);
    EXPECT_EQ(qtftp::test::descriptorsNaming(deleted), 0);
    EXPECT_FALSE(owner->received<SdlCloseInd>());
  }
}

// --- connecting

// Each failure is answered with the request's own addresses, port and correlation, and the
// family the connect took (a local address given and an IPv6 peer show what was dropped).
TEST_F(SdlTCPTest, ConnectRequestsThatCannotSucceedAreAnsweredOnce) {
  const unsigned unused = unusedPort();
  ASSERT_NE(unused, 0u);
  struct Case {
    const char* name;
    const char* peer;
    unsigned port;
    const char* local;
    std::vector<std::string> errors;  // the net-error lines of the attempt, in order
    int family;
  };
  const std::string kUnique = "Outgoing TCP connections must provide a unique IP address.";
  const std::string kEnded = "SdlConnectorBase::connectionError";
  for (const Case& c :
       {Case{"refused",
             "127.0.0.1",
             unused,
             "127.0.0.2",
             {"Connect failed: Connection refused", kEnded},
             AF_INET},
        Case{"any-address peer", "0.0.0.0", 80, "127.0.0.3", {kUnique, kEnded}, AF_INET},
        Case{"any-address IPv6 peer", "::", 80, "::1", {kUnique, kEnded}, AF_INET6},
        Case{"local host name",
             "127.0.0.1",
             80,
             "localhost",
             {"Do not support address resolution. Local address must be a dotted address.", kEnded},
             AF_INET}}) {
    SCOPED_TRACE(c.name);
    const std::size_t mark = log->lines().size();
    SdlConnectReq req = connectRequest(c.peer, c.port, 3, c.local);
    owner->send(req, tcpService());
    auto failed = owner->waitFor<SdlConnectErrRsp>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(describe(*failed), "peer " + std::string(c.peer) + " port " + std::to_string(c.port) +
                                     " local " + c.local + " corr 3 family " +
                                     std::to_string(c.family) + " errno 0 TLS error 0");
    EXPECT_EQ(netErrorsFrom(mark, c.errors.size(), failed->mSenderPid), c.errors);
    EXPECT_FALSE(owner->waitFor<SdlConnectErrRsp>(std::chrono::milliseconds(100)));
  }
}

// A connect whose handshake the peer drops (its listener never accepts and its queue is full)
// ends only on its time-out, also when readiness is reported meanwhile for every socket (the
// signal queue overflowed) or for its descriptor alone (a signal queued for an earlier socket of
// that number): neither is the end of the connect.
TEST_F(SdlTCPTest, AConnectToAListenerWithAFullBacklogTimesOut) {
  RawListener full(0);
  ASSERT_NE(full.port(), 0u);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(full.port()));
  std::vector<int> held;
  for (int i = 0; i < 3; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    held.push_back(fd);
  }
  // The connect's own descriptor: the socket in its handshake that was not before the request
  // (the test's own held sockets may be in theirs still; they are not the service's).
  const auto handshaking = [](const std::vector<int>& before) {
    std::vector<int> fds;
    for (int fd = 0; fd < 1024; ++fd) {
      tcp_info info{};
      socklen_t size = sizeof info;
      if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
          info.tcpi_state == TCP_SYN_SENT &&
          std::find(before.begin(), before.end(), fd) == before.end()) {
        fds.push_back(fd);
      }
    }
    return fds;
  };
  const std::vector<int> theTests = handshaking({});
  enum class Readiness { None, EverySocket, EveryDescriptor };
  for (const Readiness readiness :
       {Readiness::None, Readiness::EverySocket, Readiness::EveryDescriptor}) {
    SCOPED_TRACE(static_cast<int>(readiness));
    SdlConnectReq req;
    req.peerAddress.setBuffer("127.0.0.1");
    req.peerPort = full.port();
    req.mProtocol = 6;
    req.mTimeout = 1000;
    owner->send(req, tcpService());
    // The readiness is reported once the connect is under way.
    ASSERT_TRUE(runtime_test::waitUntil([&] { return !handshaking(theTests).empty(); }));
    if (readiness == Readiness::EverySocket) {
      ASSERT_EQ(::kill(::getpid(), SIGIO), 0);
    } else if (readiness == Readiness::EveryDescriptor) {
      for (const int fd : handshaking(theTests)) {
        SdlNetworkService::instance()->processFd(fd);
      }
    }
    // Ended by its time-out alone: a readiness taken for its end would have answered error 0
    // after a failed peer-address read.
    auto failed = owner->waitFor<SdlConnectErrRsp>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->mErrno, ETIMEDOUT);
    EXPECT_FALSE(owner->waitFor<SdlConnectRsp>(std::chrono::milliseconds(0)));
  }
  EXPECT_EQ(log->find("SdlConnectorBase::connecting_SdlConnectTimer").size(), 3u);
  EXPECT_TRUE(log->find("Cannot get remote address").empty());
  EXPECT_TRUE(log->find("SdlConnectorBase::connectionError").empty());
  for (int fd : held) {
    ::close(fd);
  }
}

// --- listening

// Each failure is answered with the request's own address, port and correlation and the family
// of its address. A host name is refused before any call that sets an error number: that of the
// answer is whatever the thread's last failed call left, and is not looked at.
TEST_F(SdlTCPTest, ListenRequestsThatCannotSucceedAreAnsweredWithAnError) {
  auto first = listen(owner, "127.0.0.1");
  ASSERT_TRUE(first);
  auto firstIPv6 = listen(owner, "::1");
  ASSERT_TRUE(firstIPv6);
  struct Case {
    const char* name;
    const char* address;
    unsigned port;
    std::string answer;               // describe() of the answer, up to its error number
    int error;                        // -1: not looked at
    std::vector<std::string> errors;  // the net-error lines of the request, in order
  };
  const std::string inUse = "TCP - bind error. errno: Address already in use";
  for (const Case& c : {Case{"port in use",
                             "127.0.0.1",
                             first->port,
                             "127.0.0.1 port " + std::to_string(first->port) + " corr 8 family 2",
                             EADDRINUSE,
                             {inUse}},
                        Case{"IPv6 port in use",
                             "::1",
                             firstIPv6->port,
                             "::1 port " + std::to_string(firstIPv6->port) + " corr 8 family 10",
                             EADDRINUSE,
                             {inUse}},
                        Case{"host name",
                             "localhost",
                             69,
                             "localhost port 69 corr 8 family 2",
                             -1,
                             {"Resolution of host name not supported."}}}) {
    SCOPED_TRACE(c.name);
    const std::size_t mark = log->lines().size();
    SdlListenReq req;
    req.listenAddress.setBuffer(c.address);
    req.listenPort = c.port;
    req.portTag.setBuffer("IGNORE");
    req.appCorr = 8;
    owner->send(req, tcpService());
    auto failed = owner->waitFor<SdlListenErrRsp>();
    ASSERT_TRUE(failed);
    const std::string answer = describe(*failed);
    EXPECT_EQ(answer.substr(0, answer.find(" errno ")), c.answer);
    if (c.error >= 0) {
      EXPECT_EQ(failed->mErrno, c.error);
    }
    EXPECT_EQ(netErrorsFrom(mark, c.errors.size(), failed->mSenderPid), c.errors);
  }
}

// The backlog of the listening socket on 127.0.0.1 at `port` as the kernel reports it (ss's
// send queue column of a listening socket), -1 when there is none.
int listenBacklog(unsigned port) {
  const std::string command = "timeout 10 ss -Hltn src 127.0.0.1:" + std::to_string(port);
  std::unique_ptr<FILE, decltype(&pclose)> ss(popen(command.c_str(), "r"), &pclose);
  char line[256] = "";
  if (!ss || std::fgets(line, sizeof line, ss.get()) == nullptr) {
    return -1;
  }
  std::istringstream fields(line);
  std::string state;
  int queued = -1;
  int backlog = -1;
  fields >> state >> queued >> backlog;
  return state == "LISTEN" ? backlog : -1;
}

// The listening socket has the backlog its request asked for, not the request's default of 5.
TEST_F(SdlTCPTest, AListeningSocketHasTheBacklogOfItsRequest) {
  for (const int backlog : {1, 9}) {
    SCOPED_TRACE(backlog);
    SdlListenReq req;
    req.listenAddress.setBuffer("127.0.0.1");
    req.listenBacklog = backlog;
    owner->send(req, tcpService());
    auto listening = owner->waitFor<SdlListenRsp>();
    ASSERT_TRUE(listening);
    EXPECT_EQ(listenBacklog(listening->port), backlog);
  }
}

// Another process can neither move the listening socket nor close it: each is traced with the
// owner's id and changes nothing (the close comes after the move, so its trace shows that the move
// was handled). The owner still gets the connections, and closes the listener.
TEST_F(SdlTCPTest, OnlyTheOwnerClosesOrMovesAListener) {
  auto listening = listen(owner, "127.0.0.1");
  ASSERT_TRUE(listening);
  Owner* stranger = Owner::create();
  SdlReassociateReq move;
  move.newHandlePID = stranger->processId();
  stranger->send(move, listening->mSenderPid);
  SdlCloseReq close;
  stranger->send(close, listening->mSenderPid);
  const std::string ownerText = "Not owner. OwnerPid: [" + idText(owner->processId()) + "]";
  ASSERT_TRUE(log->waitFor("Cannot close this listen port. " + ownerText));
  EXPECT_EQ(log->find("Cannot reassociate this listen port. " + ownerText).size(), 1u);
  EXPECT_FALSE(stranger->received<SdlReassociateInd>());
  EXPECT_FALSE(owner->received<SdlReassociateRsp>());
  RawPeer stillOpen;
  ASSERT_TRUE(stillOpen.connect("127.0.0.1", listening->port));
  EXPECT_FALSE(accept(owner).isNull());
  EXPECT_FALSE(stranger->received<SdlConnectionInd>());
  owner->send(close, listening->mSenderPid);
  EXPECT_TRUE(owner->waitFor<SdlCloseRsp>() != nullptr);
  EXPECT_FALSE(stranger->received<SdlCloseRsp>());
  EXPECT_TRUE(runtime_test::waitUntil([&] {
    RawPeer late;
    return !late.connect("127.0.0.1", listening->port);
  }));
}

TEST_F(SdlTCPTest, AListenerIsHandedToAnotherProcess) {
  auto listening = listen(owner, "127.0.0.1");
  ASSERT_TRUE(listening);
  Owner* next = Owner::create();
  SdlReassociateReq req;
  req.newHandlePID = next->processId();
  owner->send(req, listening->mSenderPid);
  EXPECT_TRUE(owner->waitFor<SdlReassociateRsp>() != nullptr);
  auto yours = next->waitFor<SdlReassociateInd>();
  ASSERT_TRUE(yours);
  EXPECT_EQ(yours->localPort, listening->port);
  EXPECT_STREQ(yours->localIPAddress.text(), "127.0.0.1");
  EXPECT_EQ(yours->peerIPAddress.mLen, 0);
  RawPeer peer;
  ASSERT_TRUE(peer.connect("127.0.0.1", listening->port));
  EXPECT_FALSE(accept(next).isNull());
  EXPECT_FALSE(owner->received<SdlConnectionInd>());
}

TEST_F(SdlTCPTest, TheConnectionRateGuardRefusesAPeerPastItsAllowance) {
  SdlNetworkService::mDoSFlag = true;
  auto listening = listenGuarded("127.0.0.1", 2);
  ASSERT_TRUE(listening);
  std::vector<std::unique_ptr<RawPeer>> peers;
  for (int i = 0; i < 2; ++i) {
    peers.push_back(std::make_unique<RawPeer>());
    ASSERT_TRUE(peers.back()->connect("127.0.0.1", listening->port));
    EXPECT_FALSE(accept(owner).isNull());
  }
  RawPeer refused;
  ASSERT_TRUE(refused.connect("127.0.0.1", listening->port));
  auto dos = owner->waitFor<SdlDoSInd>();
  ASSERT_TRUE(dos);
  EXPECT_EQ(dos->appCorr, 4u);
  EXPECT_EQ(std::string(dos->peerIPAddress.text()), "127.0.0.1");
  EXPECT_TRUE(refused.waitClosed());
  EXPECT_FALSE(owner->received<SdlConnectionInd>());
  SdlNetworkService::mDoSFlag = false;
}

// Whichever way a connection ends, its peer's place under the rate guard is given back: with
// one connection allowed, the peer's next connection is taken.
TEST_F(SdlTCPTest, AConnectionThatEndsGivesItsPeersPlaceUnderTheRateGuardBack) {
  SdlNetworkService::mDoSFlag = true;
  Owner* other = Owner::create();
  enum class End { RefusedByTheOwner, ClosedByTheOwner, ClosedByAnotherProcess, ClosedByThePeer };
  struct Case {
    const char* name;
    End end;
    const char* address;
  };
  for (const Case& c : {Case{"refused by the owner", End::RefusedByTheOwner, "127.0.0.1"},
                        Case{"closed by the owner", End::ClosedByTheOwner, "127.0.0.1"},
                        Case{"closed by another process", End::ClosedByAnotherProcess, "127.0.0.1"},
                        Case{"closed by the peer", End::ClosedByThePeer, "127.0.0.1"},
                        Case{"IPv6, refused by the owner", End::RefusedByTheOwner, "::1"},
                        Case{"IPv6, closed by the peer", End::ClosedByThePeer, "::1"}}) {
    SCOPED_TRACE(c.name);
    auto listening = listenGuarded(c.address, 1);
    ASSERT_TRUE(listening);
    RawPeer first;
    ASSERT_TRUE(first.connect(c.address, listening->port));
    auto ind = owner->waitFor<SdlConnectionInd>();
    ASSERT_TRUE(ind);
    const SdlProcessId connection = ind->mSenderPid;
    SdlCloseReq close;
    SdlCloseAck closeAck;
    if (c.end == End::RefusedByTheOwner) {
      SdlConnectionRej rej;
      owner->send(rej, connection);
    } else {
      SdlConnectionAck ack;
      owner->send(ack, connection);
    }
    switch (c.end) {
      case End::RefusedByTheOwner:
        break;
      case End::ClosedByTheOwner:
        owner->send(close, connection);
        ASSERT_TRUE(owner->waitFor<SdlCloseRsp>());
        break;
      case End::ClosedByAnotherProcess:
        other->send(close, connection);
        ASSERT_TRUE(owner->waitFor<SdlCloseInd>());
        owner->send(closeAck, connection);
        break;
      case End::ClosedByThePeer: {
        const std::size_t reads = log->find("Async Read Initiated").size();
        read(owner, connection, 10);
        ASSERT_TRUE(runtime_test::waitUntil(
            [&] { return log->find("Async Read Initiated").size() > reads; }));
        first.close();
        ASSERT_TRUE(owner->waitFor<SdlCloseInd>());
        owner->send(closeAck, connection);
        break;
      }
    }
    ASSERT_TRUE(runtime_test::waitUntil(
        [&] { return SdlProcessControl::getProcessInstance(connection) == nullptr; }));
    RawPeer next;
    ASSERT_TRUE(next.connect(c.address, listening->port));
    const SdlProcessId taken = accept(owner);
    ASSERT_FALSE(taken.isNull());
    EXPECT_FALSE(owner->received<SdlDoSInd>());
    owner->send(close, taken);
    ASSERT_TRUE(owner->waitFor<SdlCloseRsp>());
    owner->send(close, listening->mSenderPid);
    ASSERT_TRUE(owner->waitFor<SdlCloseRsp>());
  }
  EXPECT_TRUE(log->find("id rejected").empty());
  SdlNetworkService::mDoSFlag = false;
}

// A peer the owner exempts as it takes the connection is never refused by the rate guard.
TEST_F(SdlTCPTest, APeerExemptedByTheOwnerIsTakenPastItsAllowance) {
  SdlNetworkService::mDoSFlag = true;
  auto listening = listenGuarded("127.0.0.1", 1);
  ASSERT_TRUE(listening);
  RawPeer exempted;
  ASSERT_TRUE(exempted.connect("127.0.0.1", listening->port));
  auto ind = owner->waitFor<SdlConnectionInd>();
  ASSERT_TRUE(ind);
  SdlConnectionAck ack;
  ack.mDoSIgnore = true;
  owner->send(ack, ind->mSenderPid);
  // Written after the acknowledgement: once it arrives, the exemption is made.
  write(owner, ind->mSenderPid, "in");
  ASSERT_EQ(exempted.read(2), "in");
  std::vector<std::unique_ptr<RawPeer>> more;
  for (int i = 0; i < 2; ++i) {
    more.push_back(std::make_unique<RawPeer>());
    ASSERT_TRUE(more.back()->connect("127.0.0.1", listening->port));
    EXPECT_FALSE(accept(owner).isNull());
  }
  EXPECT_FALSE(owner->received<SdlDoSInd>());
  SdlNetworkService::mDoSFlag = false;
}

// The socket options of a connection's socket as "keepalive=1 cnt=3 idle=70 intvl=9 nodelay=1
// tos=96"; a keep-alive value the socket has from the system (as a new socket has it) is "sys".
std::string socketOptions(const SdlProcessId& connection, bool ipv6) {
  const auto* process =
      dynamic_cast<SdlConnectionBase*>(SdlProcessControl::getProcessInstance(connection));
  if (process == nullptr) {
    return "<no connection>";
  }
  const auto option = [](int fd, int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    return ::getsockopt(fd, level, name, &value, &size) == 0 ? value : -1;
  };
  const int fresh = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::string text =
      "keepalive=" + std::to_string(option(process->mHandle, SOL_SOCKET, SO_KEEPALIVE));
  for (const auto& [label, name] :
       {std::pair{" cnt=", TCP_KEEPCNT}, std::pair{" idle=", TCP_KEEPIDLE},
        std::pair{" intvl=", TCP_KEEPINTVL}}) {
    const int value = option(process->mHandle, IPPROTO_TCP, name);
    text += label + (value == option(fresh, IPPROTO_TCP, name) ? "sys" : std::to_string(value));
  }
  ::close(fresh);
  text += " nodelay=" + std::to_string(option(process->mHandle, IPPROTO_TCP, TCP_NODELAY));
  text += " tos=" + std::to_string(ipv6 ? option(process->mHandle, IPPROTO_IPV6, IPV6_TCLASS)
                                        : option(process->mHandle, IPPROTO_IP, IP_TOS));
  return text;
}

// What a listen request asks for is set on each socket it accepts, and what a connect request
// asks for on the socket it connects: keep-alive with the probe count, idle time and interval
// given (0 or less leaves the system's), no delay and the type of service.
TEST_F(SdlTCPTest, AcceptedAndConnectedSocketsHaveTheOptionsTheirRequestAskedFor) {
  struct Case {
    const char* name;
    const char* address;
    SdlTCPKeepalive keepalive;
    bool noDelay;
    int tos;
    const char* options;
  };
  const Case cases[] = {
      {"keep-alive off, its options given",
       "127.0.0.1",
       {false, true, 3, 70, 9},
       false,
       0,
       "keepalive=0 cnt=sys idle=sys intvl=sys nodelay=0 tos=0"},
      {"keep-alive on without its options",
       "127.0.0.1",
       {true, false, 3, 70, 9},
       true,
       0x60,
       "keepalive=1 cnt=sys idle=sys intvl=sys nodelay=1 tos=96"},
      {"keep-alive on with its options",
       "127.0.0.1",
       {true, true, 3, 70, 9},
       true,
       0xb8,
       "keepalive=1 cnt=3 idle=70 intvl=9 nodelay=1 tos=184"},
      {"a count of 0 and an interval below 0",
       "127.0.0.1",
       {true, true, 0, 70, -1},
       false,
       0,
       "keepalive=1 cnt=sys idle=70 intvl=sys nodelay=0 tos=0"},
      {"a count below 0 and an idle time of 0",
       "127.0.0.1",
       {true, true, -1, 0, 9},
       true,
       0,
       "keepalive=1 cnt=sys idle=sys intvl=9 nodelay=1 tos=0"},
      {"IPv6, keep-alive on with its options",
       "::1",
       {true, true, 4, 80, 11},
       true,
       0x60,
       "keepalive=1 cnt=4 idle=80 intvl=11 nodelay=1 tos=96"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t errors = log->find("Error setting").size();
    SdlListenReq listen;
    listen.listenAddress.setBuffer(c.address);
    listen.mTCPKeepalive = c.keepalive;
    listen.tcpNoDelay = c.noDelay;
    listen.tos = c.tos;
    owner->send(listen, tcpService());
    auto listening = owner->waitFor<SdlListenRsp>();
    ASSERT_TRUE(listening);
    Owner* client = Owner::create();
    SdlConnectReq connect;
    connect.peerAddress.setBuffer(c.address);
    connect.peerPort = listening->port;
    connect.mProtocol = 6;
    connect.mTCPKeepalive = c.keepalive;
    connect.tcpNoDelay = c.noDelay;
    connect.tos = c.tos;
    client->send(connect, tcpService());
    const SdlProcessId accepted = accept(owner);
    ASSERT_FALSE(accepted.isNull());
    auto connected = client->waitFor<SdlConnectRsp>();
    ASSERT_TRUE(connected);
    const bool ipv6 = std::string(c.address).find(':') != std::string::npos;
    EXPECT_EQ(socketOptions(accepted, ipv6), c.options) << "accepted";
    EXPECT_EQ(socketOptions(connected->mSenderPid, ipv6), c.options) << "connected";
    EXPECT_EQ(log->find("Error setting").size(), errors);
    SdlCloseReq close;
    owner->send(close, listening->mSenderPid);
    ASSERT_TRUE(owner->waitFor<SdlCloseRsp>());
  }
}

// A connection whose request names a socket protocol nobody registered closes as it starts,
// accepted or connected: its owner is told with the connection's correlation.
class SdlTCPUnknownProtocolTest : public SdlTCPTest, public testing::WithParamInterface<bool> {};

TEST_P(SdlTCPUnknownProtocolTest, AConnectionWithAnUnknownProtocolClosesOnceItStarts) {
  RawPeer peer;
  RawListener plain;
  const SdlProcessId connection = connectionTo(
      peer, plain, GetParam(), [](auto& req) { req.protocolName.setBuffer("NoSuchProtocol"); });
  ASSERT_FALSE(connection.isNull());
  auto closed = owner->waitFor<SdlCloseInd>();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->appCorr, 12u);
  EXPECT_EQ(closed->mErrno, 0);
  SdlCloseAck ack;
  owner->send(ack, connection);
  EXPECT_TRUE(peer.waitClosed());
}

INSTANTIATE_TEST_SUITE_P(Sides, SdlTCPUnknownProtocolTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "Connected" : "Accepted"; });

// --- descriptors short: a connection waits in the kernel's queue, the listener stays open

struct ShortCase {
  const char* name;
  // Descriptors are left, fewer than the reserve; otherwise none at all, unseen by the
  // listener's last count, so that the accept itself fails.
  bool reserveOnly;
};

void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.name; }

class SdlTCPShortTest : public SdlTCPTest, public testing::WithParamInterface<ShortCase> {};

TEST_P(SdlTCPShortTest, ClientsWaitWhileDescriptorsAreShortAndAreTakenOnceTheyAreFree) {
  auto listening = listen(owner, "127.0.0.1");
  ASSERT_TRUE(listening);
  qtftp::test::OpenFilesLimit limit;
  qtftp::test::HeldDescriptors held;
  RawPeer first;
  RawPeer waiting[3];
  for (RawPeer& peer : waiting) {
    ASSERT_TRUE(peer.prepare());
  }
  if (GetParam().reserveOnly) {
    ASSERT_TRUE(limit.set(qtftp::test::OpenFilesLimit::lowestFree() + 2));
  } else {
    ASSERT_TRUE(limit.set(DescriptorReserve::openDescriptors() + 200));
    ASSERT_TRUE(first.connect("127.0.0.1", listening->port));
    ASSERT_FALSE(accept(owner).isNull());
    ASSERT_TRUE(held.takeAll());
  }
  for (RawPeer& peer : waiting) {
    ASSERT_TRUE(peer.connect("127.0.0.1", listening->port));
  }
  ASSERT_TRUE(log->waitFor("Accepts paused"));
  EXPECT_FALSE(owner->received<SdlConnectionInd>());
  if (GetParam().reserveOnly) {
    EXPECT_TRUE(held.open(1)) << "a descriptor was left";
  }
  held.closeAll();
  limit.restore();
  // Their readiness was spent while paused: all three are taken from the queue at once.
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(accept(owner).isNull()) << i;
  }
  EXPECT_TRUE(log->waitFor("Accepts resumed"));
  EXPECT_FALSE(owner->received<SdlCloseInd>());
  RawPeer later;
  ASSERT_TRUE(later.connect("127.0.0.1", listening->port));
  EXPECT_FALSE(accept(owner).isNull());
}

INSTANTIATE_TEST_SUITE_P(Shortages, SdlTCPShortTest,
                         testing::Values(ShortCase{"ReserveReached", true},
                                         ShortCase{"NoneLeft", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the firewall step, on a fixed port in a private network

class SdlTCPFirewallTest : public SdlTCPTest {
 protected:
  void SetUp() override {
    const std::string failed = qtftp::test::PrivateNetwork::enter();
    if (!failed.empty()) {
      GTEST_SKIP() << failed;
    }
    root.makeDir("/tmp");
    SdlTCPTest::SetUp();
  }
  void startStandIn() {
    socketPath = IpPrefsModPath();
    logPath = (root.path() / "ipprefs.log").string();
    standIn = std::make_unique<qtftp::test::ChildProcess>(std::vector<std::string>{
        "python3", QTFTP_SOURCE_DIR "/tools/ipprefsd", "--socket", socketPath, "--log", logPath});
    // The stand-in's socket is there only once it listens; Python's start alone may take
    // several seconds on a loaded machine.
    ASSERT_TRUE(qtftp::test::waitUntil([&] { return std::filesystem::exists(socketPath); },
                                       std::chrono::seconds(30)));
  }
  std::string standInLog() const {
    std::ifstream in(logPath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The firewall step's trace lines: why a listen was refused.
  std::string firewallTrace() const {
    std::string text;
    for (const auto& line : log->find("Firewall")) {
      text += line.body + "\n";
    }
    return text;
  }
  static std::string IpPrefsModPath() { return platform::platformPath("/tmp/ipprefs.socket"); }

  qtftp::test::TempRoot root;
  std::string socketPath;
  std::string logPath;
  std::unique_ptr<qtftp::test::ChildProcess> standIn;
};

TEST_F(SdlTCPFirewallTest, ListeningOnATaggedPortMovesAndEnablesTheTag) {
  ASSERT_NO_FATAL_FAILURE(startStandIn());
  auto listening = listen(owner, "127.0.0.1", 6970, "TFTP-HTTP");
  ASSERT_TRUE(listening) << firewallTrace();
  EXPECT_EQ(listening->port, 6970u);
  EXPECT_TRUE(qtftp::test::waitUntil([&] {
    const std::string text = standInLog();
    return text.find("'change,TFTP-HTTP,6970\\n'") != std::string::npos &&
           text.find("'enable,TFTP-HTTP\\n'") != std::string::npos;
  })) << standInLog();
  EXPECT_TRUE(log->waitFor("Firewall updated for tag TFTP-HTTP, port 6970"));
}

TEST_F(SdlTCPFirewallTest, WithoutThePortPreferenceServiceATaggedListenFails) {
  SdlListenReq req;
  req.listenAddress.setBuffer("127.0.0.1");
  req.listenPort = 6970;
  req.portTag.setBuffer("TFTP-HTTP");
  owner->send(req, tcpService());
  auto failed = owner->waitFor<SdlListenErrRsp>();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->mErrno, 0);
  EXPECT_EQ(failed->listenPort, 6970u);
  EXPECT_TRUE(log->waitFor("Firewall exception: connect() failed for fd"));
  RawPeer nobody;
  EXPECT_FALSE(nobody.connect("127.0.0.1", 6970));
}

// A service that does not take the connection holds the network service's thread only for the
// client's bound, then the listen fails as without a service; one that is slow but within the
// bound, or that never gives its verdict (which is not awaited), lets the listen go on.
struct FirewallWaitCase {
  const char* name;
  ScriptedPrefsService::Script script;
  bool listens;
};

void PrintTo(const FirewallWaitCase& c, std::ostream* os) { *os << c.name; }

class SdlTCPFirewallWaitTest : public SdlTCPFirewallTest,
                               public testing::WithParamInterface<FirewallWaitCase> {};

TEST_P(SdlTCPFirewallWaitTest, TheListenWaitsForTheServiceOnlyWithinTheClientsBound) {
  auto service = std::make_unique<ScriptedPrefsService>(GetParam().script);
  SdlListenReq req;
  req.listenAddress.setBuffer("127.0.0.1");
  req.listenPort = 6970;
  req.portTag.setBuffer("TFTP-HTTP");
  owner->send(req, tcpService());
  // Beyond this the listen waits without a bound; the service's end then releases it.
  const auto limit = ipprefs_mod::IpPrefsMod::kServiceWait + std::chrono::seconds(10);
  if (GetParam().listens) {
    auto listening = owner->waitFor<SdlListenRsp>(limit);
    service.reset();
    ASSERT_TRUE(listening);
    EXPECT_EQ(listening->port, 6970u);
    EXPECT_TRUE(log->waitFor("Firewall updated for tag TFTP-HTTP, port 6970"));
    EXPECT_TRUE(log->find("Firewall exception").empty());
    return;
  }
  auto failed = owner->waitFor<SdlListenErrRsp>(limit);
  EXPECT_TRUE(failed) << "still waiting on the service";
  service.reset();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->mErrno, 0);
  EXPECT_EQ(failed->listenPort, 6970u);
  const auto traced = log->find("Firewall exception: ");
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(withFdAsN(traced[0].body), "Firewall exception: connect() failed for fd N to " +
                                           IpPrefsModPath() + ": " + std::strerror(ETIMEDOUT) +
                                           " on tag TFTP-HTTP, port 6970");
  EXPECT_TRUE(log->find("Firewall updated").empty());
  RawPeer nobody;
  EXPECT_FALSE(nobody.connect("127.0.0.1", 6970));
}

constexpr auto kAtOnce = ScriptedPrefsService::kAtOnce;
INSTANTIATE_TEST_SUITE_P(
    Services, SdlTCPFirewallWaitTest,
    testing::Values(FirewallWaitCase{"NeverTaken", {"success", std::nullopt, kAtOnce}, false},
                    FirewallWaitCase{"TakenAfterAShortWait",
                                     {"success", std::chrono::milliseconds(500), kAtOnce},
                                     true},
                    FirewallWaitCase{"TakenNeverAnswered", {"", kAtOnce, std::nullopt}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SdlTCPFirewallTest, TheIgnoreTagAndAnEmptyTagLeaveTheFirewallAlone) {
  auto ignored = listen(owner, "127.0.0.1", 6970, "IGNORE");
  ASSERT_TRUE(ignored);
  auto untagged = listen(owner, "::1", 6970, "");
  ASSERT_TRUE(untagged);
  EXPECT_TRUE(log->waitFor("Warning: no port tag supplied for firewall"));
}

TEST_F(SdlTCPFirewallTest, AnEmptyListenAddressAnswersWithTheHostsOwnAddress) {
  auto listening = listen(owner, "", 0);
  ASSERT_TRUE(listening);
  EXPECT_STREQ(listening->ipAddress.text(), "10.9.0.1");
  EXPECT_EQ(listening->mFamily, AF_INET);
  RawPeer viaLoopback;
  EXPECT_TRUE(viaLoopback.connect("127.0.0.1", listening->port)) << "bound to every address";
}

}  // namespace
}  // namespace net_test
