// A port-preference service scripted by a test, on the service's UNIX socket: it takes one client
// (at once, after a delay, or never) and, as the service does, answers each framed request (at
// once, after a delay, or never) until the client ends the connection; an empty answer closes it
// after the first request instead. Until it takes the client its queue is held full, so that the
// client's connect waits as it does on a service that no longer accepts. Destroying it releases a
// client still waiting on it: a waiting connect is refused, a waiting read sees the end.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/IpPrefsMod.h"

namespace net_test {

// The client's texts name its descriptor ("connect() failed for fd 7 to ..."): the number as N,
// so that a test can pin the whole text.
inline std::string withFdAsN(std::string text) {
  const std::string marker = "for fd ";
  const std::size_t at = text.find(marker);
  if (at != std::string::npos) {
    const std::size_t digits = at + marker.size();
    const std::size_t end = text.find_first_not_of("0123456789", digits);
    text.replace(digits, end - digits, "N");
  }
  return text;
}

class ScriptedPrefsService {
 public:
  using Delay = std::optional<std::chrono::milliseconds>;  // empty: never
  static constexpr std::chrono::milliseconds kAtOnce{0};

  struct Script {
    std::string answer;  // nothing is sent when empty, and the connection is closed
    Delay acceptAfter = kAtOnce;
    Delay answerAfter = kAtOnce;
  };

  explicit ScriptedPrefsService(std::string answer) : ScriptedPrefsService(Script{answer}) {}
  explicit ScriptedPrefsService(Script script) : m_script(std::move(script)) {
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = ipprefs_mod::IpPrefsMod::serverPath();
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ::unlink(path.c_str());
    EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // A queue of one: the filler takes it, and the client's connect waits for room.
    EXPECT_EQ(::listen(m_fd, 0), 0);
    if (m_script.acceptAfter != kAtOnce) {
      m_filler = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      EXPECT_EQ(::connect(m_filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    m_thread = std::thread([this] { serve(); });
  }
  ~ScriptedPrefsService() {
    {
      std::scoped_lock guard(m_lock);
      m_stopping = true;
    }
    m_wake.notify_all();
    // Wakes an accept that no client came for, and a read of a request that never comes.
    ::shutdown(m_fd, SHUT_RDWR);
    {
      std::scoped_lock guard(m_lock);
      if (m_client >= 0) {
        ::shutdown(m_client, SHUT_RDWR);
      }
    }
    join();
    ::close(m_fd);
    if (m_filler >= 0) {
      ::close(m_filler);
    }
  }
  ScriptedPrefsService(const ScriptedPrefsService&) = delete;
  ScriptedPrefsService& operator=(const ScriptedPrefsService&) = delete;

  // Waits until the one client has been served to its end (or the service was told to stop).
  void join() {
    if (m_thread.joinable()) {
      m_thread.join();
    }
  }

  struct Request {
    std::int32_t length;  // the 4-byte length word
    std::string text;
    bool operator==(const Request&) const = default;
    friend void PrintTo(const Request& r, std::ostream* os) {
      *os << r.length << " " << testing::PrintToString(r.text);
    }
  };
  // A request framed as the client frames it.
  static Request framed(const std::string& text) {
    return {static_cast<std::int32_t>(text.size()), text};
  }
  // The requests as received, in order; complete once join() has returned.
  std::vector<Request> requests;

 private:
  // False when the service was told to stop first.
  bool pause(const Delay& delay) {
    std::unique_lock guard(m_lock);
    if (!delay) {
      m_wake.wait(guard, [&] { return m_stopping; });
      return false;
    }
    return !m_wake.wait_for(guard, *delay, [&] { return m_stopping; });
  }
  void serve() {
    if (m_filler >= 0) {
      if (!pause(m_script.acceptAfter)) {
        return;
      }
      ::close(::accept(m_fd, nullptr, nullptr));
    }
    const int client = ::accept(m_fd, nullptr, nullptr);
    if (client < 0) {
      return;
    }
    {
      std::scoped_lock guard(m_lock);
      m_client = client;
    }
    while (readRequest(client) && answer(client)) {
    }
    std::scoped_lock guard(m_lock);
    m_client = -1;
    ::close(client);
  }
  // False at the connection's end, or after a length word no text can follow.
  bool readRequest(int client) {
    Request received{-1, {}};
    if (::recv(client, &received.length, sizeof received.length, MSG_WAITALL) !=
        sizeof received.length) {
      return false;
    }
    const bool fits = received.length > 0 && received.length < 4096;
    if (fits) {
      received.text.resize(received.length);
      const ssize_t n = ::recv(client, received.text.data(), received.length, MSG_WAITALL);
      received.text.resize(n > 0 ? n : 0);
    }
    requests.push_back(std::move(received));
    return fits;
  }
  // False when the connection is to end: told to stop, or an empty answer. A client that sent
  // without waiting may be gone already; what it sent before is still read.
  bool answer(int client) {
    if (!pause(m_script.answerAfter) || m_script.answer.empty()) {
      return false;
    }
    ::send(client, m_script.answer.data(), m_script.answer.size(), MSG_NOSIGNAL);
    return true;
  }

  const Script m_script;
  int m_fd = -1;
  int m_filler = -1;
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_stopping = false;  // guarded by m_lock
  int m_client = -1;        // guarded by m_lock: the connection taken, while it is open
  std::thread m_thread;
};

}  // namespace net_test
