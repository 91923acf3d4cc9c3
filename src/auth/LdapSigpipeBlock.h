// LdapSigpipeBlock: keeps SIGPIPE from the thread that calls libldap, for the length of one call.
// libldap and its TLS layer write to their sockets without MSG_NOSIGNAL: a server that resets the
// connection (right after the client's TLS hello, when the TLS layer writes its closing alert, or
// before an unbind), or a step's deadline that shuts a connection down (LdapStepDeadline), would
// otherwise end the caller's process. Blocked, the write fails with EPIPE, which libldap answers
// as a server that is down. The process's own disposition of SIGPIPE is
// left as it was. authenticationLDAP makes one around each libldap call that may write, on the
// calling thread; libldap runs these calls on that thread and starts none of its own.
#pragma once

#include <signal.h>

class LdapSigpipeBlock {
 public:
  // Blocks SIGPIPE on this thread and notes whether one was pending already.
  LdapSigpipeBlock();
  // Consumes a SIGPIPE that became pending meanwhile (libldap's), then restores the thread's mask.
  ~LdapSigpipeBlock();
  LdapSigpipeBlock(const LdapSigpipeBlock&) = delete;
  LdapSigpipeBlock& operator=(const LdapSigpipeBlock&) = delete;

 private:
  sigset_t m_previousMask{};
  bool m_blocked = false;
  bool m_pendingBefore = false;  // the caller's own, left for the caller
};
