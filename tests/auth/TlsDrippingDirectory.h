// An "ldaps" directory on a free loopback port that completes the TLS handshake (with the
// certificate and key files given) at once and then sends each of its answers a byte at a time:
// every bind and search it reads is answered with success (and a diagnostic text that makes the
// record long), the TLS record of the answer sent one byte every `dripEvery`. No read of the client
// waits the receive time-out out, and its TLS layer reads on until the record is whole: only a
// deadline of the step ends it. One connection at a time; its thread is stopped and joined with the
// object, every wait of it bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace qtftp::test {

class TlsDrippingDirectory {
 public:
  TlsDrippingDirectory(const std::string& certFile, const std::string& keyFile,
                       std::chrono::milliseconds dripEvery)
      : m_context(SSL_CTX_new(TLS_server_method())), m_dripEvery(dripEvery) {
    if (!m_context || SSL_CTX_use_certificate_chain_file(m_context.get(), certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(m_context.get(), keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
      return;
    }
    SSL_CTX_set_num_tickets(m_context.get(), 0);  // nothing of the server's after the handshake
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 ||
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 4) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
  }
  ~TlsDrippingDirectory() {
    m_stop = true;
    if (m_thread.joinable()) {
      m_thread.join();
    }
    if (m_listener >= 0) {
      ::close(m_listener);
    }
  }
  TlsDrippingDirectory(const TlsDrippingDirectory&) = delete;
  TlsDrippingDirectory& operator=(const TlsDrippingDirectory&) = delete;

  int port() const { return m_port; }
  // The binds read, over all connections.
  int binds() const { return m_binds; }

 private:
  struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
  };

  void serve() {
    while (!m_stop) {
      pollfd listener{m_listener, POLLIN, 0};
      if (::poll(&listener, 1, 50) == 1) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          serveConnection(fd);
          ::close(fd);
        }
      }
    }
  }

  // The TLS of the connection runs on memory buffers: what it writes is sent at once during the
  // handshake and a byte at a time afterwards.
  void serveConnection(int fd) {
    std::unique_ptr<SSL, SslFree> ssl(SSL_new(m_context.get()));
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl.get(), in, out);  // the SSL owns both
    SSL_set_accept_state(ssl.get());
    bool handshaken = false;
    std::string plain;     // decrypted bytes not yet a whole message
    std::string dripping;  // encrypted bytes not yet sent
    auto nextDrip = std::chrono::steady_clock::now();
    while (!m_stop) {
      pollfd connection{fd, POLLIN, 0};
      const int ready = ::poll(&connection, 1, dripping.empty() ? 50 : 10);
      if (ready == 1) {
        char chunk[4096];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got <= 0) {
          return;
        }
        BIO_write(in, chunk, static_cast<int>(got));
      }
      if (!handshaken) {
        handshaken = SSL_do_handshake(ssl.get()) == 1;
        sendAll(fd, out);
        continue;
      }
      char decrypted[4096];
      for (int n = 0; (n = SSL_read(ssl.get(), decrypted, sizeof decrypted)) > 0;) {
        plain.append(decrypted, static_cast<std::size_t>(n));
      }
      answerWhole(ssl.get(), plain);
      dripping += pending(out);
      if (!dripping.empty() && std::chrono::steady_clock::now() >= nextDrip) {
        [[maybe_unused]] const ssize_t sent = ::send(fd, dripping.data(), 1, MSG_NOSIGNAL);
        dripping.erase(0, 1);
        nextDrip = std::chrono::steady_clock::now() + m_dripEvery;
      }
    }
  }

  static std::string pending(BIO* out) {
    std::string bytes;
    char chunk[4096];
    for (int n = 0; (n = BIO_read(out, chunk, sizeof chunk)) > 0;) {
      bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
  }
  static void sendAll(int fd, BIO* out) {
    const std::string bytes = pending(out);
    [[maybe_unused]] const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

  // Answers each whole message of `plain` (short-form lengths: a bind or a search of a check)
  // that is a bind (0x60) or a search (0x63) with success, and takes it out.
  void answerWhole(SSL* ssl, std::string& plain) {
    while (plain.size() >= 2 && plain.size() >= 2u + static_cast<unsigned char>(plain[1])) {
      const std::string message = plain.substr(2, static_cast<unsigned char>(plain[1]));
      plain.erase(0, 2 + message.size());
      if (message.size() < 3 || message[0] != 0x02) {
        continue;
      }
      const std::size_t idLength = static_cast<unsigned char>(message[1]);
      const std::string id = message.substr(0, 2 + idLength);
      const auto operation = static_cast<unsigned char>(message[2 + idLength]);
      if (operation != 0x60 && operation != 0x63) {
        continue;
      }
      m_binds += operation == 0x60 ? 1 : 0;
      // resultCode 0, empty matchedDN and a diagnosticMessage that makes the record long, in a
      // BindResponse or a SearchResultDone.
      const char tag = operation == 0x60 ? 0x61 : 0x65;
      const std::string diagnostic(kDiagnosticLength, 'd');
      const std::string result =
          std::string{tag,  static_cast<char>(7 + diagnostic.size()), 0x0A, 1, 0, 0x04, 0,
                      0x04, static_cast<char>(diagnostic.size())} +
          diagnostic;
      const std::string answer =
          std::string{0x30, static_cast<char>(id.size() + result.size())} + id + result;
      SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
    }
  }

  // An answer's TLS record is then about 140 bytes: dripped a byte every 0.1 s, it takes about
  // 14 s, more than twice a step's deadline at a time-out setting of 3 s.
  static constexpr std::size_t kDiagnosticLength = 100;

  std::unique_ptr<SSL_CTX, SslFree> m_context;
  std::chrono::milliseconds m_dripEvery;
  int m_listener = -1;
  int m_port = -1;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_binds{0};
  std::thread m_thread;
};

}  // namespace qtftp::test
