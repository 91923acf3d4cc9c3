// A port-preference service scripted by a test, on the service's UNIX socket: it takes one client
// (at once, after a delay, or never), reads one framed request, answers it (at once, after a
// delay, or never) and closes. Until it takes the client its queue is held full, so that the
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
#include <string>
#include <thread>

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
    std::string answer;  // nothing is sent when empty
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
    // Wakes an accept that no client came for.
    ::shutdown(m_fd, SHUT_RDWR);
    join();
    ::close(m_fd);
    if (m_filler >= 0) {
      ::close(m_filler);
    }
  }
  ScriptedPrefsService(const ScriptedPrefsService&) = delete;
  ScriptedPrefsService& operator=(const ScriptedPrefsService&) = delete;

  // Waits until the one client has been served (or the service was told to stop).
  void join() {
    if (m_thread.joinable()) {
      m_thread.join();
    }
  }
  // The 4-byte length word and the text, as received.
  std::int32_t length = -1;
  std::string request;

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
    if (::recv(client, &length, sizeof length, MSG_WAITALL) == sizeof length && length > 0 &&
        length < 4096) {
      request.resize(length);
      ::recv(client, request.data(), length, MSG_WAITALL);
    }
    if (pause(m_script.answerAfter) && !m_script.answer.empty()) {
      ::send(client, m_script.answer.data(), m_script.answer.size(), MSG_NOSIGNAL);
    }
    ::close(client);
  }

  const Script m_script;
  int m_fd = -1;
  int m_filler = -1;
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_stopping = false;  // guarded by m_lock
  std::thread m_thread;
};

}  // namespace net_test
