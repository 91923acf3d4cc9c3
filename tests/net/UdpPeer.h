// A plain UDP socket for the far end of the datagram tests: bound to a loopback address, sends
// to an address and port, receives with a bounded wait and tells where a datagram came from.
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
  explicit UdpPeer(const std::string& address = "127.0.0.1") {
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &in.sin_addr);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&in), sizeof in);
    socklen_t length = sizeof in;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&in), &length);
    m_port = ntohs(in.sin_port);
  }
  ~UdpPeer() { ::close(m_fd); }
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  unsigned port() const { return m_port; }

  bool sendTo(unsigned port, const std::string& bytes, const std::string& address = "127.0.0.1") {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    return ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                    sizeof to) == static_cast<ssize_t>(bytes.size());
  }
  // The next datagram within `millis`, and the port it came from; false on time-out.
  bool receive(std::string& bytes, unsigned& fromPort, int millis = 10000) {
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, millis) != 1) {
      return false;
    }
    std::string buffer(65536, '\0');
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = ::recvfrom(m_fd, buffer.data(), buffer.size(), 0,
                                 reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) {
      return false;
    }
    bytes.assign(buffer.data(), static_cast<size_t>(n));
    fromPort = ntohs(from.sin_port);
    return true;
  }

 private:
  int m_fd = -1;
  unsigned m_port = 0;
};

}  // namespace net_test
