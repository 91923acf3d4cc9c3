// A scripted TFTP client for what real clients cannot do on demand: send a read request, read
// each reply with a bounded wait, acknowledge (or not) block by block. Test thread only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace tftp::test {

class UdpClient {
 public:
  // A client of family AF_INET or AF_INET6 talking to host:port.
  UdpClient(const std::string& host, std::uint16_t port) {
    const bool v6 = host.find(':') != std::string::npos;
    m_fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (v6) {
      auto& in6 = reinterpret_cast<sockaddr_in6&>(m_server);
      in6.sin6_family = AF_INET6;
      in6.sin6_port = htons(port);
      inet_pton(AF_INET6, host.c_str(), &in6.sin6_addr);
      m_len = sizeof in6;
    } else {
      auto& in = reinterpret_cast<sockaddr_in&>(m_server);
      in.sin_family = AF_INET;
      in.sin_port = htons(port);
      inet_pton(AF_INET, host.c_str(), &in.sin_addr);
      m_len = sizeof in;
    }
  }
  ~UdpClient() { ::close(m_fd); }
  UdpClient(const UdpClient&) = delete;
  UdpClient& operator=(const UdpClient&) = delete;

  void send(const std::string& datagram) {
    ::sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&m_server),
             m_len);
  }
  void requestFile(const std::string& name, int opcode = 1) {
    send(std::string{'\0', static_cast<char>(opcode)} + name + '\0' + "octet" + '\0');
  }
  // The next datagram (its sender becomes the transfer's peer), or "" after waitMs. The default
  // only bounds a wait for what is sent at once.
  std::string receive(int waitMs = 30000) {
    pollfd p{m_fd, POLLIN, 0};
    char data[600];
    m_peerLen = sizeof m_peer;
    const ssize_t n = ::poll(&p, 1, waitMs) == 1
                          ? ::recvfrom(m_fd, data, sizeof data, 0,
                                       reinterpret_cast<sockaddr*>(&m_peer), &m_peerLen)
                          : -1;
    return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
  }
  void ack(std::uint16_t block) {
    const std::string packet{'\0', '\4', static_cast<char>(block >> 8), static_cast<char>(block)};
    ::sendto(m_fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&m_peer),
             m_peerLen);
  }
  [[nodiscard]] int fd() const { return m_fd; }
  // The port the last datagram came from (the transfer's own socket), host order.
  [[nodiscard]] std::uint16_t peerPort() const {
    return ntohs(m_peer.ss_family == AF_INET6
                     ? reinterpret_cast<const sockaddr_in6&>(m_peer).sin6_port
                     : reinterpret_cast<const sockaddr_in&>(m_peer).sin_port);
  }

  static int opcode(const std::string& packet) {
    return packet.size() < 2 ? -1 : static_cast<unsigned char>(packet[1]);
  }
  static int number(const std::string& packet) {
    return packet.size() < 4 ? -1
                             : static_cast<unsigned char>(packet[2]) * 256 +
                                   static_cast<unsigned char>(packet[3]);
  }

 private:
  int m_fd = -1;
  sockaddr_storage m_server{};
  socklen_t m_len = 0;
  sockaddr_storage m_peer{};
  socklen_t m_peerLen = 0;
};

}  // namespace tftp::test
