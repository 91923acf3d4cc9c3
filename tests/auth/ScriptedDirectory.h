// A scripted LDAP server on a free loopback port, for the answers a real slapd cannot be made to
// give: a server that accepts and then never answers, one that stops part-way through an answer,
// one that drops the connection or resets it after the client's TLS hello or at a bind, binds or
// searches answered with a chosen result code (busy, unavailable), and searches answered with
// references to other servers or referred as a whole. It speaks just enough BER for that: it reads
// whole LDAP messages, answers a bind with the next step of its bind script and a search with the
// next of its search script (noting the search's base and scope), and ignores everything else; a
// connection that opens with a TLS record gets the handshake step and nothing more, which may be
// a record sent one byte at a time; given a certificate, it completes the handshake instead and
// speaks LDAP inside TLS. A request longer than 64 KiB it never reads to its end: it stops reading
// that connection, as a server whose buffers stay full (its receive buffer is small, so that the
// client's write of a request of a megabyte soon waits). It counts the unbinds it reads, and the
// TLS connections their client ends, with a closing alert or without. Connections stay open until
// the object ends; its thread is stopped and joined there, every wait of it bounded.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qtftp::test {

class ScriptedDirectory {
 public:
  // A step: an LDAP result code to answer with, or one of these.
  static constexpr int kSilent = -1;  // read the request and never answer
  static constexpr int kDrop = -2;    // close the connection instead of answering
  // Answer 0, but send the last message of the answer only up to half its length, then stay
  // silent; as a handshake step, send only the first bytes of a ServerHello (kCutTlsRecord).
  static constexpr int kHalf = -3;
  // As a handshake step: send a whole ServerHello record of 100 bytes (kCutTlsRecord, then zero
  // bytes), one byte every `dripEvery`.
  static constexpr int kDrip = -4;
  // As a handshake step: read the client's hello, then reset the connection (RST, not FIN) once
  // the client waits for the answer (kResetAfter later), which its TLS layer answers with a
  // closing alert written to the reset connection. As a bind or search step: reset the
  // connection at once instead of answering.
  static constexpr int kReset = -5;
  static constexpr std::chrono::milliseconds kResetAfter{200};
  static constexpr int kReferral = 10;  // a search step: referred as a whole

  struct Script {
    // One step per bind received, in order; the last one repeats.
    std::vector<int> binds{kSilent};
    // One step per search received, likewise; a search answered 0 sends the entry `entryDn`
    // (when not empty), then a reference (SearchResultReference) of each of `references`,
    // before its result; one answered 10 (referral) sends `references` as the result's referral.
    // A reference of several URLs gives them separated by blanks.
    std::vector<int> searches{kSilent};
    std::string entryDn;
    // The step for a connection that opens with a TLS record (an "ldaps" client's hello):
    // kSilent, kDrop, kHalf, kDrip or kReset.
    int handshake = kSilent;
    std::chrono::milliseconds dripEvery{0};
    std::vector<std::string> references{};
    // When both are given, such a connection completes the handshake with this certificate chain
    // and key (PEM files) instead, and its LDAP goes inside TLS.
    std::string certFile{};
    std::string keyFile{};
    // The port to listen on; 0 for a free one.
    int port = 0;
  };

  // The longest request read to its end.
  static constexpr std::size_t kLongestRead = 64 * 1024;

  // The record header of a ServerHello of 100 bytes and its first byte, where a server that
  // stops part-way through its handshake answer leaves the client.
  static constexpr char kCutTlsRecord[] = "\x16\x03\x03\x00\x64\x02";
  static constexpr std::size_t kTlsRecordLength = 0x64;  // the content length of that header

  // The loopback address it listens on: 127.0.0.1 or ::1.
  enum class Loopback { kIpv4, kIpv6 };

