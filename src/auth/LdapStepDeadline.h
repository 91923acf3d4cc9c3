// LdapStepDeadline: the deadline of one step of a directory check, a connect (with its name lookup
// and TLS handshake), a bind or a search on one libldap handle. One wait of libldap has no clock:
// a TLS record that arrives a byte at a time is read on, each read within the receive time-out,
// and a request is written on while the server takes a little of it now and then (or written
// into a connection whose server stopped reading, where the write waits for ever). When the
// deadline passes, a watchdog thread shuts down every connection of the step, both ways, so that
// a read or a write under way fails as on a connection the server dropped. The watchdog only
// shuts down and closes its own descriptors: it writes nothing, and no SIGPIPE can arise on it;
// a write of libldap that a shut-down connection fails raises SIGPIPE on the thread of the step,
// where LdapSigpipeBlock takes it.
// authenticationLDAP makes one on the thread that runs the step; the watchdog ends with it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

typedef struct ldap LDAP;

class LdapStepDeadline {
 public:
  // A step takes at most this many times the handle's time-out (LDAP_OPT_TIMEOUT), which is what
  // libldap's own clocks allow a server that stops just before one of them runs out.
  static constexpr int kTimeouts = 2;

  // Starts the deadline of a step on `ld`, with the connection it has now, if any; a handle
  // without a time-out gets none. When no watchdog thread can be started, the deadline has passed
  // already (traced with the reason): the step fails as on a server that is down.
  explicit LdapStepDeadline(LDAP* ld);
  // Stops and joins the watchdog and lets go of the step's connections.
  ~LdapStepDeadline();
  LdapStepDeadline(const LdapStepDeadline&) = delete;
  LdapStepDeadline& operator=(const LdapStepDeadline&) = delete;

  // Makes connection `fd`, which the step opened, one of the step's. One kept after the deadline
  // passed is shut down at once.
  void keep(int fd);

  // When the step ends at the latest; none for a handle without a time-out.
  std::optional<std::chrono::steady_clock::time_point> deadline() const { return m_deadline; }

  // Whether the deadline has passed: what failed meanwhile failed because the step's server held
  // it.
  bool expired();

 private:
  void watch(std::chrono::steady_clock::time_point deadline);

  // Constant after construction.
  std::optional<std::chrono::steady_clock::time_point> m_deadline;

  std::mutex m_mutex;
  std::condition_variable m_ended;
  bool m_done = false;     // guarded by m_mutex
  bool m_expired = false;  // guarded by m_mutex
  // The step's connections, each through a descriptor of our own: libldap closes its own when it
  // likes, and its number may then name another file, while ours names the socket until we close
  // it.
  std::vector<int> m_connections;  // guarded by m_mutex
  std::thread m_watchdog;
};
