// SIGPIPE as the LDAP tests set and read it: its default disposition for a scope (a SIGPIPE that
// reaches a thread then ends the test process) and the state of the calling thread (blocked,
// pending), which a directory call must leave as it found it.
#pragma once

#include <pthread.h>
#include <signal.h>

namespace qtftp::test {

inline sigset_t sigpipeOnly() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

struct SigpipeState {
  bool blocked = false;
  bool pending = false;
  bool operator==(const SigpipeState&) const = default;
};

inline SigpipeState sigpipeStateOfThisThread() {
  sigset_t mask;
  sigset_t pending;
  sigemptyset(&pending);
  ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  ::sigpending(&pending);
  return {sigismember(&mask, SIGPIPE) == 1, sigismember(&pending, SIGPIPE) == 1};
}

// SIGPIPE at its default disposition for the scope, whatever started the test.
class SigpipeEndsTheProcess {
 public:
  SigpipeEndsTheProcess() {
    struct sigaction fatal {};
    fatal.sa_handler = SIG_DFL;
    sigemptyset(&fatal.sa_mask);
    ::sigaction(SIGPIPE, &fatal, &m_previous);
  }
  ~SigpipeEndsTheProcess() { ::sigaction(SIGPIPE, &m_previous, nullptr); }
  SigpipeEndsTheProcess(const SigpipeEndsTheProcess&) = delete;
  SigpipeEndsTheProcess& operator=(const SigpipeEndsTheProcess&) = delete;

 private:
  struct sigaction m_previous {};
};

}  // namespace qtftp::test
