// A scripted TFTP client for end-to-end tests: one IPv4 UDP socket on an ephemeral port that
// sends hand-made datagrams and receives with bounded waits, for what real clients never do
// (withheld or duplicate ACKs, ACKs from a stranger, malformed packets). Used by the e2e tests
// from the test's own thread; header-only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qtftp::test {

// One datagram received, with the port it came from.
struct TftpDatagram {
  std::string bytes;
  std::uint16_t fromPort = 0;
  std::chrono::steady_clock::time_point arrival;

  std::uint16_t opcode() const { return number(0); }
  // The block number of DATA and ACK, the error code of ERROR.
  std::uint16_t block() const { return number(2); }
  bool isData(std::uint16_t expected) const { return opcode() == 3 && block() == expected; }
  bool isError() const { return opcode() == 5; }
  std::string payload() const { return bytes.size() > 4 ? bytes.substr(4) : std::string(); }
  // The message text of an ERROR packet, without its NUL.
  std::string errorText() const {
    const std::string text = payload();
    return text.substr(0, text.find('\0'));
  }

 private:
  std::uint16_t number(std::size_t at) const {
    if (bytes.size() < at + 2) {
      return 0xffff;
    }
    return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                      static_cast<unsigned char>(bytes[at + 1]));
  }
};

class ScriptedTftpClient {
 public:
  static constexpr std::uint16_t kServerPort = 69;

  explicit ScriptedTftpClient(const std::string& serverAddress = "10.9.0.1") {
    m_server.sin_family = AF_INET;
    ::inet_pton(AF_INET, serverAddress.c_str(), &m_server.sin_addr);
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  }
  ~ScriptedTftpClient() {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
  }
  ScriptedTftpClient(const ScriptedTftpClient&) = delete;
  ScriptedTftpClient& operator=(const ScriptedTftpClient&) = delete;

  // --- packets -------------------------------------------------------------------------------
  static std::string number(std::uint16_t value) {
    return {static_cast<char>(value >> 8), static_cast<char>(value & 0xff)};
  }
  // opcode, then `rest` as it stands.
  static std::string packet(std::uint16_t opcode, std::string_view rest = {}) {
    return number(opcode) + std::string(rest);
  }
  // A read (or, with opcode 2, write) request; each option is "name", "value".
  static std::string request(const std::string& name, const std::string& mode = "octet",
                             const std::vector<std::string>& options = {},
                             std::uint16_t opcode = 1) {
    std::string text = name + '\0' + mode + '\0';
    for (const auto& option : options) {
      text += option + '\0';
    }
    return packet(opcode, text);
  }
  static std::string ack(std::uint16_t block) { return packet(4, number(block)); }

  // --- wire ----------------------------------------------------------------------------------
  bool send(std::string_view bytes, std::uint16_t port = kServerPort) const {
    sockaddr_in to = m_server;
    to.sin_port = htons(port);
    return ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                    sizeof to) == static_cast<ssize_t>(bytes.size());
  }

  // The next datagram, or nothing within `limit`.
  std::optional<TftpDatagram> receive(std::chrono::milliseconds limit) const {
    pollfd fd{m_fd, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(limit.count())) <= 0) {
      return std::nullopt;
    }
    char buffer[65536];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t got =
        ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (got < 0) {
      return std::nullopt;
    }
    return TftpDatagram{std::string(buffer, static_cast<std::size_t>(got)), ntohs(from.sin_port),
                        std::chrono::steady_clock::now()};
  }

  // Everything that arrives during `window` (which always runs to its end).
  std::vector<TftpDatagram> receiveDuring(std::chrono::milliseconds window) const {
    std::vector<TftpDatagram> all;
    const auto end = std::chrono::steady_clock::now() + window;
    for (auto now = std::chrono::steady_clock::now(); now < end;
         now = std::chrono::steady_clock::now()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
      if (auto datagram = receive(left + std::chrono::milliseconds(1))) {
        all.push_back(std::move(*datagram));
      }
    }
    return all;
  }

  // Fetches `name` by the book (ACK every block from this socket); the content, or nothing when
  // an ERROR or silence of `quiet` ends it first. The transfer port is kept in transferPort().
  std::optional<std::string> fetch(const std::string& name,
                                   std::chrono::milliseconds quiet = std::chrono::seconds(6)) {
    if (!send(request(name))) {
      return std::nullopt;
    }
    std::string content;
    for (std::uint16_t expected = 1;; ++expected) {
      auto datagram = receive(quiet);
      if (!datagram || !datagram->isData(expected)) {
        return std::nullopt;
      }
      m_transferPort = datagram->fromPort;
      content += datagram->payload();
      send(ack(expected), m_transferPort);
      if (datagram->bytes.size() < 516) {
        return content;
      }
    }
  }

  std::uint16_t transferPort() const { return m_transferPort; }
  bool valid() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
  sockaddr_in m_server{};
  std::uint16_t m_transferPort = 0;
};

}  // namespace qtftp::test
