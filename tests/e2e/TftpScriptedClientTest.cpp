// The daemon's TFTP behaviour where real clients cannot go: withheld, duplicate and foreign
// ACKs, malformed and oversize datagrams, bad opcodes, options, and the admission limit. Only
// what the wire shows is asserted; every wait is bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/TftpDaemonTest.h"

namespace {

using namespace std::chrono_literals;
using qtftp::test::DaemonOptions;
using qtftp::test::ScriptedTftpClient;
using qtftp::test::TftpDaemonTest;
using qtftp::test::TftpDatagram;
using Client = ScriptedTftpClient;

constexpr const char* kThree = "three.bin";  // 512 + 512 + 276 bytes
constexpr std::size_t kThreeSize = 1300;

class TftpScriptedClientTest : public TftpDaemonTest {
 protected:
  void SetUp() override { startWith({}); }

  void startWith(const DaemonOptions& options) {
    prepare(options);
    if (IsSkipped()) {
      return;
    }
    writeFile(kThree, content(kThreeSize, 3));
    startAndWaitUntilServing();
  }

  // Sends a read request for three.bin from `client` and returns DATA 1 (a failed expectation
  // when something else or nothing comes).
  static TftpDatagram firstBlock(Client& client,
                                 const std::string& request = Client::request(kThree)) {
    EXPECT_TRUE(client.send(request));
    auto data = client.receive(5s);
    if (!data.has_value()) {
      ADD_FAILURE() << "no answer to the read request";
      return {};
    }
    EXPECT_TRUE(data->isData(1)) << "opcode " << data->opcode() << " " << data->errorText();
    return *data;
  }

  // ACKs `block` and expects DATA block + 1.
  static TftpDatagram next(Client& client, std::uint16_t port, std::uint16_t block) {
    client.send(Client::ack(block), port);
    auto data = client.receive(5s);
    if (!data.has_value()) {
      ADD_FAILURE() << "no DATA after ACK " << block;
      return {};
    }
    EXPECT_TRUE(data->isData(static_cast<std::uint16_t>(block + 1))) << "opcode " << data->opcode();
    return *data;
  }

  // An ended transfer answers nothing, not even the ACK it waited for.
  static void expectEnded(Client& client, std::uint16_t port, std::uint16_t block) {
    client.send(Client::ack(block), port);
    EXPECT_TRUE(client.receiveDuring(2s).empty());
  }

  // Finishes three.bin from DATA 1 on and checks every byte.
  void finish(Client& client, const TftpDatagram& first) {
    std::string fetched = first.payload();
    fetched += next(client, first.fromPort, 1).payload();
    fetched += next(client, first.fromPort, 2).payload();
    client.send(Client::ack(3), first.fromPort);
    EXPECT_TRUE(fetched == content(kThreeSize, 3));
    EXPECT_TRUE(client.receiveDuring(500ms).empty()) << "nothing follows the last ACK";
  }
};

TEST_F(TftpScriptedClientTest, WithheldFirstAckIsResentOnceThenAbandonedWithoutError) {
  Client client(kServer);
  const TftpDatagram first = firstBlock(client);
  // One resend about 4 s after the first send, abandonment at the next look about 4 s later.
  const auto later = client.receiveDuring(14s);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].bytes, first.bytes);
  EXPECT_EQ(later[0].fromPort, first.fromPort);
  EXPECT_GE(later[0].arrival - first.arrival, 2500ms);
  expectEnded(client, first.fromPort, 1);
}

