// The serving limit under load, as phones meet it: a finished transfer gives its place back at
// once, so that clients fetching one after another never see ERROR 3 far below the limit,
// while requests beyond the transfers really running are still refused. Each fetch uses a fresh
// socket (as a phone's new request does); every wait is bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/TftpDaemonTest.h"

namespace {

using namespace std::chrono_literals;
using qtftp::test::DaemonOptions;
using qtftp::test::ScriptedTftpClient;
using qtftp::test::TftpDaemonTest;
using Client = ScriptedTftpClient;

constexpr const char* kSmall = "small.bin";  // one block
constexpr const char* kThree = "three.bin";  // three blocks
constexpr int kLimit = 400;

class TftpServingLimitTest : public TftpDaemonTest {
 protected:
  void SetUp() override {
    DaemonOptions options;
    options.sql.push_back("UPDATE processconfig SET paramvalue = '" + std::to_string(kLimit) +
                          "' WHERE paramname = 'MaximumServingThreadCount'");
    prepare(options);
    if (IsSkipped()) {
      return;
    }
    writeFile(kSmall, content(300, 5));
    writeFile(kThree, content(1300, 3));
    startAndWaitUntilServing();
  }

  enum class Outcome { kServed, kBusy, kOtherError, kSilent };

  // One fetch of `name`, the read request sent again after a second of silence before the first
  // block (as real clients do; a lost request is no refusal). A block that comes again after its
  // ACK (a resend on a slow machine) is passed over.
  static Outcome fetchOnce(const char* name) {
    Client client(kServer);
    std::optional<qtftp::test::TftpDatagram> answer;
    for (int attempt = 0; attempt < 5 && !answer; ++attempt) {
      client.send(Client::request(name));
      answer = client.receive(1s);
    }
    std::uint16_t block = 1;
    for (int datagrams = 0; answer && datagrams < 20; ++datagrams) {
      if (answer->isError()) {
        return answer->block() == 3 ? Outcome::kBusy : Outcome::kOtherError;
      }
      if (answer->isData(block)) {
        client.send(Client::ack(block), answer->fromPort);
        if (answer->bytes.size() < 516) {
          return Outcome::kServed;
        }
        ++block;
      } else if (!answer->isData(block - 1)) {
        return Outcome::kOtherError;
      }
      answer = client.receive(5s);
    }
    return Outcome::kSilent;
  }
};

TEST_F(TftpServingLimitTest, AHundredClientsFetchingInALoopNeverMeetTheLimit) {
  constexpr int kClients = 100;
  constexpr int kFetches = 60;
  std::atomic<int> served{0};
  std::atomic<int> busy{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      for (int i = 0; i < kFetches; ++i) {
        switch (fetchOnce(kThree)) {
          case Outcome::kServed:
            ++served;
            break;
          case Outcome::kBusy:
            ++busy;
            break;
          default:
            ++failed;
        }
      }
    });
  }
  for (auto& t : clients) {
    t.join();
  }
  EXPECT_EQ(busy.load(), 0) << "of " << kClients * kFetches << " fetches";
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(served.load(), kClients * kFetches);
}

TEST_F(TftpServingLimitTest, TransfersHeldOpenBeyondTheLimitAreRefusedWithErrorThree) {
  // Requests in chunks, each waiting for its answer, so the listening socket's buffer never
  // overflows; no transfer is acknowledged, so every admitted one holds its place.
  constexpr int kChunk = 50;
  constexpr int kRequests = kLimit + 2 * kChunk;
  std::vector<std::unique_ptr<Client>> held;
  int data = 0;
  int busy = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int sent = 0; sent < kRequests; sent += kChunk) {
    std::vector<std::unique_ptr<Client>> chunk;
    for (int i = 0; i < kChunk; ++i) {
      chunk.push_back(std::make_unique<Client>(kServer));
      chunk.back()->send(Client::request(kSmall));
    }
    for (auto& client : chunk) {
      const auto answer = client->receive(5s);
      if (answer && answer->isData(1)) {
        ++data;
      } else if (answer && answer->isError() && answer->block() == 3) {
        ++busy;
      }
      held.push_back(std::move(client));
    }
  }
  // Block 1 unacknowledged is abandoned about 8 s after its send; before that, no place can
  // have been given back.
  if (std::chrono::steady_clock::now() - start < 6s) {
    EXPECT_LE(data, kLimit);
    EXPECT_GE(busy, kRequests - kLimit - kChunk);
  }
  EXPECT_GT(busy, 0);
}

}  // namespace
