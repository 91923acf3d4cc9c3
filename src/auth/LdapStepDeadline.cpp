// The watchdog of a step of a directory check: see LdapStepDeadline.h. Reading is shut down, not
// the whole connection: libldap may still write to it (an abandon, an unbind), and a write to a
// socket shut down for writing would raise SIGPIPE.
#include "auth/LdapStepDeadline.h"

#include <fcntl.h>
#include <ldap.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>

namespace {

// The step that runs on this thread: libldap calls the connect callbacks on the thread of the call
// that opens the connection.
thread_local LdapStepDeadline* t_step = nullptr;

bool identify(int fd, dev_t& device, ino_t& inode) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    return false;
  }
  device = status.st_dev;
  inode = status.st_ino;
  return true;
}

}  // namespace

LdapStepDeadline::LdapStepDeadline(LDAP* ld) {
  timeval* timeout = nullptr;
  if (ldap_get_option(ld, LDAP_OPT_TIMEOUT, &timeout) != LDAP_OPT_SUCCESS || timeout == nullptr) {
    ldap_memfree(timeout);
    return;
  }
  const auto limit = kTimeouts * (std::chrono::seconds(timeout->tv_sec) +
                                  std::chrono::microseconds(timeout->tv_usec));
  ldap_memfree(timeout);
  ber_socket_t fd = -1;
  if (ldap_get_option(ld, LDAP_OPT_DESC, &fd) == LDAP_OPT_SUCCESS && fd >= 0) {
    keep(fd);
  }
  m_active = true;
  m_outer = t_step;
  t_step = this;
  m_watchdog =
      std::thread([this, deadline = std::chrono::steady_clock::now() + limit] { watch(deadline); });
}

LdapStepDeadline::~LdapStepDeadline() {
  if (!m_active) {
    return;
  }
  {
    std::scoped_lock lock(m_mutex);
    m_done = true;
  }
  m_ended.notify_one();
  m_watchdog.join();
  t_step = m_outer;
  for (const Connection& connection : m_connections) {
    ::close(connection.fd);
  }
}

void LdapStepDeadline::opened(int fd) {
  if (t_step != nullptr) {
    t_step->keep(fd);
  }
}

void LdapStepDeadline::closing(int fd) {
  if (t_step != nullptr) {
    t_step->forget(fd);
  }
}

bool LdapStepDeadline::expired() {
  std::scoped_lock lock(m_mutex);
  return m_expired;
}

void LdapStepDeadline::keep(int fd) {
  Connection connection{::fcntl(fd, F_DUPFD_CLOEXEC, 0), 0, 0};
  if (connection.fd < 0) {
    return;
  }
  if (!identify(connection.fd, connection.device, connection.inode)) {
    ::close(connection.fd);
    return;
  }
  std::scoped_lock lock(m_mutex);
  if (m_expired) {
    ::shutdown(connection.fd, SHUT_RD);
  }
  m_connections.push_back(connection);
}

void LdapStepDeadline::forget(int fd) {
  dev_t device = 0;
  ino_t inode = 0;
  if (!identify(fd, device, inode)) {
    return;
  }
  std::scoped_lock lock(m_mutex);
  const auto gone =
      std::remove_if(m_connections.begin(), m_connections.end(), [&](const Connection& connection) {
        if (connection.device != device || connection.inode != inode) {
          return false;
        }
        ::close(connection.fd);
        return true;
      });
  m_connections.erase(gone, m_connections.end());
}

void LdapStepDeadline::watch(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(m_mutex);
  if (m_ended.wait_until(lock, deadline, [this] { return m_done; })) {
    return;
  }
  m_expired = true;
  for (const Connection& connection : m_connections) {
    ::shutdown(connection.fd, SHUT_RD);
  }
}
