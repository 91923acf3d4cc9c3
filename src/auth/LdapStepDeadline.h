// LdapStepDeadline: the deadline of one step of a directory check, a connect, a bind or a search on
// one libldap handle together with the connections libldap opens for it (a reference's server is
// reached on a handle of its own, with steps of its own). One wait of libldap has no clock: a TLS
// record that arrives a byte at a time is read on, each read within the receive time-out (and a
// handshake on a handle that connects synchronously would spin on its non-blocking socket;
// authenticationLDAP's handles connect asynchronously). When the deadline passes, a watchdog thread
// shuts down reading on every connection of the step, so that the read fails as on a connection the
// server dropped. The watchdog only shuts down and closes its own descriptors: it writes nothing,
// and no SIGPIPE can arise on it.
// authenticationLDAP makes one on the thread that runs the step; the watchdog ends with it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/types.h>

typedef struct ldap LDAP;

class LdapStepDeadline {
 public:
  // A step takes at most this many times the handle's time-out (LDAP_OPT_TIMEOUT), which is what
  // libldap's own clocks allow a server that stops just before one of them runs out.
  static constexpr int kTimeouts = 2;

  // Starts the deadline of a step on `ld`, with the connection it has now; a handle without a
  // time-out gets none.
  explicit LdapStepDeadline(LDAP* ld);
  // Stops and joins the watchdog and lets go of the step's connections.
  ~LdapStepDeadline();
  LdapStepDeadline(const LdapStepDeadline&) = delete;
  LdapStepDeadline& operator=(const LdapStepDeadline&) = delete;

  // libldap's connect callbacks, on the thread of the step: connection `fd` was opened, or is
  // about to be closed. A connection opened after the deadline passed is shut down at once.
  static void opened(int fd);
  static void closing(int fd);

  // Whether the deadline has passed: what failed meanwhile failed because the step's server held
  // it.
  bool expired();

 private:
  // A connection of the step, held through a descriptor of our own: libldap closes its own when
  // it likes, and its number may then name another file, while ours names this socket until we
  // close it.
  struct Connection {
    int fd;
    dev_t device;
    ino_t inode;
  };

  void keep(int fd);
  void forget(int fd);
  void watch(std::chrono::steady_clock::time_point deadline);

  // Constant after construction.
  LdapStepDeadline* m_outer = nullptr;  // the step this one runs within on the thread, if any
  bool m_active = false;

  std::mutex m_mutex;
  std::condition_variable m_ended;
  bool m_done = false;                    // guarded by m_mutex
  bool m_expired = false;                 // guarded by m_mutex
  std::vector<Connection> m_connections;  // guarded by m_mutex
  std::thread m_watchdog;
};
