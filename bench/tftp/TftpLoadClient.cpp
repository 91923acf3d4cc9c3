// The benchmark's load client: concurrent TFTP read transfers on one thread and one epoll set.
#include "TftpLoadClient.h"

#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tftp::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBlock = 512;
// Resend the last packet after this much silence, as tftp-hpa does: a shorter wait makes a
// forking server that is slow to take requests start duplicate transfers.
constexpr auto kSilence = std::chrono::seconds(5);
constexpr int kMaxRetries = 5;
constexpr auto kDrainLimit = std::chrono::seconds(120);

double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::uint16_t number(const char* bytes) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[0]) << 8) |
                                    static_cast<unsigned char>(bytes[1]));
}

std::string ack(std::uint16_t block) {
  return {0, 4, static_cast<char>(block >> 8), static_cast<char>(block & 0xff)};
}

}  // namespace

struct TftpLoadClient::Transfer {
  int index = 0;
  int fd = -1;
  sockaddr_in peer{};
  bool peerKnown = false;
  std::uint16_t expected = 1;
  std::size_t received = 0;
  std::string last;
  Clock::time_point lastActivity;
  int retries = 0;
};

TftpLoadClient::TftpLoadClient(const sockaddr_in& server, std::string fileName,
                               std::size_t fileSize)
    : m_server(server), m_fileSize(fileSize) {
  m_request = std::string{0, 1} + fileName + '\0' + "octet" + '\0';
}

bool TftpLoadClient::sendLast(Transfer& t) {
  t.lastActivity = Clock::now();
  return ::sendto(t.fd, t.last.data(), t.last.size(), 0, reinterpret_cast<sockaddr*>(&t.peer),
                  sizeof t.peer) == static_cast<ssize_t>(t.last.size());
}

bool TftpLoadClient::begin(Transfer& t) {
  t.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (t.fd < 0) {
    return false;
  }
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u32 = static_cast<std::uint32_t>(t.index);
  ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, t.fd, &event);
  t.peer = m_server;
  t.peerKnown = false;
  t.expected = 1;
  t.received = 0;
  t.retries = 0;
  t.last = m_request;
  return sendLast(t);
}

void TftpLoadClient::end(Transfer& t, bool starting) {
  ::close(t.fd);
  t.fd = -1;
  if (starting) {
    begin(t);
  }
}

void TftpLoadClient::receive(Transfer& t, LoadResult& result, bool starting) {
  char buffer[kBlock + 4 + 64];
  for (;;) {
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t got =
        ::recvfrom(t.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (got < 0) {
      return;  // EAGAIN: drained
    }
    if (got < 4 || (t.peerKnown && from.sin_port != t.peer.sin_port)) {
      continue;
    }
    const std::uint16_t opcode = number(buffer);
    const std::uint16_t block = number(buffer + 2);
    if (opcode == 5) {
      ++(block == 3 ? result.refused : result.failed);
      end(t, starting);
      return;
    }
    if (opcode != 3 || block != t.expected) {
      continue;  // a duplicate block: the server resends on its own clock
    }
    t.peer.sin_port = from.sin_port;
    t.peerKnown = true;
    const auto size = static_cast<std::size_t>(got - 4);
    t.received += size;
    t.last = ack(block);
    t.retries = 0;
    sendLast(t);
    ++t.expected;
    if (size < kBlock) {
      ++(t.received == m_fileSize ? result.completed : result.failed);
      end(t, starting);
      return;
    }
  }
}

void TftpLoadClient::checkSilence(Transfer& t, LoadResult& result, bool starting) {
  if (t.fd < 0 || Clock::now() - t.lastActivity < kSilence) {
    return;
  }
  if (t.retries >= kMaxRetries) {
    ++result.failed;
    end(t, starting);
    return;
  }
  ++t.retries;
  sendLast(t);
}

LoadResult TftpLoadClient::run(int concurrency, std::chrono::milliseconds duration) {
  LoadResult result;
  m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
  std::vector<Transfer> transfers(static_cast<std::size_t>(concurrency));
  const double cpuBefore = cpuSeconds();
  const auto start = Clock::now();
  const auto deadline = start + duration;
  for (int i = 0; i < concurrency; ++i) {
    transfers[static_cast<std::size_t>(i)].index = i;
    begin(transfers[static_cast<std::size_t>(i)]);
  }
  auto lastSweep = start;
  std::vector<epoll_event> events(256);
  for (;;) {
    const auto now = Clock::now();
    const bool starting = now < deadline;
    if (!starting) {
      bool active = false;
      for (const auto& t : transfers) {
        active = active || t.fd >= 0;
      }
      if (!active || now - deadline > kDrainLimit) {
        break;
      }
    }
    const int ready = ::epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()), 20);
    for (int i = 0; i < ready; ++i) {
      Transfer& t = transfers[events[static_cast<std::size_t>(i)].data.u32];
      if (t.fd >= 0) {
        receive(t, result, starting);
      }
    }
    if (now - lastSweep > std::chrono::milliseconds(100)) {
      lastSweep = now;
      for (auto& t : transfers) {
        checkSilence(t, result, starting);
      }
    }
  }
  for (auto& t : transfers) {
    if (t.fd >= 0) {
      ++result.failed;
      end(t, false);
    }
  }
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.clientCpuSeconds = cpuSeconds() - cpuBefore;
  ::close(m_epoll);
  m_epoll = -1;
  return result;
}

}  // namespace tftp::bench
