// The benchmark's load client: concurrent TFTP read transfers over a few lanes, one thread and
// one epoll set each. A lane reads one datagram per readiness (the level-triggered set reports a
// socket again while more wait), so no receive is spent on finding the socket empty, and keeps
// every packet it sends in a fixed buffer of its transfer.
#include "TftpLoadClient.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

namespace tftp::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBlock = 512;
// Resend the last packet after this much silence, as tftp-hpa does: a shorter wait makes a
// forking server that is slow to take requests start duplicate transfers.
constexpr auto kSilence = std::chrono::seconds(5);
constexpr int kMaxRetries = 5;
constexpr auto kDrainLimit = std::chrono::seconds(120);
// Transfers per lane before another lane (thread) is added, and the most lanes: enough that no
// lane is near a whole core at 200 transfers, few enough to leave the cores to the servers.
constexpr int kTransfersPerLane = 25;
constexpr int kMaxLanes = 4;
constexpr int kEventsPerWait = 256;

double threadCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::uint16_t number(const char* bytes) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[0]) << 8) |
                                    static_cast<unsigned char>(bytes[1]));
}

}  // namespace

class TftpLoadClient::Lane {
 public:
  Lane(const TftpLoadClient& client, int transfers)
      : m_client(client), m_transfers(static_cast<std::size_t>(transfers)) {}

  // Runs in the lane's own thread.
  void run(Clock::time_point deadline) {
    const double cpuBefore = threadCpuSeconds();
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    for (std::size_t i = 0; i < m_transfers.size(); ++i) {
      m_transfers[i].index = static_cast<std::uint32_t>(i);
      begin(m_transfers[i]);
    }
    auto lastSweep = Clock::now();
    std::array<epoll_event, kEventsPerWait> events{};
    for (;;) {
      const auto now = Clock::now();
      const bool starting = now < deadline;
      if (!starting && (!anyActive() || now - deadline > kDrainLimit)) {
        break;
      }
      const int ready = ::epoll_wait(m_epoll, events.data(), kEventsPerWait, 20);
      for (int i = 0; i < ready; ++i) {
        Transfer& t = m_transfers[events[static_cast<std::size_t>(i)].data.u32];
        if (t.fd >= 0) {
          receive(t, starting);
        }
      }
      if (now - lastSweep > std::chrono::milliseconds(100)) {
        lastSweep = now;
        for (auto& t : m_transfers) {
          checkSilence(t, starting);
        }
      }
    }
    for (auto& t : m_transfers) {
      if (t.fd >= 0) {
        ++m_result.failed;
        end(t, false);
      }
    }
    ::close(m_epoll);
    m_result.clientCpuSeconds = threadCpuSeconds() - cpuBefore;
  }

  [[nodiscard]] const LoadResult& result() const { return m_result; }

 private:
  struct Transfer {
    std::uint32_t index = 0;
    int fd = -1;
    sockaddr_in peer{};
    bool peerKnown = false;
    std::uint16_t expected = 1;
    std::size_t received = 0;
    std::array<char, 4> ack{};
    bool acked = false;  // the last packet sent is `ack`, not the request
    Clock::time_point lastActivity;
    int retries = 0;
  };

  bool anyActive() const {
    return std::any_of(m_transfers.begin(), m_transfers.end(),
                       [](const Transfer& t) { return t.fd >= 0; });
  }

  bool sendLast(Transfer& t) {
    t.lastActivity = Clock::now();
    const char* bytes = t.acked ? t.ack.data() : m_client.m_request.data();
    const std::size_t size = t.acked ? t.ack.size() : m_client.m_request.size();
    return ::sendto(t.fd, bytes, size, 0, reinterpret_cast<const sockaddr*>(&t.peer),
                    sizeof t.peer) == static_cast<ssize_t>(size);
  }

  void begin(Transfer& t) {
    t.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (t.fd < 0) {
      return;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u32 = t.index;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, t.fd, &event);
    t.peer = m_client.m_server;
    t.peerKnown = false;
    t.expected = 1;
    t.received = 0;
    t.retries = 0;
    t.acked = false;
    sendLast(t);
  }

  void end(Transfer& t, bool starting) {
    ::close(t.fd);  // also leaves the epoll set
    t.fd = -1;
    if (starting) {
      begin(t);
    }
  }

  void receive(Transfer& t, bool starting) {
    char buffer[kBlock + 4 + 64];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t got =
        ::recvfrom(t.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (got < 4 || (t.peerKnown && from.sin_port != t.peer.sin_port)) {
      return;
    }
    const std::uint16_t opcode = number(buffer);
    const std::uint16_t block = number(buffer + 2);
    if (opcode == 5) {
      ++(block == 3 ? m_result.refused : m_result.failed);
      end(t, starting);
      return;
    }
    if (opcode != 3 || block != t.expected) {
      return;  // a duplicate block: the server resends on its own clock
    }
    t.peer.sin_port = from.sin_port;
    t.peerKnown = true;
    const auto size = static_cast<std::size_t>(got - 4);
    t.received += size;
    t.ack = {0, 4, buffer[2], buffer[3]};
    t.acked = true;
    t.retries = 0;
    sendLast(t);
    ++t.expected;
    if (size < kBlock) {
      ++(t.received == m_client.m_fileSize ? m_result.completed : m_result.failed);
      end(t, starting);
    }
  }

  void checkSilence(Transfer& t, bool starting) {
    if (t.fd < 0 || Clock::now() - t.lastActivity < kSilence) {
      return;
    }
    if (t.retries >= kMaxRetries) {
      ++m_result.failed;
      end(t, starting);
      return;
    }
    ++t.retries;
    ++m_result.resent;
    sendLast(t);
  }

  const TftpLoadClient& m_client;
  std::vector<Transfer> m_transfers;
  int m_epoll = -1;
  LoadResult m_result;
};

TftpLoadClient::TftpLoadClient(const sockaddr_in& server, std::string fileName,
                               std::size_t fileSize)
    : m_server(server),
      m_request(std::string{0, 1} + fileName + '\0' + "octet" + '\0'),
      m_fileSize(fileSize) {}

LoadResult TftpLoadClient::run(int concurrency, std::chrono::milliseconds duration) {
  const int lanes =
      std::clamp((concurrency + kTransfersPerLane - 1) / kTransfersPerLane, 1, kMaxLanes);
  std::vector<Lane> lane;
  lane.reserve(static_cast<std::size_t>(lanes));
  for (int i = 0; i < lanes; ++i) {
    // The transfers are dealt out as evenly as they go.
    lane.emplace_back(*this, concurrency / lanes + (i < concurrency % lanes ? 1 : 0));
  }
  const auto start = Clock::now();
  const auto deadline = start + duration;
  std::vector<std::thread> threads;
  for (Lane& l : lane) {
    threads.emplace_back([&l, deadline] { l.run(deadline); });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  LoadResult total;
  total.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  total.lanes = lanes;
  for (const Lane& l : lane) {
    const LoadResult& r = l.result();
    total.completed += r.completed;
    total.refused += r.refused;
    total.failed += r.failed;
    total.resent += r.resent;
    total.clientCpuSeconds += r.clientCpuSeconds;
    total.busiestLaneSeconds = std::max(total.busiestLaneSeconds, r.clientCpuSeconds);
  }
  return total;
}

}  // namespace tftp::bench
