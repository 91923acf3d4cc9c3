// A plain UDP socket for the far end of the datagram tests: bound to a loopback address (IPv4 or,
// for an address with a colon, IPv6), sends to an address and port of its own family, receives
// with a bounded wait and tells where a datagram came from.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace net_test {

class UdpPeer {
 public:
  explicit UdpPeer(const std::string& address = "127.0.0.1")
      : m_family(address.find(':') != std::string::npos ? AF_INET6 : AF_INET) {
    m_fd = ::socket(m_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_storage at = addressOf(address, 0);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&at), length());
    socklen_t size = sizeof at;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&at), &size);
    m_port = portOf(at);
  }
  ~UdpPeer() { ::close(m_fd); }
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  unsigned port() const { return m_port; }

  bool sendTo(unsigned port, const std::string& bytes, const std::string& address = "") {
    const sockaddr_storage to =
        addressOf(address.empty() ? (m_family == AF_INET ? "127.0.0.1" : "::1") : address, port);
    return ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                    length()) == static_cast<ssize_t>(bytes.size());
  }
  // The next datagram within `millis`, and the port it came from; false on time-out.
  bool receive(std::string& bytes, unsigned& fromPort, int millis = 10000) {
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, millis) != 1) {
      return false;
    }
    std::string buffer(65536, '\0');
    sockaddr_storage from{};
    socklen_t size = sizeof from;
    const ssize_t n = ::recvfrom(m_fd, buffer.data(), buffer.size(), 0,
                                 reinterpret_cast<sockaddr*>(&from), &size);
    if (n < 0) {
      return false;
    }
    bytes.assign(buffer.data(), static_cast<size_t>(n));
    fromPort = portOf(from);
    return true;
  }

 private:
  socklen_t length() const {
    return m_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  }
  sockaddr_storage addressOf(const std::string& address, unsigned port) const {
    sockaddr_storage at{};
    if (m_family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&at);
      in->sin_family = AF_INET;
      in->sin_port = htons(static_cast<uint16_t>(port));
      inet_pton(AF_INET, address.c_str(), &in->sin_addr);
    } else {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&at);
      in6->sin6_family = AF_INET6;
      in6->sin6_port = htons(static_cast<uint16_t>(port));
      inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr);
    }
    return at;
  }
  static unsigned portOf(const sockaddr_storage& at) {
    return ntohs(at.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(at).sin_port
                                         : reinterpret_cast<const sockaddr_in6&>(at).sin6_port);
  }

  const int m_family;
  int m_fd = -1;
  unsigned m_port = 0;
};

}  // namespace net_test
