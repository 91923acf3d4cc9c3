// The watchdog of a step of a directory check: see LdapStepDeadline.h. A connection is shut down
// both ways: a read under way ends as at the end of the server's data, a write under way (a request
// the server does not take) fails with EPIPE, and libldap answers either as a server that is down.
// A step whose watchdog cannot be started ends at once in the same way; nothing is thrown.
#include "auth/LdapStepDeadline.h"

#include <fcntl.h>
#include <ldap.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <system_error>

#include "auth/AuthTrace.h"

LdapStepDeadline::LdapStepDeadline(LDAP* ld) {
  timeval* timeout = nullptr;
  if (ldap_get_option(ld, LDAP_OPT_TIMEOUT, &timeout) != LDAP_OPT_SUCCESS || timeout == nullptr) {
    ldap_memfree(timeout);
    return;
  }
  const auto limit = kTimeouts * (std::chrono::seconds(timeout->tv_sec) +
                                  std::chrono::microseconds(timeout->tv_usec));
  ldap_memfree(timeout);
  m_deadline = std::chrono::steady_clock::now() + limit;
  ber_socket_t fd = -1;
  if (ldap_get_option(ld, LDAP_OPT_DESC, &fd) == LDAP_OPT_SUCCESS && fd >= 0) {
    keep(fd);
  }
  try {
    m_watchdog = std::thread([this, deadline = *m_deadline] { watch(deadline); });
  } catch (const std::system_error& error) {
    // No thread to be had (the caller's RLIMIT_NPROC, the machine's limit): a step that nothing
    // holds to its deadline could wait for ever, so it ends now, as on a server that is down.
    auth::trace()->tracef(auth::kLdapTraceMask, "LDAP step without its watchdog (%s): ended",
                          error.what());
    m_deadline = std::chrono::steady_clock::now();
    std::scoped_lock lock(m_mutex);
    m_expired = true;
    for (const int own : m_connections) {
      ::shutdown(own, SHUT_RDWR);
    }
  }
}

LdapStepDeadline::~LdapStepDeadline() {
  if (m_watchdog.joinable()) {
    {
      std::scoped_lock lock(m_mutex);
      m_done = true;
    }
    m_ended.notify_one();
    m_watchdog.join();
  }
  for (const int fd : m_connections) {
    ::close(fd);
  }
}

void LdapStepDeadline::keep(int fd) {
  if (!m_deadline) {
    return;
  }
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) {
    return;
  }
  std::scoped_lock lock(m_mutex);
  if (m_expired) {
    ::shutdown(own, SHUT_RDWR);
  }
  m_connections.push_back(own);
}

bool LdapStepDeadline::expired() {
  std::scoped_lock lock(m_mutex);
  return m_expired;
}

void LdapStepDeadline::watch(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(m_mutex);
  if (m_ended.wait_until(lock, deadline, [this] { return m_done; })) {
    return;
  }
  m_expired = true;
  for (const int fd : m_connections) {
    ::shutdown(fd, SHUT_RDWR);
  }
}
