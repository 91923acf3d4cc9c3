// A plain blocking TCP socket for the far end of the network tests: connects (or is taken by a
// RawListener), writes, reads with a bounded wait, closes in order or with a reset. RawListener:
// a plain listening socket on 127.0.0.1 that takes a connection only when the test asks.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

namespace net_test {

class RawPeer {
 public:
  RawPeer() = default;
  ~RawPeer() { close(); }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  // Takes the next connection waiting on the listening socket `listening` within `limit`.
  bool accept(int listening, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    pollfd p{listening, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) {
      return false;
    }
    m_fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    return m_fd >= 0;
  }
  // Makes the socket ahead of the connect, which then needs no descriptor of its own.
  bool prepare(bool ipv6 = false) {
    m_fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_prepared = m_fd >= 0;
    return m_prepared;
  }
  // Connects to `address`, from the local address `from` when one is given.
  bool connect(const std::string& address, unsigned port, const std::string& from = "") {
    const int family = address.find(':') != std::string::npos ? AF_INET6 : AF_INET;
    if (!m_prepared) {
      m_fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    }
    m_prepared = false;
    sockaddr_storage local{};
    const socklen_t localLength = socketAddress(family, from, 0, local);
    if (!from.empty() && ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), localLength) != 0) {
      return false;
    }
    sockaddr_storage storage{};
    const socklen_t length = socketAddress(family, address, port, storage);
    return ::connect(m_fd, reinterpret_cast<sockaddr*>(&storage), length) == 0;
  }
  bool write(const std::string& bytes) {
    return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // Reads until `count` bytes, the peer's close, or `limit`.
  std::string read(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::string data;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (data.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{m_fd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
        break;
      }
      char buffer[65536];
      const size_t want = count - data.size() < sizeof buffer ? count - data.size() : sizeof buffer;
      const ssize_t n = ::recv(m_fd, buffer, want, 0);
      if (n <= 0) {
        m_closed = true;
        break;
      }
      data.append(buffer, n);
    }
    return data;
  }
  // True once the far end has closed (read gives end of stream within `limit`).
  bool waitClosed(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    read(1 << 30, limit);
    return m_closed;
  }
  void close() {
    if (m_fd >= 0) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  // Closes with a reset instead of an orderly end.
  void reset() {
    linger option{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    close();
  }
  int fd() const { return m_fd; }
  // The port the socket is bound to, 0 when it is not.
  unsigned localPort() const {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
      return 0;
    }
    return ntohs(storage.ss_family == AF_INET
                     ? reinterpret_cast<const sockaddr_in*>(&storage)->sin_port
                     : reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
  }

 private:
  static socklen_t socketAddress(int family, const std::string& address, unsigned port,
                                 sockaddr_storage& storage) {
    if (family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&storage);
      in->sin_family = AF_INET;
      in->sin_port = htons(static_cast<uint16_t>(port));
      inet_pton(AF_INET, address.c_str(), &in->sin_addr);
      return sizeof(sockaddr_in);
    }
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr);
    return sizeof(sockaddr_in6);
  }

  int m_fd = -1;
  bool m_prepared = false;
  bool m_closed = false;
};

// Its peers' connects complete in the kernel whether or not the test takes them.
class RawListener {
 public:
  explicit RawListener(int backlog = 4) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::listen(m_fd, backlog) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      m_port = ntohs(address.sin_port);
    }
  }
  ~RawListener() { ::close(m_fd); }
  RawListener(const RawListener&) = delete;
  RawListener& operator=(const RawListener&) = delete;

  // 0 when the socket could not listen.
  unsigned port() const { return m_port; }
  int fd() const { return m_fd; }

 private:
  int m_fd = -1;
  unsigned m_port = 0;
};

}  // namespace net_test
