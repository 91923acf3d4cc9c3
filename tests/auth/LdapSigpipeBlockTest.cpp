// The SIGPIPE block around a libldap call: a write to a connection the peer has closed, made
// inside it, raises no SIGPIPE that reaches the thread, and the thread's mask and pending set are
// as the caller left them, a SIGPIPE the caller already had pending too.
#include "auth/LdapSigpipeBlock.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "Sigpipe.h"

namespace qtftp::test {
namespace {

// Writes to a socket whose peer is closed: EPIPE, and a SIGPIPE for this thread.
int writeToAClosedPeer() {
  int ends[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return 0;
  }
  ::close(ends[1]);
  errno = 0;
  const ssize_t written = ::write(ends[0], "x", 1);
  const int error = written < 0 ? errno : 0;
  ::close(ends[0]);
  return error;
}

// Takes a pending SIGPIPE, if any, so that the next case starts clean.
void takePendingSigpipe() {
  const sigset_t pipe = sigpipeOnly();
  const timespec now{0, 0};
  ::sigtimedwait(&pipe, nullptr, &now);
}

TEST(LdapSigpipeBlockTest, AWriteToAClosedPeerLeavesTheCallersSigpipeAsItWas) {
  struct Case {
    const char* name;
    SigpipeState caller;  // before the block, and as it must be after it
  };
  const Case cases[] = {
      {"taken by the caller", {false, false}},
      {"blocked by the caller", {true, false}},
      {"blocked and already pending", {true, true}},
  };
  const SigpipeEndsTheProcess fatal;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const sigset_t pipe = sigpipeOnly();
    sigset_t before;
    ::pthread_sigmask(c.caller.blocked ? SIG_BLOCK : SIG_UNBLOCK, &pipe, &before);
    if (c.caller.pending) {
      EXPECT_EQ(writeToAClosedPeer(), EPIPE);
    }
    ASSERT_EQ(sigpipeStateOfThisThread(), c.caller);
    {
      const LdapSigpipeBlock block;
      EXPECT_EQ(sigpipeStateOfThisThread(), (SigpipeState{true, c.caller.pending}));
      EXPECT_EQ(writeToAClosedPeer(), EPIPE);
    }
    EXPECT_EQ(sigpipeStateOfThisThread(), c.caller);
    takePendingSigpipe();
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
}

}  // namespace
}  // namespace qtftp::test
