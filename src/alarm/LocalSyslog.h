// The process's one connection to the local system log, written as the C library's syslog
// client would but to the platform's socket path through platformPath("/dev/log"), so that a
// test's QTFTP_ROOT gives it a socket of its own. open() sets the identity, options and default
// facility for the whole process (whoever opens last wins, as with openlog). Any thread; the
// connection guards itself. A write never blocks: a full or absent log drops the line.
#pragma once

#include <mutex>
#include <string>

class LocalSyslog {
 public:
  static constexpr const char* kSocketPath = "/dev/log";

  static LocalSyslog& instance();

  // As openlog: `ident` may be null (the program's name); LOG_NDELAY connects at once.
  void open(const char* ident, int option, int facility);
  // As syslog(priority, "%s", text): a priority without facility bits takes the default.
  void write(int priority, const char* text);
  void close();

  LocalSyslog(const LocalSyslog&) = delete;
  LocalSyslog& operator=(const LocalSyslog&) = delete;

 private:
  LocalSyslog() = default;
  ~LocalSyslog();
  bool connectLocked();
  void closeLocked();

  std::mutex m_lock;
  int m_fd = -1;            // guarded by m_lock
  std::string m_ident;      // guarded by m_lock
  bool m_identSet = false;  // guarded by m_lock
  int m_option = 0;         // guarded by m_lock
  int m_facility = 8;       // guarded by m_lock; LOG_USER, the C library's default
};