TEST_F(TftpScriptedClientTest, WithheldLaterAckIsResentUntilAbandonedWithoutError) {
  Client client(kServer);
  const TftpDatagram first = firstBlock(client);
  const TftpDatagram second = next(client, first.fromPort, 1);
  // Resends about every 4 s until the block is about 28 s old; then silence.
  const auto later = client.receiveDuring(38s);
  ASSERT_GE(later.size(), 5u);
  EXPECT_LE(later.size(), 7u);
  auto previous = second.arrival;
  for (const auto& resend : later) {
    EXPECT_EQ(resend.bytes, second.bytes);
    EXPECT_GE(resend.arrival - previous, 2500ms) << "resent too soon";
    previous = resend.arrival;
  }
  EXPECT_LE(later.back().arrival - second.arrival, 31s);
  expectEnded(client, first.fromPort, 2);
}

TEST_F(TftpScriptedClientTest, DuplicateAckChangesNothingAndResendsNothing) {
  Client client(kServer);
  const TftpDatagram first = firstBlock(client);
  const TftpDatagram second = next(client, first.fromPort, 1);
  client.send(Client::ack(1), first.fromPort);
  // The resend clock runs in seconds and waits more than 3: 2 s of silence shows no answer.
  EXPECT_TRUE(client.receiveDuring(2s).empty());
  std::string fetched = first.payload() + second.payload();
  fetched += next(client, first.fromPort, 2).payload();
  client.send(Client::ack(3), first.fromPort);
  EXPECT_TRUE(fetched == content(kThreeSize, 3));
}

TEST_F(TftpScriptedClientTest, AckFromAnotherPortGetsUnknownTransferIdAndTheTransferGoesOn) {
  Client owner(kServer);
  Client stranger(kServer);
  const TftpDatagram first = firstBlock(owner);
  stranger.send(Client::ack(1), first.fromPort);
  const auto refusal = stranger.receive(5s);
  ASSERT_TRUE(refusal.has_value());
  EXPECT_TRUE(refusal->isError());
  EXPECT_EQ(refusal->block(), 5);
  EXPECT_EQ(refusal->errorText(), "Unknown transfer ID");
  EXPECT_EQ(refusal->fromPort, first.fromPort);
  EXPECT_TRUE(owner.receiveDuring(500ms).empty()) << "the stranger's ACK moved the transfer";
  finish(owner, first);
  EXPECT_TRUE(stranger.receiveDuring(500ms).empty());
}

// A datagram and what it is meant to show; the cases of one table share one running daemon.
struct DatagramCase {
  const char* label;
  std::string datagram;
  bool goesOn = false;  // sent inside a transfer: true when taken as ACK 1, so DATA 2 follows
};

