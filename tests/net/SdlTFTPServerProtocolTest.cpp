// The runtime TFTP sender: the packet builder on its own (block sizes, the owed empty block,
// resends, give-up, block-number wrap, descriptor images), and whole transfers through a UDP
// listener to tftp-hpa and to a scripted client that loses blocks, errs or is a stranger.
#include <arpa/inet.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "NetFixture.h"
#include "UdpPeer.h"
#include "net/TFTPTransfer.h"
#include "support/ChildProcess.h"
#include "support/TempRoot.h"

namespace net_test {
namespace {

// Builds a four-byte TFTP ACK: opcode 4 in bytes 0 and 1, then the block number big-endian in
// bytes 2 and 3. Only the low 16 bits survive, so ack(258) is 00 04 01 02 and ack(65536)
// acknowledges block 0.
std::string ack(unsigned block) {
  std::string packet(4, '\0');
  packet[1] = 4;
  packet[2] = static_cast<char>(block >> 8);
  packet[3] = static_cast<char>(block & 0xff);
  return packet;
}

// Reads the big-endian opcode from bytes 0 and 1. A packet under two bytes gives 0, which is no
// TFTP opcode, so an expectation on it fails instead of reading past the end.
unsigned opcode(const std::string& p) {
  return p.size() < 2 ? 0
                      : (static_cast<unsigned char>(p[0]) << 8) | static_cast<unsigned char>(p[1]);
}
// Reads bytes 2 and 3. In DATA and ACK packets this is the block number, and in ERROR packets it
// is the error code, which is why the error tests also check it through this helper.
unsigned blockOf(const std::string& p) {
  return p.size() < 4 ? 0
                      : (static_cast<unsigned char>(p[2]) << 8) | static_cast<unsigned char>(p[3]);
}

// Lengths of the DATA blocks a transfer of `data` sends to a client that acknowledges each.
std::vector<int> blockSizes(const std::string& data) {
  TFTPTransfer transfer(data.data(), data.size());
  std::vector<int> sizes;
  int length = 0;
  // A call with no incoming packet starts the transfer and returns block 1.
  const char* packet = transfer.nextPacketFor(nullptr, 0, length);
  // The cap of nine blocks only stops a runaway transfer. The largest case below needs three.
  for (unsigned block = 1; block < 10; ++block) {
    // A null packet means no further DATA follows the last ACK. If the data ended exactly on a
    // full block, the transfer still owes an empty block, and finalBlock supplies it.
    if (packet == nullptr) {
      if (!transfer.owesFinalBlock()) {
        break;
      }
      packet = transfer.finalBlock(length);
    }
    // The reported length includes the 4-byte header, so the payload is length - 4.
    sizes.push_back(length - 4);
    const std::string answer = ack(block);
    // Acknowledges the block just recorded, as a well-behaved client would.
    packet = transfer.nextPacketFor(answer.data(), 4, length);
  }
  return sizes;
}

// A block under 512 bytes ends a transfer. So 0 bytes send one empty block, 512 send a full block
// and then an empty one, and 1024 send 512, 512, 0.
TEST(TFTPTransferTest, BlocksAreFullButTheLastAndAFullLastBlockIsFollowedByAnEmptyOne) {
  struct Case {
    size_t size;
    std::vector<int> blocks;
  } cases[] = {{0, {0}},        {1, {1}},        {511, {511}},
               {512, {512, 0}}, {513, {512, 1}}, {1024, {512, 512, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(blockSizes(std::string(c.size, 'd')), c.blocks);
  }
}

TEST(TFTPTransferTest, AnAckOfThePreviousBlockResendsTheLastBlockUntilTheClientIsGivenUp) {
  // A varying byte pattern lets a resent block be compared byte for byte with the first copy.
  std::string data(1500, '\0');
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<char>(i * 7);
  }
  TFTPTransfer transfer(data.data(), data.size());
  int length = 0;
  transfer.nextPacketFor(nullptr, 0, length);
  const std::string ack1 = ack(1);
  // With 1500 bytes, block 2 is full: 4 header bytes plus 512 payload bytes give 516.
  const std::string block2(transfer.nextPacketFor(ack1.data(), 4, length), 516);
  EXPECT_EQ(blockOf(block2), 2u);
  // Repeating the ACK of block 1 means block 2 was lost. Each of the kMaxRetries repeats must
  // yield the same 516-byte block 2.
  for (int retry = 1; retry <= TFTPTransfer::kMaxRetries; ++retry) {
    const char* again = transfer.nextPacketFor(ack1.data(), 4, length);
    ASSERT_NE(again, nullptr) << retry;
    EXPECT_EQ(std::string(again, 516), block2);
    EXPECT_EQ(length, 516);
  }
  // One repeat beyond kMaxRetries gives up. No packet is returned and the stop reason is GaveUp.
  EXPECT_EQ(transfer.nextPacketFor(ack1.data(), 4, length), nullptr);
  EXPECT_EQ(transfer.lastStop(), TFTPTransfer::Stop::GaveUp);
  const std::string ack2 = ack(2);
  // Once the transfer has given up, even the correct ACK of block 2 produces nothing.
  EXPECT_EQ(transfer.nextPacketFor(ack2.data(), 4, length), nullptr);
}

TEST(TFTPTransferTest, AnythingButAnAckStopsTheTransfer) {
  TFTPTransfer transfer("abc", 3);
  int length = 0;
  transfer.nextPacketFor(nullptr, 0, length);
  // An ERROR packet in place of an ACK stops the transfer with NotAnAck, and later input still
  // yields nothing.
  const std::vector<char> error = TFTPTransfer::errorPacket(0);
  EXPECT_EQ(transfer.nextPacketFor(error.data(), static_cast<int>(error.size()), length), nullptr);
  EXPECT_EQ(transfer.lastStop(), TFTPTransfer::Stop::NotAnAck);
  EXPECT_EQ(transfer.nextPacketFor("\0", 1, length), nullptr);

  // An acknowledgement is four bytes: its first three are none.
  const std::string ack1 = ack(1);
  // "abc" fits in block 1 with fewer than 512 bytes, so a full 4-byte ACK of block 1 ends with
  // EndOfData. The 3-byte prefix of that ACK is refused as NotAnAck.
  for (const int size : {3, 4}) {
    SCOPED_TRACE(size);
    TFTPTransfer one("abc", 3);
    one.nextPacketFor(nullptr, 0, length);
    EXPECT_EQ(one.nextPacketFor(ack1.data(), size, length), nullptr);
    EXPECT_EQ(one.lastStop(),
              size == 4 ? TFTPTransfer::Stop::EndOfData : TFTPTransfer::Stop::NotAnAck);
  }
}

TEST(TFTPTransferTest, ErrorPacketsCarryTheTextOfTheirCode) {
  // Codes 0 to 7 carry their own text. The out-of-range codes 8 and -1 fall back to the text of
  // code 0.
  const struct {
    int code;
    const char* text;
  } cases[] = {{0, "Undefined error code"},
               {1, "File not found"},
               {7, "No such user"},
               {8, "Undefined error code"},
               {-1, "Undefined error code"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const std::vector<char> packet = TFTPTransfer::errorPacket(c.code);
    ASSERT_GE(packet.size(), 5u);
    EXPECT_EQ(opcode(std::string(packet.data(), 4)), 5u);
    // The code field holds code & 0xffff, so -1 is expected to appear as 65535.
    EXPECT_EQ(blockOf(std::string(packet.data(), 4)), static_cast<unsigned>(c.code & 0xffff));
    // The message text runs to the end of the packet and includes its terminating NUL.
    EXPECT_EQ(std::string(packet.data() + 4, packet.size() - 4), std::string(c.text) + '\0');
  }
}

TEST(TFTPTransferTest, BlockNumbersContinueFrom65535ToZero) {
  // 65536 * 512 + 10 bytes need 65537 blocks, so block numbers must pass 65535.
  const std::string data(65536u * 512u + 10u, 'w');
  TFTPTransfer transfer(data.data(), data.size());
  int length = 0;
  const char* packet = transfer.nextPacketFor(nullptr, 0, length);
  unsigned block = 1;
  // Acknowledges blocks 1 to 65534 in order. The mask keeps the counter in 16 bits like the wire
  // field.
  while (block != 65535) {
    const std::string answer = ack(block);
    packet = transfer.nextPacketFor(answer.data(), 4, length);
    block = (block + 1) & 0xffff;
  }
  const std::string answer = ack(65535);
  // After the ACK of 65535 comes the 65536th block, numbered 0. It is still a full 516 bytes,
  // because the 10-byte tail only follows it.
  packet = transfer.nextPacketFor(answer.data(), 4, length);
  ASSERT_NE(packet, nullptr);
  EXPECT_EQ(blockOf(std::string(packet, 4)), 0u);
  EXPECT_EQ(length, 516);
}

TEST(TFTPTransferTest, ErrorPacketsExistForFileNotFoundAndBusyOnly) {
  // A transfer with only an error code set. Codes 1 and 3 have a prebuilt ERROR packet, and code 2
  // has none.
  TFTPTransfer notFound;
  notFound.setErrorCode(1);
  const char* packet = notFound.errorResponse();
  ASSERT_NE(packet, nullptr);
  EXPECT_EQ(opcode(std::string(packet, 4)), 5u);
  // The message after the 4-byte header is read as a NUL-terminated string.
  EXPECT_STREQ(packet + 4, "File not found");
  TFTPTransfer busy;
  busy.setErrorCode(3);
  EXPECT_NE(busy.errorResponse(), nullptr);
  TFTPTransfer access;
  access.setErrorCode(2);
  EXPECT_EQ(access.errorResponse(), nullptr);
}

TEST(TFTPTransferTest, DescriptorImagesRoundTripAndTruncatedOnesAreRefused) {
  TFTPTransfer file;
  // The length 4 is set before the 8-character path, so the image keeps only "/tmp", as the check
  // at 176 confirms.
  file.setFilePathLength(4);
  file.setFilePath("/tmp/xyz");
  file.setIsSkipEnvelope(true);
  const SdlDataBuffer image = file.toDataBuffer();
  auto back = TFTPTransfer::fromDataBuffer(image);
  ASSERT_TRUE(back);
  EXPECT_STREQ(back->getFilePath(), "/tmp");
  EXPECT_EQ(back->getDataSource(), FILESYSTEM);
  EXPECT_TRUE(back->getIsSkipEnvelope());

  const TFTPTransfer buffer("payload", 7);
  const SdlDataBuffer whole = buffer.toDataBuffer();
  // Every prefix shorter than the whole image must be refused, including the empty one.
  for (int cut = 0; cut < whole.mLen; ++cut) {
    SdlDataBuffer part;
    part.setBuffer(whole.mBuffer, cut);
    EXPECT_FALSE(TFTPTransfer::fromDataBuffer(part)) << cut;
  }
  // A complete image of a buffer transfer restores all 7 bytes as still unsent.
  EXPECT_EQ(TFTPTransfer::fromDataBuffer(whole)->unsentBytes(), 7u);
}

TEST(TFTPTransferTest, RequestNamesAreReadNoFurtherThanThePacket) {
  std::string name;
  // An RRQ is opcode 1, the file name, a NUL, the mode and a NUL. The explicit length of 17 is
  // needed because the literal holds embedded NULs.
  const std::string rrq("\0\1file.txt\0octet\0", 17);
  EXPECT_TRUE(TFTPTransfer::getRequest(rrq.data(), static_cast<int>(rrq.size()), name));
  EXPECT_EQ(name, "file.txt");
  // The name has no NUL inside the 5 bytes given, so it is refused rather than read beyond the
  // packet.
  const std::string unterminated("\0\1abc", 5);
  EXPECT_FALSE(TFTPTransfer::getRequest(unterminated.data(), 5, name));
  const std::string ackPacket = ack(1);
  // An ACK carries a different opcode, so it is not taken as a request.
  EXPECT_FALSE(TFTPTransfer::getRequest(ackPacket.data(), 4, name));
}

// --- whole transfers

class SdlTFTPServerProtocolTest : public NetTest {
 protected:
  // Asks the UDP service to listen on loopback with protocol number 17 and the
  // SdlTFTPServerProtocol. The returned port is where every client in these tests sends its RRQ.
  void SetUp() override {
    NetTest::SetUp();
    SdlListenReq req;
    req.listenAddress.setBuffer("127.0.0.1");
    req.mProtocol = 17;
    req.protocolName.setBuffer("SdlTFTPServerProtocol");
    owner->send(req, udpService());
    auto rsp = owner->waitFor<SdlListenRsp>();
    ASSERT_TRUE(rsp);
    port = rsp->port;
  }
  // Takes the next request: acknowledges its connection, answers the file name it asked for.
  std::string takeRequest() {
    // The steps must run in this order: the connection indication is acknowledged to its sender,
    // and only then comes the data indication holding the RRQ. Any missing step gives "", so the
    // caller's ASSERT_EQ fails.
    auto ind = owner->waitFor<SdlConnectionInd>();
    if (!ind) {
      return "";
    }
    SdlConnectionAck ackSignal;
    owner->send(ackSignal, ind->mSenderPid);
    // Kept as a member because serve answers this request's address and sender. Calling serve
    // before a successful takeRequest dereferences a null pointer.
    request = owner->waitFor<SdlDataInd>();
    std::string name;
    if (!request || !TFTPTransfer::getRequest(request->sdlDataBuffer.mBuffer,
                                              request->sdlDataBuffer.mLen, name)) {
      return "";
    }
    return name;
  }
  void serve(const TFTPTransfer& transfer) {
    SdlWriteReq write(transfer.toDataBuffer());
    write.addr = request->addr;
    owner->send(write, request->mSenderPid);
  }
  Write_Req_Status outcome() {
    auto rsp = owner->waitFor<SdlTFTPWriteRsp>();
    // With no response, -1 is returned, which matches neither WRITESUCCESS nor WRITEFAILURE.
    return rsp ? rsp->writeReqStatus : static_cast<Write_Req_Status>(-1);
  }
  static TFTPTransfer fileTransfer(const std::string& path, bool skipEnvelope = false) {
    TFTPTransfer transfer;
    transfer.setFilePathLength(static_cast<int>(path.size()));
    transfer.setFilePath(path.c_str());
    transfer.setIsSkipEnvelope(skipEnvelope);
    return transfer;
  }
  // A scripted client: its RRQ, taken and answered with `transfer`; the first DATA in `got`.
  bool startScripted(UdpPeer& client, const TFTPTransfer& transfer, std::string& got,
                     unsigned& from) {
    // A 10-byte RRQ for "f" in octet mode.
    const std::string rrq("\0\1f\0octet\0", 10);
    if (!client.sendTo(port, rrq) || takeRequest() != "f") {
      return false;
    }
    serve(transfer);
    // Receives the server's first reply. `from` is the port it came from, and all later ACKs must
    // go there, not to the listening port.
    return client.receive(got, from);
  }
  static std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  // Port returned by the listen response in SetUp.
  unsigned port = 0;
  std::unique_ptr<SdlDataInd> request;
  // Temporary directory holding source files, output files and the tftp log.
  qtftp::test::TempRoot root;
};

struct FileCase {
  const char* name;
  size_t size;
  // Whether the transfer reads a file by path or sends an in-memory buffer.
  bool fromFile;
  // Whether the source file starts with an envelope that the transfer must skip.
  bool envelope;
};

// Lets gtest print a parameter by its name.
std::ostream& operator<<(std::ostream& out, const FileCase& c) { return out << c.name; }

class SdlTFTPClientTest : public SdlTFTPServerProtocolTest,
                          public testing::WithParamInterface<FileCase> {};

TEST_P(SdlTFTPClientTest, TftpHpaReceivesTheWholeFile) {
  const FileCase& c = GetParam();
  std::string content(c.size, '\0');
  for (size_t i = 0; i < content.size(); ++i) {
    // A varying pattern, so a misplaced or repeated block would change the received file.
    content[i] = static_cast<char>((i * 131) >> 3);
  }
  std::string onDisk = content;
  if (c.envelope) {
    // A 40-byte envelope whose header length sits big-endian at bytes 8 and 9.
    std::string envelope(40, 'E');
    // The header length 40 covers the whole envelope, so the client should receive exactly
    // `content`.
    envelope[8] = 0;
    envelope[9] = 40;
    onDisk = envelope + content;
  }
  const std::string source = (root.path() / "source.bin").string();
  std::ofstream(source, std::ios::binary) << onDisk;
  const std::string out = (root.path() / "out.bin").string();
  // tftp-hpa fetches wanted.bin in binary mode into `out`, and its messages go to tftp.log.
  qtftp::test::ChildProcess tftp(
      {"tftp", "-m", "binary", "127.0.0.1", std::to_string(port), "-c", "get", "wanted.bin", out},
      (root.path() / "tftp.log").string());
  ASSERT_EQ(takeRequest(), "wanted.bin");
  if (c.fromFile) {
    serve(fileTransfer(source, c.envelope));
  } else {
    serve(TFTPTransfer(content.data(), content.size()));
  }
  EXPECT_EQ(outcome(), WRITESUCCESS);
  // The child writes the file on its own schedule, so the test waits until the size matches before
  // comparing bytes.
  EXPECT_TRUE(qtftp::test::waitUntil([&] { return readAll(out).size() == content.size(); }));
  EXPECT_TRUE(readAll(out) == content);
}

// The sizes 0, 512 and 513 cover the empty transfer, the owed empty block and the short last
// block. The two file cases read from disk, one of them with an envelope.
INSTANTIATE_TEST_SUITE_P(
    Sizes, SdlTFTPClientTest,
    testing::Values(FileCase{"EmptyBuffer", 0, false, false},
                    FileCase{"FullBlockBuffer", 512, false, false},
                    FileCase{"BlockAndOneBuffer", 513, false, false},
                    FileCase{"FileOverTwoChunks", 2 * 1048576 + 700, true, false},
                    FileCase{"SignedFileWithoutEnvelope", 1048576 + 3, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SdlTFTPServerProtocolTest, AnErrorCodeAnswersTheClientWithTheErrorPacket) {
  const std::string log = (root.path() / "tftp.log").string();
  qtftp::test::ChildProcess tftp({"tftp", "127.0.0.1", std::to_string(port), "-c", "get", "missing",
                                  (root.path() / "out").string()},
                                 log);
  ASSERT_EQ(takeRequest(), "missing");
  TFTPTransfer error;
  error.setErrorCode(1);
  serve(error);
  // Delivering the ERROR packet counts as a successful write. The client's log then shows the code
  // and its text.
  EXPECT_EQ(outcome(), WRITESUCCESS);
  EXPECT_TRUE(qtftp::test::waitUntil(
      [&] { return readAll(log).find("Error code 1: File not found") != std::string::npos; }));
}

// The envelope's length sits in bytes 8 and 9: a file must hold them, and the envelope may take
// the whole file but no more.
TEST_F(SdlTFTPServerProtocolTest, AnEnvelopeMayTakeTheWholeFileButNoMore) {
  // `size` bytes: the envelope length `envelope` where it fits, then "a", "b", ...
  const auto file = [](size_t size, int envelope) {
    // Eight 'E' bytes, the two length bytes big-endian, then "abcdefgh", all cut to `size`.
    std::string bytes = std::string(8, 'E') + static_cast<char>(envelope >> 8) +
                        static_cast<char>(envelope & 0xff) + "abcdefgh";
    return bytes.substr(0, size);
  };
  struct Case {
    const char* name;
    std::string onDisk;
    std::optional<std::string> sent;  // empty: the transfer fails
  };
  // Worked cases. In file(12, 11), the envelope takes bytes 0 to 10 and leaves byte 11, 'b'. In
  // file(12, 12), nothing is left, so an empty block is sent. A length of 13 passes the end.
  // file(10, 10) ends right after the length, while file(9, 9) holds only one length byte.
  const Case cases[] = {
      {"all but the last byte", file(12, 11), "b"},
      {"the whole file", file(12, 12), ""},
      {"one byte past the file", file(12, 13), std::nullopt},
      {"a file that ends with the length", file(10, 10), ""},
      {"a file that ends inside the length", file(9, 9), std::nullopt},
  };
  const std::string path = (root.path() / "signed.bin").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.onDisk;
    UdpPeer client;
    const std::string rrq("\0\1f\0octet\0", 10);
    ASSERT_TRUE(client.sendTo(port, rrq));
    ASSERT_EQ(takeRequest(), "f");
    serve(fileTransfer(path, true));
    // A refused file is reported as a failure without any DATA being sent, so the client does not
    // wait to receive.
    if (!c.sent) {
      EXPECT_EQ(outcome(), WRITEFAILURE);
      continue;
    }
    std::string got;
    unsigned from = 0;
    ASSERT_TRUE(client.receive(got, from));
    EXPECT_EQ(opcode(got), 3u);
    EXPECT_EQ(blockOf(got), 1u);
    EXPECT_EQ(got.substr(4), *c.sent);
    // The ACK goes to the port the DATA came from. A block under 512 bytes ends the transfer, so
    // success follows.
    ASSERT_TRUE(client.sendTo(from, ack(1)));
    EXPECT_EQ(outcome(), WRITESUCCESS);
  }
}

TEST_F(SdlTFTPServerProtocolTest, ACodeWithoutAPacketFailsAndSendsNothing) {
  UdpPeer client;
  std::string got;
  unsigned from = 0;
  TFTPTransfer error;
  error.setErrorCode(2);
  EXPECT_FALSE(startScripted(client, error, got, from) && !got.empty());
  EXPECT_EQ(outcome(), WRITEFAILURE);
}

TEST_F(SdlTFTPServerProtocolTest, ALostBlockIsSentAgainWhenThePreviousAckRepeats) {
  UdpPeer client;
  // 1200 bytes are sent as blocks of 512, 512 and 176.
  const std::string data(1200, 'q');
  std::string got;
  unsigned from = 0;
  ASSERT_TRUE(startScripted(client, TFTPTransfer(data.data(), data.size()), got, from));
  ASSERT_TRUE(client.sendTo(from, ack(1)));
  std::string block2;
  ASSERT_TRUE(client.receive(block2, from));
  ASSERT_EQ(blockOf(block2), 2u);
  // Block 2 "lost": the client's time-out repeats its ACK of block 1.
  ASSERT_TRUE(client.sendTo(from, ack(1)));
  std::string again;
  ASSERT_TRUE(client.receive(again, from));
  EXPECT_EQ(again, block2);
  ASSERT_TRUE(client.sendTo(from, ack(2)));
  ASSERT_TRUE(client.receive(got, from));
  EXPECT_EQ(blockOf(got), 3u);
  // The last block is 4 header bytes plus the 176 bytes left after two full blocks.
  EXPECT_EQ(got.size(), 4u + 1200 - 1024);
  ASSERT_TRUE(client.sendTo(from, ack(3)));
  EXPECT_EQ(outcome(), WRITESUCCESS);
}

TEST_F(SdlTFTPServerProtocolTest, AClientThatKeepsMissingIsGivenUpAsAFailure) {
  UdpPeer client;
  // 600 bytes are sent as blocks of 512 and 88. After the ACK of block 1, the client keeps
  // acknowledging block 1.
  const std::string data(600, 'm');
  std::string got;
  unsigned from = 0;
  ASSERT_TRUE(startScripted(client, TFTPTransfer(data.data(), data.size()), got, from));
  ASSERT_TRUE(client.sendTo(from, ack(1)));
  ASSERT_TRUE(client.receive(got, from));
  // Each of the kMaxRetries repeated ACKs still draws a resend of block 2.
  for (int i = 0; i < TFTPTransfer::kMaxRetries; ++i) {
    ASSERT_TRUE(client.sendTo(from, ack(1)));
    ASSERT_TRUE(client.receive(got, from)) << i;
  }
  // One more repeat exceeds the retries, and the transfer is reported as failed.
  ASSERT_TRUE(client.sendTo(from, ack(1)));
  EXPECT_EQ(outcome(), WRITEFAILURE);
}

TEST_F(SdlTFTPServerProtocolTest, AClientErrorEndsTheTransferAsAFailure) {
  UdpPeer client;
  const std::string data(900, 'e');
  std::string got;
  unsigned from = 0;
  ASSERT_TRUE(startScripted(client, TFTPTransfer(data.data(), data.size()), got, from));
  // The client answers block 1 with an ERROR packet, which ends the transfer as a failure.
  const std::vector<char> error = TFTPTransfer::errorPacket(0);
  ASSERT_TRUE(client.sendTo(from, std::string(error.begin(), error.end())));
  EXPECT_EQ(outcome(), WRITEFAILURE);
}

TEST_F(SdlTFTPServerProtocolTest, AStrangerGetsUnknownTransferIdAndTheTransferGoesOn) {
  UdpPeer client;
  UdpPeer stranger;
  const std::string data(700, 's');
  std::string got;
  unsigned from = 0;
  ASSERT_TRUE(startScripted(client, TFTPTransfer(data.data(), data.size()), got, from));
  // The stranger's ACK comes from another port to the transfer's port. It must be refused with an
  // ERROR packet carrying code 5, unknown transfer ID.
  ASSERT_TRUE(stranger.sendTo(from, ack(1)));
  std::string refused;
  unsigned refusedFrom = 0;
  ASSERT_TRUE(stranger.receive(refused, refusedFrom));
  EXPECT_EQ(opcode(refused), 5u);
  EXPECT_EQ(blockOf(refused), 5u);
  // The real client's transfer carries on undisturbed: block 2 holds the 188 bytes left, and its
  // ACK ends in success.
  ASSERT_TRUE(client.sendTo(from, ack(1)));
  ASSERT_TRUE(client.receive(got, from));
  EXPECT_EQ(blockOf(got), 2u);
  ASSERT_TRUE(client.sendTo(from, ack(2)));
  EXPECT_EQ(outcome(), WRITESUCCESS);
}

TEST_F(SdlTFTPServerProtocolTest, ASecondTransferWhileOneRunsFailsTheFirst) {
  UdpPeer client;
  const std::string data(900, 'r');
  std::string got;
  unsigned from = 0;
  ASSERT_TRUE(startScripted(client, TFTPTransfer(data.data(), data.size()), got, from));
  // A second write to the same connection while the first is still running. Exactly one failure is
  // reported, and no further response arrives within 300 ms.
  serve(TFTPTransfer(data.data(), data.size()));
  EXPECT_EQ(outcome(), WRITEFAILURE);
  EXPECT_FALSE(owner->waitFor<SdlTFTPWriteRsp>(std::chrono::milliseconds(300)));
}

}  // namespace
}  // namespace net_test
