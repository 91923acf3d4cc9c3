// A scripted peer cluster's file server for the cluster client tests: a real TCP listener on a
// loopback address (an ephemeral port unless one is given) served by one thread, which records
// every request head it gets and answers each with the steps its script gives for the requested
// name: byte pieces, each after a pause, or nothing at all (the heartbeat; a body that stalls),
// and, when a step says so, the connection closed after its bytes. A pause holds up only its own
// connection: answers on several connections go out side by side. A gated step waits, besides,
// for the test to open the gate, so that a test can act while an answer is held. Bytes can also
// be pushed on the open connections at a test's word, outside any answer, and the listener
// closed so that new connections are refused. The peer can also close, at a fixed interval,
// every connection that is idle as a server's keep-alive sweep sees it: every request it got
// answered (the heartbeat, which gets no answer, keeps a new connection busy until its version
// query). All waits are bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cluster_test {

class ScriptedPeer {
 public:
  struct Step {
    std::string bytes;
    int pauseMillis = 0;  // before the bytes go out
    bool close = false;   // the connection is closed after the bytes
    bool gated = false;   // goes out only once the gate is open (openGate), and when due
  };
  using Script = std::function<std::vector<Step>(const std::string& name)>;

  // Listens on `host` (a loopback address) at `port`, an ephemeral port when 0; listening()
  // tells whether that address and port could be had.
  explicit ScriptedPeer(Script script, const char* host = "127.0.0.1", unsigned port = 0)
      : m_script(std::move(script)) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, host, &address.sin_addr);
    m_listening = ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  ::listen(m_listen, 16) == 0;
    socklen_t length = sizeof address;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
  }
  ~ScriptedPeer() {
    m_stop = true;
    m_thread.join();
    for (const auto& [fd, connection] : m_connections) {
      ::close(fd);
    }
    if (!m_refused) {
      ::close(m_listen);
    }
  }
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  unsigned port() const { return m_port; }
  bool listening() const { return m_listening; }

  // The request heads received so far, in order, each with its blank line.
  std::vector<std::string> requests() {
    std::scoped_lock guard(m_lock);
    return m_requests;
  }
  // The requested names (second word of each request line).
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const std::string& head : requests()) {
      out.push_back(nameOf(head));
    }
    return out;
  }
  // The requested names of each connection, in the order the connections were accepted.
  std::vector<std::vector<std::string>> namesByConnection() {
    std::scoped_lock guard(m_lock);
    std::vector<std::vector<std::string>> out;
    for (std::size_t i = 0; i < m_requests.size(); ++i) {
      out.resize(std::max(out.size(), m_requestConnection[i]));
      out[m_requestConnection[i] - 1].push_back(nameOf(m_requests[i]));
    }
    return out;
  }
  // Lets the gated steps go out.
  void openGate() { m_gateOpen = true; }
  // Closes the listener, from the peer's thread: a connect from then on is refused, while the
  // open connections go on. False when that did not happen in time.
  bool refuseNewConnections() {
    m_refuse = true;
    for (int i = 0; i < 250 && !m_refused; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return m_refused;
  }
  std::size_t accepted() const { return m_accepted; }
  // From now on closes every idle connection each `millis`, from the peer's thread.
  void closeIdleEvery(int millis) { m_sweepMillis = millis; }
  // The connections closed so far as idle.
  std::size_t closedIdle() const { return m_closedIdle; }
  // Sends `bytes` on every open connection, unasked, and closes them when `close` is set; from
  // the peer's thread, within one poll round.
  void push(const std::string& bytes, bool close = false) {
    std::scoped_lock guard(m_lock);
    m_pushes.push_back(Step{bytes, 0, close});
  }

  // The usual answers.
  static std::string answer(const std::string& status, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-length: " + std::to_string(body.size()) +
           "\r\nMessage-ID: 1\r\n\r\n" + body;
  }
  static std::vector<Step> once(const std::string& bytes) { return {Step{bytes, 0}}; }
  // `count` pieces of `pieceBytes` bytes (an even number), each made of `tag` and the piece's
  // digit over and over ("a0a0...", "a1a1..."), so that a piece lost, moved or mixed into another
  // file shows.
  static std::string taggedPieces(char tag, int count, std::size_t pieceBytes) {
    std::string bytes;
    for (int piece = 0; piece < count; ++piece) {
      for (std::size_t i = 0; i < pieceBytes / 2; ++i) {
        bytes += tag;
        bytes += static_cast<char>('0' + piece);
      }
    }
    return bytes;
  }
  // "200 OK" with `body`: the header and the first `piece` bytes of the body at once, then the
  // rest `piece` bytes at a time, each after a pause of `pauseMillis`.
  static std::vector<Step> dribble(const std::string& body, std::size_t piece, int pauseMillis) {
    const std::string whole = answer("200 OK", body);
    const std::size_t first = whole.size() - body.size() + piece;
    std::vector<Step> steps{{whole.substr(0, first), 0}};
    for (std::size_t at = first; at < whole.size(); at += piece) {
      steps.push_back({whole.substr(at, piece), pauseMillis});
    }
    return steps;
  }
  // "200 OK" announcing `body` whole, of which only the first half goes out: then the peer
  // stays silent, or closes the connection when `close` is set.
  static std::vector<Step> cutOff(const std::string& body, bool close) {
    const std::string whole = answer("200 OK", body);
    return {Step{whole.substr(0, whole.size() - body.size() / 2), 0, close}};
  }

 private:
  using Clock = std::chrono::steady_clock;
  // One step of an answer, due at a time of its own.
  struct Outgoing {
    std::string bytes;
    Clock::time_point due;
    bool close = false;
    bool gated = false;
  };
  struct Connection {
    std::size_t number = 0;      // 1 for the first accepted, and so on
    std::string received;        // what is not yet a whole request head
    std::deque<Outgoing> queue;  // the steps still to go out, in order
    bool answered = false;       // the last request got an answer (its steps are queued)
  };

  static std::string nameOf(const std::string& head) {
    const std::size_t start = head.find(' ') + 1;
    return head.substr(start, head.find(' ', start) - start);
  }

  void run() {
    while (!m_stop) {
      sweepIdle();
      if (m_refuse && !m_refused) {
        ::close(m_listen);
        m_refused = true;
      }
      sendPushes();
      // A closed listener stays in the set as -1, which poll passes over.
      std::vector<pollfd> fds{{m_refused ? -1 : m_listen, POLLIN, 0}};
      for (const auto& [fd, connection] : m_connections) {
        fds.push_back({fd, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), pollMillis()) > 0) {
        if ((fds[0].revents & POLLIN) != 0) {
          const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
          if (fd >= 0) {
            m_connections[fd].number = ++m_accepted;
          }
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
          if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            receive(fds[i].fd);
          }
        }
      }
      sendDue();
    }
  }

  // On a clock of its own, as a server's timer does: a sweep is never moved by the traffic.
  void sweepIdle() {
    const int every = m_sweepMillis;
    if (every <= 0) {
      return;
    }
    const Clock::time_point now = Clock::now();
    if (m_nextSweep == Clock::time_point{}) {
      m_nextSweep = now + std::chrono::milliseconds(every);
    }
    if (now < m_nextSweep) {
      return;
    }
    while (m_nextSweep <= now) {
      m_nextSweep += std::chrono::milliseconds(every);
    }
    for (auto it = m_connections.begin(); it != m_connections.end();) {
      const Connection& connection = it->second;
      if (connection.answered && connection.queue.empty() && connection.received.empty()) {
        ::close(it->first);
        it = m_connections.erase(it);
        ++m_closedIdle;
      } else {
        ++it;
      }
    }
  }

  // Until the next step is due, at most 20 ms, so that a stop is seen soon.
  int pollMillis() const {
    auto wait = std::chrono::milliseconds(20);
    const Clock::time_point now = Clock::now();
    for (const auto& [fd, connection] : m_connections) {
      // A step held at the gate is looked at again within the 20 ms.
      if (!connection.queue.empty() && (!connection.queue.front().gated || m_gateOpen)) {
        const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(
            connection.queue.front().due - now);
        wait = std::clamp(due, std::chrono::milliseconds(0), wait);
      }
    }
    if (m_sweepMillis > 0 && m_nextSweep != Clock::time_point{}) {
      const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(m_nextSweep - now) +
                       std::chrono::milliseconds(1);
      wait = std::clamp(due, std::chrono::milliseconds(0), wait);
    }
    return static_cast<int>(wait.count());
  }

  void sendPushes() {
    std::vector<Step> pushes;
    {
      std::scoped_lock guard(m_lock);
      pushes.swap(m_pushes);
    }
    for (const Step& push : pushes) {
      for (const auto& [fd, pending] : m_connections) {
        ::send(fd, push.bytes.data(), push.bytes.size(), MSG_NOSIGNAL);
        if (push.close) {
          ::close(fd);
        }
      }
      if (push.close) {
        m_connections.clear();
      }
    }
  }

  void receive(int fd) {
    char buffer[4096];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
      ::close(fd);
      m_connections.erase(fd);
      return;
    }
    Connection& connection = m_connections[fd];
    std::string& pending = connection.received;
    pending.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end = pending.find("\r\n\r\n"); end != std::string::npos;
         end = pending.find("\r\n\r\n")) {
      const std::string head = pending.substr(0, end + 4);
      pending.erase(0, end + 4);
      {
        std::scoped_lock guard(m_lock);
        m_requests.push_back(head);
        m_requestConnection.push_back(connection.number);
      }
      const std::string name = nameOf(head);
      // Each step's pause counts from the step before it, or from now.
      Clock::time_point at = connection.queue.empty() ? Clock::now() : connection.queue.back().due;
      const std::vector<Step> steps = m_script(name);
      connection.answered = !steps.empty();
      for (const Step& step : steps) {
        at += std::chrono::milliseconds(step.pauseMillis);
        connection.queue.push_back(Outgoing{step.bytes, at, step.close, step.gated});
      }
    }
  }

  // Sends every step that is due, on every connection; a closing step ends its connection.
  void sendDue() {
    const Clock::time_point now = Clock::now();
    for (auto it = m_connections.begin(); it != m_connections.end();) {
      std::deque<Outgoing>& queue = it->second.queue;
      bool closed = false;
      while (!queue.empty() && queue.front().due <= now && (!queue.front().gated || m_gateOpen)) {
        const Outgoing& step = queue.front();
        ::send(it->first, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL);
        closed = step.close;
        queue.pop_front();
        if (closed) {
          break;
        }
      }
      if (closed) {
        ::close(it->first);
        it = m_connections.erase(it);
      } else {
        ++it;
      }
    }
  }

  Script m_script;
  int m_listen = -1;
  unsigned m_port = 0;
  bool m_listening = false;
  std::atomic<bool> m_stop{false};
  std::atomic<std::size_t> m_accepted{0};
  std::atomic<bool> m_gateOpen{false};
  std::atomic<bool> m_refuse{false};
  std::atomic<bool> m_refused{false};
  std::atomic<int> m_sweepMillis{0};
  std::atomic<std::size_t> m_closedIdle{0};
  Clock::time_point m_nextSweep{};          // peer thread only
  std::map<int, Connection> m_connections;  // peer thread only
  std::mutex m_lock;
  std::vector<std::string> m_requests;           // guarded by m_lock
  std::vector<std::size_t> m_requestConnection;  // the connection of each, guarded by m_lock
  std::vector<Step> m_pushes;                    // guarded by m_lock
  std::thread m_thread;
};

}  // namespace cluster_test
