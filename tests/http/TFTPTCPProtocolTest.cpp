// The HTTP connections' socket protocol over real loopback sockets: one read request starts a
// read that stays outstanding, every chunk goes to the owner as a data indication in order,
// sendfiles go out header first and are answered once, writes queue behind them, a missing file
// is answered with its errno, and a range sends exactly its stretch.
#include "http/TFTPTCPProtocol.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "net/NetFixture.h"
#include "net/RawPeer.h"
#include "net/SdlNetworkService.h"
#include "support/TempRoot.h"

namespace http_test {
namespace {

using net_test::RawPeer;
using namespace std::chrono_literals;

class TFTPTCPProtocolTest : public net_test::NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    ASSERT_TRUE(SdlNetworkService::addProtocolFactory(&tftpTCPProtocolFactory));
    SdlListenReq req;
    req.listenAddress.setBuffer("127.0.0.1");
    req.protocolName.setBuffer("TFTPTCPProtocol");
    owner->send(req, tcpService());
    auto rsp = owner->waitFor<SdlListenRsp>();
    ASSERT_TRUE(rsp);
    ASSERT_TRUE(peer.connect("127.0.0.1", rsp->port));
    auto ind = owner->waitFor<SdlConnectionInd>();
    ASSERT_TRUE(ind);
    connection = ind->mSenderPid;
    SdlConnectionAck ack;
    ack.appCorr = 5;
    owner->send(ack, connection);
    std::ofstream(file) << "abcdefghijklmnopqrstuvwxyz";
  }
  void readRequest(int bytes = 1023) {
    SdlReadReq req;
    req.numBytes = bytes;
    req.allowPartialRead = true;
    owner->send(req, connection);
  }
  void sendfile(const std::string& header, const std::string& path, off_t start, size_t bytes,
                unsigned corr) {
    FileRange range(false, start, start + static_cast<off_t>(bytes) - 1, bytes, 0);
    SdlSendfileReq req(header.data(), static_cast<int>(header.size()), path.c_str(), range, 0);
    req.appSendCorr = corr;
    req.mClientIPAddress = "127.0.0.1";
    owner->send(req, connection);
  }
  // Data indications until `total` bytes have come, in order.
  std::string collect(size_t total) {
    std::string data;
    while (data.size() < total) {
      auto ind = owner->waitFor<SdlDataInd>(5s);
      if (!ind) {
        break;
      }
      EXPECT_EQ(ind->appCorr, 5u);
      EXPECT_LE(ind->sdlDataBuffer.mLen, TFTPTCPProtocol::kReadBytes);
      data.append(ind->sdlDataBuffer.mBuffer, ind->sdlDataBuffer.mLen);
    }
    return data;
  }

  qtftp::test::TempRoot root;
  const std::string file = (root.path() / "letters.txt").string();
  RawPeer peer;
  SdlProcessId connection;
};

TEST_F(TFTPTCPProtocolTest, OneReadRequestDeliversEveryChunkInOrder) {
  readRequest();
  readRequest();
  std::string burst;
  for (int i = 0; i < 10000; ++i) {
    burst.push_back(static_cast<char>('a' + i % 26));
  }
  ASSERT_TRUE(peer.write(burst));
  EXPECT_EQ(collect(burst.size()), burst);
  ASSERT_TRUE(peer.write("more"));
  EXPECT_EQ(collect(4), "more");
  EXPECT_FALSE(owner->received<SdlReadRsp>());
}

TEST_F(TFTPTCPProtocolTest, SendfilesGoHeaderFirstInOrderAndWritesQueueBehind) {
  readRequest();
  sendfile("H1|", file, 0, 26, 1);
  SdlWriteReq write("|w|", 3);
  owner->send(write, connection);
  sendfile("H2|", file, 3, 4, 2);
  ASSERT_TRUE(peer.write("x"));
  EXPECT_EQ(peer.read(3 + 26 + 3 + 3 + 4), "H1|abcdefghijklmnopqrstuvwxyz|w|H2|defg");
  auto first = owner->waitFor<SdlSendfileRsp>();
  auto second = owner->waitFor<SdlSendfileRsp>();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->appSendCorr, 1u);
  EXPECT_EQ(second->appSendCorr, 2u);
  EXPECT_EQ(first->mClientIPAddress, "127.0.0.1");
  EXPECT_EQ(std::string(first->mFilePath.text()), file);
  // Bytes that came meanwhile reached the owner without waiting for the transfers.
  EXPECT_EQ(collect(1), "x");
}

TEST_F(TFTPTCPProtocolTest, MissingFileIsAnsweredWithItsErrnoAndCorrelators) {
  const std::string missing = (root.path() / "none").string();
  sendfile("", missing, 0, 10, 7);
  auto error = owner->waitFor<SdlSendfileErrRsp>();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->mErrno, 2u);
  EXPECT_EQ(error->appSendCorr, 7u);
  EXPECT_EQ(std::string(error->mFilePath.text()), missing);
  // The protocol goes on: a later sendfile is served.
  sendfile("", file, 20, 6, 8);
  EXPECT_EQ(peer.read(6), "uvwxyz");
  EXPECT_TRUE(owner->waitFor<SdlSendfileRsp>());
}

TEST_F(TFTPTCPProtocolTest, PeerCloseIsReportedWithoutData) {
  readRequest();
  peer.close();
  EXPECT_TRUE(owner->waitFor<SdlCloseInd>());
  EXPECT_FALSE(owner->received<SdlDataInd>());
}

}  // namespace
}  // namespace http_test
