// See LdapSigpipeBlock.h. A SIGPIPE that a write of libldap raises while it is blocked is
// directed at this thread and stays pending here; taking it before the mask is restored keeps it
// from being delivered then. One that was pending before (the caller's) is not taken.
#include "auth/LdapSigpipeBlock.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace {

sigset_t sigpipeOnly() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

bool sigpipePending() {
  sigset_t pending;
  sigemptyset(&pending);
  return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace

LdapSigpipeBlock::LdapSigpipeBlock() {
  const sigset_t pipe = sigpipeOnly();
  m_blocked = pthread_sigmask(SIG_BLOCK, &pipe, &m_previousMask) == 0;
  m_pendingBefore = sigpipePending();
}

LdapSigpipeBlock::~LdapSigpipeBlock() {
  if (!m_blocked) {
    return;
  }
  if (!m_pendingBefore && sigpipePending()) {
    const sigset_t pipe = sigpipeOnly();
    const timespec now{0, 0};
    // A pending SIGPIPE is taken at once; EINTR (another signal's handler ran first) is retried.
    int taken = -1;
    do {
      taken = sigtimedwait(&pipe, nullptr, &now);
    } while (taken == -1 && errno == EINTR);
  }
  pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
}
