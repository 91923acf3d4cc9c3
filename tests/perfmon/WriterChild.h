// A writer process for counter-store tests: a forked child that runs a set-up body (statsInit,
// instances, values), reports ready through a pipe, and then waits for the test to tell it to
// end in order or to die (SIGKILL). Every wait is bounded.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

namespace qtftp::test {

class WriterChild {
 public:
  // `setUp` runs in the child; its result is sent to the parent as the ready byte.
  explicit WriterChild(const std::function<int()>& setUp) {
    if (::pipe(m_ready) != 0 || ::pipe(m_command) != 0) {
      return;
    }
    m_pid = ::fork();
    if (m_pid == 0) {
      ::close(m_ready[0]);
      ::close(m_command[1]);
      char result = static_cast<char>(setUp());
      (void)!::write(m_ready[1], &result, 1);
      char command = 'x';
      pollfd wait{m_command[0], POLLIN, 0};
      if (::poll(&wait, 1, 30000) > 0) {
        (void)!::read(m_command[0], &command, 1);
      }
      if (command == 'k') {
        ::raise(SIGKILL);
      }
      std::exit(0);  // orderly: the store is closed by its destructors
    }
    ::close(m_ready[1]);
    ::close(m_command[0]);
  }
  ~WriterChild() {
    if (m_pid > 0) {
      kill();
    }
    ::close(m_ready[0]);
    ::close(m_command[1]);
  }
  WriterChild(const WriterChild&) = delete;
  WriterChild& operator=(const WriterChild&) = delete;

  pid_t pid() const { return m_pid; }

  // The set-up's result, or -1 when the child did not answer within 10 s.
  int ready() {
    pollfd wait{m_ready[0], POLLIN, 0};
    char result = 0;
    if (::poll(&wait, 1, 10000) <= 0 || ::read(m_ready[0], &result, 1) != 1) {
      return -1;
    }
    return static_cast<unsigned char>(result);
  }
  // Like ready(), without waiting: false while the child has not answered.
  bool readyNow(int& result) {
    pollfd wait{m_ready[0], POLLIN, 0};
    char byte = 0;
    if (::poll(&wait, 1, 0) <= 0 || ::read(m_ready[0], &byte, 1) != 1) {
      return false;
    }
    result = static_cast<unsigned char>(byte);
    return true;
  }
  // Ends the child in order and returns its exit status.
  int finish() { return send('q'); }
  // Kills the child as a crash would.
  int kill() { return send('k'); }

 private:
  int send(char command) {
    if (m_pid <= 0) {
      return -1;
    }
    (void)!::write(m_command[1], &command, 1);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

  pid_t m_pid = -1;
  int m_ready[2] = {-1, -1};
  int m_command[2] = {-1, -1};
};

}  // namespace qtftp::test