// Variants a server must still answer with plain 512-byte blocks from block 1.
TEST_F(TftpScriptedClientTest, RequestVariantsAreServedInPlainBlocksByteForByte) {
  const DatagramCase cases[] = {
      {"options ignored", Client::request(kThree, "octet", {"blksize", "1024", "tsize", "0"})},
      {"netascii served byte for byte", Client::request(kThree, "NETASCII")},
      // Longer than 516 bytes: cut, and what follows the mode never counted.
      {"oversize datagram", Client::request(kThree) + std::string(1500, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Client client(kServer);
    const TftpDatagram first = firstBlock(client, c.datagram);
    EXPECT_EQ(first.bytes.size(), 516u);
    finish(client, first);
  }
}

// Each is answered from port 69 with ERROR 4, and the server goes on serving.
TEST_F(TftpScriptedClientTest, MalformedRequestsAreRefusedAsIllegalOperationFromPort69) {
  const DatagramCase cases[] = {
      {"one byte", std::string(1, '\x01')},
      {"opcode only", Client::number(1)},
      {"opcode 0", Client::request(kThree, "octet", {}, 0)},
      {"write request", Client::request(kThree, "octet", {}, 2)},
      {"opcode DATA", Client::request(kThree, "octet", {}, 3)},
      {"opcode ACK", Client::request(kThree, "octet", {}, 4)},
      {"opcode ERROR", Client::request(kThree, "octet", {}, 5)},
      {"opcode 9", Client::request(kThree, "octet", {}, 9)},
      {"empty name", Client::request("")},
      {"name ending in a slash", Client::request("dir/name/")},
      {"name of 255 characters", Client::request(std::string(255, 'n'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Client client(kServer);
    ASSERT_TRUE(client.send(c.datagram));
    const auto answer = client.receive(5s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->isError()) << "opcode " << answer->opcode();
    EXPECT_EQ(answer->block(), 4);
    EXPECT_EQ(answer->errorText(), "Illegal TFTP operation");
    EXPECT_EQ(answer->fromPort, Client::kServerPort);
  }
  Client after(kServer);
  EXPECT_TRUE(after.fetch(kThree).has_value());
}

TEST_F(TftpScriptedClientTest, FullRequestWithoutNulIsNeverServedAndTheServerGoesOn) {
  Client client(kServer);
  ASSERT_TRUE(client.send(Client::number(1) + std::string(514, 'a')));
  // Whatever the answer, it is no DATA; an ERROR comes from port 69.
  for (const auto& answer : client.receiveDuring(2s)) {
    EXPECT_TRUE(answer.isError()) << "opcode " << answer.opcode();
    EXPECT_EQ(answer.fromPort, Client::kServerPort);
  }
  Client after(kServer);
  EXPECT_TRUE(after.fetch(kThree).has_value());
}

// Sent to the transfer port while DATA 1 waits for its ACK: a datagram either counts as that
// ACK, or ends the transfer without an answer, and silence follows whatever comes after it.
TEST_F(TftpScriptedClientTest, DatagramsInATransferEitherAdvanceItOrStopItSilently) {
  const DatagramCase cases[] = {
      {"oversize ACK", Client::ack(1) + std::string(600, 'z'), true},
      {"short datagram", Client::number(4)},
      {"DATA instead of ACK", Client::packet(3, Client::number(1) + "abc")},
      {"ERROR from the client", Client::packet(5, Client::number(0) + "stop" + '\0')},
      {"opcode 9", Client::packet(9, Client::number(1))},
      {"ACK ahead", Client::ack(3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Client client(kServer);
    const TftpDatagram first = firstBlock(client);
    client.send(c.datagram, first.fromPort);
    if (c.goesOn) {
      const auto data = client.receive(5s);
      ASSERT_TRUE(data.has_value());
      EXPECT_TRUE(data->isData(2));
      continue;
    }
    EXPECT_TRUE(client.receiveDuring(300ms).empty());
    expectEnded(client, first.fromPort, 1);
  }
}

class TftpAdmissionTest : public TftpScriptedClientTest {
 protected:
  void SetUp() override {
    DaemonOptions options;
    options.sql.push_back(
        "UPDATE processconfig SET paramvalue = '2' WHERE paramname = 'MaximumServingThreadCount'");
    startWith(options);
  }
};

TEST_F(TftpAdmissionTest, RequestBeyondTheServingLimitGetsErrorThreeFromPort69) {
  Client first(kServer);
  Client second(kServer);
  const TftpDatagram held = firstBlock(first);
  firstBlock(second);
  Client third(kServer);
  ASSERT_TRUE(third.send(Client::request(kThree)));
  const auto refusal = third.receive(5s);
  ASSERT_TRUE(refusal.has_value());
  EXPECT_TRUE(refusal->isError()) << "opcode " << refusal->opcode();
  EXPECT_EQ(refusal->block(), 3);
  EXPECT_EQ(refusal->errorText(), "processing allocation exceeded, try again later");
  EXPECT_EQ(refusal->fromPort, Client::kServerPort);
  // Once one transfer ends, a place is free again (bounded retries while it is handed back).
  finish(first, held);
  bool served = false;
  for (int attempt = 0; attempt < 10 && !served; ++attempt) {
    Client retry(kServer);
    served = retry.fetch(kThree, 1s).has_value();
    if (!served) {
      std::this_thread::sleep_for(300ms);
    }
  }
  EXPECT_TRUE(served);
}

}  // namespace
