// The far end of the TLS tests as a client in the test's own thread, over a RawPeer's socket: it
// offers the protocol version and security level the test chooses (below TLS 1.2 only level 0
// lets a session through in OpenSSL 3), writes one record per write, and can send its close alert
// while keeping the TCP connection open. Every blocking call is bounded by the socket's
// time-outs.
#pragma once

#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <memory>
#include <string>

#include "RawPeer.h"

namespace net_test {

class TlsPeer {
 public:
  struct Options {
    int version = 0;        // the one protocol version offered; 0: every one the library has
    int securityLevel = 1;  // OpenSSL's default level
  };

  // Connects from `from` (any local address when empty) and completes the handshake; false when
  // either failed. A receive or send waits `limit` at most.
  bool connect(const std::string& address, unsigned port, const Options& options,
               const std::string& from = "",
               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    if (!m_socket.connect(address, port, from)) {
      return false;
    }
    timeval bound{static_cast<time_t>(limit.count() / 1000),
                  static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
    ::setsockopt(m_socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    ::setsockopt(m_socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    m_context.reset(SSL_CTX_new(TLS_client_method()));
    SSL_CTX_set_security_level(m_context.get(), options.securityLevel);
    if (options.version != 0) {
      SSL_CTX_set_min_proto_version(m_context.get(), options.version);
      SSL_CTX_set_max_proto_version(m_context.get(), options.version);
    }
    m_ssl.reset(SSL_new(m_context.get()));
    SSL_set_fd(m_ssl.get(), m_socket.fd());
    return SSL_connect(m_ssl.get()) == 1;
  }
  // The protocol version of the session (TLS1_2_VERSION, ...).
  int version() const { return m_ssl ? SSL_version(m_ssl.get()) : 0; }
  std::string cipher() const { return m_ssl ? SSL_get_cipher_name(m_ssl.get()) : ""; }
  // Sends `bytes` as one record.
  bool write(const std::string& bytes) {
    return SSL_write(m_ssl.get(), bytes.data(), static_cast<int>(bytes.size())) ==
           static_cast<int>(bytes.size());
  }
  // Reads until `count` bytes, the end of the session or the socket's time-out.
  std::string read(size_t count) {
    std::string data;
    char buffer[16384];
    while (data.size() < count) {
      const size_t want = count - data.size() < sizeof buffer ? count - data.size() : sizeof buffer;
      const int n = SSL_read(m_ssl.get(), buffer, static_cast<int>(want));
      if (n <= 0) {
        break;
      }
      data.append(buffer, static_cast<size_t>(n));
    }
    return data;
  }
  // Sends the close alert; the TCP connection stays open.
  void closeNotify() { SSL_shutdown(m_ssl.get()); }
  RawPeer& socket() { return m_socket; }

 private:
  // Declared first, the socket outlives the session on it.
  RawPeer m_socket;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> m_context{nullptr, &SSL_CTX_free};
  std::unique_ptr<SSL, decltype(&SSL_free)> m_ssl{nullptr, &SSL_free};
};

}  // namespace net_test