  explicit ScriptedDirectory(Script script, Loopback loopback = Loopback::kIpv4)
      : m_script(std::move(script)) {
    if (!m_script.certFile.empty() && !startTlsContext()) {
      return;
    }
    const bool v6 = loopback == Loopback::kIpv6;
    m_listener = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(m_script.port));
    sockaddr_in6 address6{};
    address6.sin6_family = AF_INET6;
    address6.sin6_addr = in6addr_loopback;
    address6.sin6_port = address.sin_port;
    auto* named =
        v6 ? reinterpret_cast<sockaddr*>(&address6) : reinterpret_cast<sockaddr*>(&address);
    socklen_t length = v6 ? sizeof address6 : sizeof address;
    // A small receive buffer, which each connection takes over: a request that it does not read
    // fills it, and then the client's, soon.
    const int receiveBuffer = 16 * 1024;
    ::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // A given port is taken again though connections of an earlier listener on it linger.
    const int reuse = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (m_listener < 0 || ::bind(m_listener, named, length) != 0 || ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, named, &length) != 0) {
      return;
    }
    m_port = ntohs(v6 ? address6.sin6_port : address.sin_port);
    m_thread = std::thread([this] { serve(); });
  }
  ~ScriptedDirectory() {
    m_stop = true;
    if (m_thread.joinable()) {
      m_thread.join();
    }
    for (const auto& [fd, connection] : m_connections) {
      ::close(fd);
    }
    if (m_listener >= 0) {
      ::close(m_listener);
    }
  }
  ScriptedDirectory(const ScriptedDirectory&) = delete;
  ScriptedDirectory& operator=(const ScriptedDirectory&) = delete;

  int port() const { return m_port; }
  // The DNs of the binds received, in order.
  std::vector<std::string> binds() const {
    std::scoped_lock guard(m_mutex);
    return m_binds;
  }
  int searches() const { return m_searches; }
  // The base and scope of each search received, in order, as a URL gives them:
  // "ou=a,dc=example,dc=com??sub".
  std::vector<std::string> searchRequests() const {
    std::scoped_lock guard(m_mutex);
    return m_searchRequests;
  }
  // Replaces the references of the search script, e.g. with one to this server itself.
  void setReferences(std::vector<std::string> urls) {
    std::scoped_lock guard(m_mutex);
    m_script.references = std::move(urls);
  }
  // Between checks: replaces the bind and search steps, the entry and the references, and forgets
  // the binds and searches received, so that one server serves the rows of a table.
  void restart(const Script& script) {
    std::scoped_lock guard(m_mutex);
    m_script.binds = script.binds;
    m_script.searches = script.searches;
    m_script.entryDn = script.entryDn;
    m_script.references = script.references;
    m_binds.clear();
    m_searchRequests.clear();
    m_searches = 0;
  }
  // The connections that opened with a TLS record.
  int handshakes() const { return m_handshakes; }
  // Whether `count` connections that opened with a TLS record have come within `within`: a
  // client that gives its handshake up at once may be done before its hello is read here.
  bool handshakesCome(int count, std::chrono::milliseconds within) const {
    return reaches(m_handshakes, count, within);
  }
  // Whether `count` unbind requests have come within `within`: a client's unbind is written as it
  // lets go of its connection, and read here a little later.
  bool unbindsCome(int count, std::chrono::milliseconds within) const {
    return reaches(m_unbinds, count, within);
  }
  // Whether `count` connections with TLS (with a certificate) have been ended by their client
  // within `within`; and of those, how many the client ended with a closing alert (close_notify)
  // first, as it lets go of a connection it still speaks on.
  bool tlsEndsCome(int count, std::chrono::milliseconds within) const {
    return reaches(m_tlsEnds, count, within);
  }
  int closingAlerts() const { return m_closingAlerts; }

 private:
  struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
  };

  // Whether `counter` reaches `count` within `within`, and stays there.
  static bool reaches(const std::atomic<int>& counter, int count,
                      std::chrono::milliseconds within) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (counter < count && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return counter == count;
  }

  bool startTlsContext() {
    m_tls.reset(SSL_CTX_new(TLS_server_method()));
    if (!m_tls || SSL_CTX_use_certificate_chain_file(m_tls.get(), m_script.certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(m_tls.get(), m_script.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
      return false;
    }
    SSL_CTX_set_num_tickets(m_tls.get(), 0);  // nothing of the server's after the handshake
    return true;
  }

  void serve() {
    while (!m_stop) {
      std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
      for (const auto& [fd, connection] : m_connections) {
        if (!connection.deaf) {
          fds.push_back({fd, POLLIN, 0});
        }
      }
      if (::poll(fds.data(), fds.size(), pollTimeout()) <= 0) {
        drip();
        reset();
        continue;
      }
      if ((fds[0].revents & POLLIN) != 0) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          m_connections[fd];
        }
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents != 0) {
          receive(fds[i].fd);
        }
      }
      drip();
      reset();
    }
  }

  // Milliseconds until the next byte of a dripped record or a reset is due, at most 50 (the stop
  // flag).
  int pollTimeout() const {
    auto wait = std::chrono::milliseconds(50);
    const auto now = std::chrono::steady_clock::now();
    const auto until = [&](std::chrono::steady_clock::time_point due) {
      const auto left = std::max(due - now, std::chrono::steady_clock::duration::zero());
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(left));
    };
    for (const auto& [fd, connection] : m_connections) {
      if (!connection.dripping.empty()) {
        until(connection.nextDrip);
      }
      if (connection.resetAt) {
        until(*connection.resetAt);
      }
    }
    return static_cast<int>(wait.count());
  }

  // Sends the next byte of every dripped record that is due.
  void drip() {
    const auto now = std::chrono::steady_clock::now();
    for (auto& [fd, connection] : m_connections) {
      if (connection.dripping.empty() || connection.nextDrip > now) {
        continue;
      }
      [[maybe_unused]] const ssize_t sent = ::send(fd, connection.dripping.data(), 1, MSG_NOSIGNAL);
      connection.dripping.erase(0, 1);
      connection.nextDrip = now + m_script.dripEvery;
    }
  }

  // Resets every connection whose reset is due: closing with a zero linger time sends RST.
  void reset() {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = m_connections.begin(); it != m_connections.end();) {
      if (!it->second.resetAt || *it->second.resetAt > now) {
        ++it;
        continue;
      }
      const linger abort{1, 0};
      ::setsockopt(it->first, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      ::close(it->first);
      it = m_connections.erase(it);
    }
  }

  void receive(int fd) {
    char chunk[4096];
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) {
      countTlsEnd(fd);
      ::close(fd);
      m_connections.erase(fd);
      return;
    }
    Connection& connection = m_connections[fd];
    if (connection.pending.empty() && !connection.tls && chunk[0] == kTlsHandshakeRecord) {
      connection.tls = true;
      ++m_handshakes;
      if (m_tls) {
        connection.ssl.reset(SSL_new(m_tls.get()));
        SSL_set_bio(connection.ssl.get(), BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
        SSL_set_accept_state(connection.ssl.get());
      } else if (m_script.handshake == kDrop) {
        ::close(fd);
        m_connections.erase(fd);
        return;
      } else if (m_script.handshake == kReset) {
        connection.resetAt = std::chrono::steady_clock::now() + kResetAfter;
      } else if (m_script.handshake == kHalf) {
        [[maybe_unused]] const ssize_t sent =
            ::send(fd, kCutTlsRecord, sizeof kCutTlsRecord - 1, MSG_NOSIGNAL);
      } else if (m_script.handshake == kDrip) {
        connection.dripping = std::string(kCutTlsRecord, sizeof kCutTlsRecord - 1) +
                              std::string(kTlsRecordLength - 1, '\0');
        connection.nextDrip = std::chrono::steady_clock::now();
      }
    }
    std::string bytes(chunk, static_cast<std::size_t>(got));
    if (connection.tls) {
      if (!connection.ssl) {
        return;  // the client's handshake, which gets its handshake step and nothing more
      }
      bytes = decrypted(fd, connection.ssl.get(), bytes);
    }
    std::string& pending = connection.pending;
    pending.append(bytes);
    std::size_t length = 0;
    std::size_t header = 0;
    while (messageLength(pending, header, length)) {
      if (length > kLongestRead) {
        connection.deaf = true;
        pending.clear();
        return;
      }
      if (pending.size() < header + length) {
        return;
      }
      const std::string message = pending.substr(header, length);
      pending.erase(0, header + length);
      if (!answer(fd, message)) {
        ::close(fd);
        m_connections.erase(fd);
        return;
      }
    }
  }

  // Counts the end of connection `fd` when it has TLS, and its closing alert.
  void countTlsEnd(int fd) {
    const auto ended = m_connections.find(fd);
    if (ended == m_connections.end() || !ended->second.ssl) {
      return;
    }
    if ((SSL_get_shutdown(ended->second.ssl.get()) & SSL_RECEIVED_SHUTDOWN) != 0) {
      ++m_closingAlerts;
    }
    ++m_tlsEnds;
  }

  // The plain bytes of the TLS records `bytes` of a connection with TLS; its handshake is answered
  // meanwhile.
  static std::string decrypted(int fd, SSL* ssl, const std::string& bytes) {
    BIO_write(SSL_get_rbio(ssl), bytes.data(), static_cast<int>(bytes.size()));
    if (!SSL_is_init_finished(ssl)) {
      SSL_do_handshake(ssl);
      sendEncrypted(fd, ssl);
    }
    std::string plain;
    char chunk[4096];
    for (int n = 0; (n = SSL_read(ssl, chunk, sizeof chunk)) > 0;) {
      plain.append(chunk, static_cast<std::size_t>(n));
    }
    return plain;
  }

  // Sends what the TLS layer of a connection has written.
  static void sendEncrypted(int fd, SSL* ssl) {
    std::string bytes;
    char chunk[16384];
    for (int n = 0; (n = BIO_read(SSL_get_wbio(ssl), chunk, sizeof chunk)) > 0;) {
      bytes.append(chunk, static_cast<std::size_t>(n));
    }
    sendAll(fd, bytes);
  }

  static void sendAll(int fd, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) {
        return;
      }
      sent += static_cast<std::size_t>(n);
    }
  }

  // Sends `bytes` on connection `fd`, inside TLS when it has it.
  void deliver(int fd, const std::string& bytes) {
    Connection& connection = m_connections[fd];
    if (!connection.ssl) {
      sendAll(fd, bytes);
      return;
    }
    SSL_write(connection.ssl.get(), bytes.data(), static_cast<int>(bytes.size()));
    sendEncrypted(fd, connection.ssl.get());
  }

  // The header size and content length of the message (SEQUENCE) at the start of `data`.
  static bool messageLength(const std::string& data, std::size_t& header, std::size_t& length) {
    if (data.size() < 2) {
      return false;
    }
    const auto first = static_cast<unsigned char>(data[1]);
    if (first < 0x80) {
      header = 2;
      length = first;
      return true;
    }
    const std::size_t count = first & 0x7F;
    if (data.size() < 2 + count) {
      return false;
    }
    length = 0;
    for (std::size_t i = 0; i < count; ++i) {
      length = (length << 8) | static_cast<unsigned char>(data[2 + i]);
    }
    header = 2 + count;
    return true;
  }

  // Answers one message (the content of its SEQUENCE); false to drop the connection.
  bool answer(int fd, const std::string& message) {
    // messageID INTEGER, then the operation's tag.
    if (message.size() < 3 || message[0] != 0x02) {
      return true;
    }
    const std::size_t idLength = static_cast<unsigned char>(message[1]);
    if (message.size() < 2 + idLength + 1) {
      return true;
    }
    const std::string id = message.substr(2, idLength);
    const auto operation = static_cast<unsigned char>(message[2 + idLength]);
    if (operation == 0x60) {  // BindRequest
      int step = 0;
      {
        std::scoped_lock guard(m_mutex);
        m_binds.push_back(bindDn(message.substr(2 + idLength)));
        const std::size_t index = m_binds.size() - 1;
        step = m_script.binds[std::min(index, m_script.binds.size() - 1)];
      }
      return respond(fd, step, [&](int code) {
        return std::vector<std::string>{reply(id, result(0x61, code))};
      });
    }
    if (operation == 0x63) {  // SearchRequest
      int step = 0;
      std::string entryDn;
      std::vector<std::string> references;
      {
        std::scoped_lock guard(m_mutex);
        const std::size_t index = m_searches++;
        step = m_script.searches[std::min(index, m_script.searches.size() - 1)];
        m_searchRequests.push_back(searchRequest(message.substr(2 + idLength)));
        entryDn = m_script.entryDn;
        references = m_script.references;
      }
      return respond(fd, step, [&](int code) {
        std::vector<std::string> messages;
        if (code == 0 && !entryDn.empty()) {
          messages.push_back(reply(id, tlv(0x64, tlv(0x04, entryDn) + tlv(0x30, ""))));
        }
        for (const std::string& reference : code == 0 ? references : std::vector<std::string>{}) {
          messages.push_back(reply(id, tlv(0x73, urls(reference))));
        }
        std::string referral;
        for (const std::string& reference :
             code == kReferral ? references : std::vector<std::string>{}) {
          referral += urls(reference);
        }
        messages.push_back(reply(id, result(0x65, code, referral)));
        return messages;
      });
    }
    if (operation == 0x42) {  // UnbindRequest
      ++m_unbinds;
    }
    return true;  // unbind, abandon and the rest get no answer
  }

  // Sends the messages `make(code)` gives for the step; false to drop the connection.
  template <typename Make>
  bool respond(int fd, int step, Make make) {
    if (step == kDrop) {
      return false;
    }
    if (step == kReset) {
      const linger abort{1, 0};  // the close that follows sends RST
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      return false;
    }
    if (step == kSilent) {
      return true;
    }
    std::vector<std::string> messages = make(step == kHalf ? 0 : step);
    if (step == kHalf) {
      messages.back().resize(messages.back().size() / 2);
    }
    std::string out;
    for (const std::string& message : messages) {
      out += message;
    }
    deliver(fd, out);
    return true;
  }

  // The DN of a BindRequest (its tag, length, version INTEGER, name OCTET STRING).
  static std::string bindDn(const std::string& op) {
    std::size_t at = 2;
    if (op.size() > 1 && (static_cast<unsigned char>(op[1]) & 0x80) != 0) {
      at += static_cast<unsigned char>(op[1]) & 0x7F;
    }
    if (op.size() < at + 2) {
      return "";
    }
    at += 2 + static_cast<unsigned char>(op[at + 1]);  // the version
    if (op.size() < at + 2 || op[at] != 0x04) {
      return "";
    }
    const std::size_t length = static_cast<unsigned char>(op[at + 1]);
    return op.substr(at + 2, length);
  }

  // The base and scope of a SearchRequest (its tag, length, baseObject OCTET STRING, scope
  // ENUMERATED), as "base??scope".
  static std::string searchRequest(const std::string& op) {
    std::size_t at = 2;
    if (op.size() > 1 && (static_cast<unsigned char>(op[1]) & 0x80) != 0) {
      at += static_cast<unsigned char>(op[1]) & 0x7F;
    }
    if (op.size() < at + 2 || op[at] != 0x04) {
      return "";
    }
    std::size_t length = static_cast<unsigned char>(op[at + 1]);
    std::size_t from = at + 2;
    if ((length & 0x80) != 0) {
      const std::size_t count = length & 0x7F;
      length = 0;
      for (std::size_t i = 0; i < count && at + 2 + i < op.size(); ++i) {
        length = (length << 8) | static_cast<unsigned char>(op[at + 2 + i]);
      }
      from += count;
    }
    const std::size_t scopeAt = from + length;
    if (op.size() < scopeAt + 3 || op[scopeAt] != 0x0A) {
      return "";
    }
    static constexpr const char* kScopes[] = {"base", "one", "sub"};
    const auto scope = static_cast<unsigned char>(op[scopeAt + 2]);
    return op.substr(from, length) + "??" + (scope < 3 ? kScopes[scope] : std::to_string(scope));
  }

  // The URLs (OCTET STRINGs) of a reference whose URLs are separated by blanks.
  static std::string urls(const std::string& reference) {
    std::string out;
    for (std::size_t from = 0; from <= reference.size();) {
      const std::size_t blank = std::min(reference.find(' ', from), reference.size());
      out += tlv(0x04, reference.substr(from, blank - from));
      from = blank + 1;
    }
    return out;
  }

  static std::string tlv(unsigned char tag, const std::string& content) {
    std::string out(1, static_cast<char>(tag));
    out.reserve(content.size() + 6);
    if (content.size() < 0x80) {
      out += static_cast<char>(content.size());
    } else {
      out += static_cast<char>(0x84);
      for (const int shift : {24, 16, 8, 0}) {
        out += static_cast<char>((content.size() >> shift) & 0xFF);
      }
    }
    return out += content;
  }
  // An LDAPResult of the operation `tag`: resultCode, empty matchedDN and diagnosticMessage, and
  // the URLs `referral` (OCTET STRINGs) as its referral when not empty.
  static std::string result(unsigned char tag, int code, const std::string& referral = "") {
    return tlv(tag, tlv(0x0A, std::string(1, static_cast<char>(code))) + tlv(0x04, "") +
                        tlv(0x04, "") + (referral.empty() ? "" : tlv(0xA3, referral)));
  }
  static std::string reply(const std::string& id, const std::string& operation) {
    return tlv(0x30, tlv(0x02, id) + operation);
  }

  Script m_script;
  std::unique_ptr<SSL_CTX, SslFree> m_tls;  // with a certificate
  int m_listener = -1;
  int m_port = -1;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  struct Connection {
    std::string pending;   // bytes not yet a whole message
    bool tls = false;      // opened with a TLS record: got its handshake step, gets nothing more
    std::string dripping;  // the bytes of a dripped record not yet sent
    std::chrono::steady_clock::time_point nextDrip;
    std::optional<std::chrono::steady_clock::time_point> resetAt;  // kReset: when
    std::unique_ptr<SSL, SslFree> ssl;  // with a certificate: the connection's TLS
    bool deaf = false;                  // a request longer than kLongestRead came: no more reads
  };
  static constexpr char kTlsHandshakeRecord = 0x16;

  std::map<int, Connection> m_connections;  // by descriptor
  mutable std::mutex m_mutex;
  std::vector<std::string> m_binds;
  std::vector<std::string> m_searchRequests;
  std::atomic<int> m_searches{0};
  std::atomic<int> m_handshakes{0};
  std::atomic<int> m_unbinds{0};
  std::atomic<int> m_closingAlerts{0};  // counted before m_tlsEnds, which a test waits for
  std::atomic<int> m_tlsEnds{0};
};

}  // namespace qtftp::test
