// Local system-log client over a UNIX datagram socket at the platform's socket path.
// The line format follows the C library's syslog client; any thread, under m_lock.
#include "alarm/LocalSyslog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/PlatformPath.h"

// The C library's short program name, used as the identity when open() was given none.
extern char* program_invocation_short_name;

LocalSyslog& LocalSyslog::instance() {
  static LocalSyslog log;
  return log;
}

LocalSyslog::~LocalSyslog() { closeLocked(); }

// A facility is accepted only when it is nonzero and holds facility bits alone; otherwise the
// previous default stays. Without LOG_NDELAY, the socket is connected on the first write.
void LocalSyslog::open(const char* ident, int option, int facility) {
  std::scoped_lock lock(m_lock);
  m_identSet = ident != nullptr;
  m_ident = ident != nullptr ? ident : "";
  m_option = option;
  if (facility != 0 && (facility & ~LOG_FACMASK) == 0) {
    m_facility = facility;
  }
  if ((option & LOG_NDELAY) != 0 && m_fd < 0) {
    connectLocked();
  }
}

void LocalSyslog::close() {
  std::scoped_lock lock(m_lock);
  closeLocked();
  m_identSet = false;
  m_ident.clear();
  m_option = 0;
}

void LocalSyslog::closeLocked() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

// Any old socket is dropped first. A path too long for sun_path fails without opening a socket,
// and a failed connect closes the new one, so m_fd is -1 on every failure.
bool LocalSyslog::connectLocked() {
  closeLocked();
  const std::string path = platform::platformPath(kSocketPath);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) {
    return false;
  }
  if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    closeLocked();
    return false;
  }
  return true;
}

void LocalSyslog::write(int priority, const char* text) {
  std::scoped_lock lock(m_lock);
  // Example: LOG_NOTICE (5) with the default facility 8 gives priority 13. The line then starts
  // "<13>", followed by the local time stamp, the identity, an optional [pid] and the text.
  if ((priority & LOG_FACMASK) == 0) {
    priority |= m_facility;
  }
  char stamp[32] = {};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local) != nullptr) {
    std::strftime(stamp, sizeof(stamp), "%h %e %T", &local);
  }
  const char* ident = m_identSet ? m_ident.c_str() : program_invocation_short_name;
  char pid[24] = {};
  if ((m_option & LOG_PID) != 0) {
    std::snprintf(pid, sizeof(pid), "[%d]", static_cast<int>(::getpid()));
  }
  // The buffer holds the text and identity plus 64 bytes for the priority, stamp, pid and
  // separators. If snprintf reports more, the line is cut to the buffer size less its terminator.
  std::string line(64 + std::strlen(text != nullptr ? text : "") + std::strlen(ident), '\0');
  const int length = std::snprintf(line.data(), line.size(), "<%d>%s %s%s: %s", priority, stamp,
                                   ident, pid, text != nullptr ? text : "");
  if (length <= 0) {
    return;
  }
  line.resize(static_cast<size_t>(length) < line.size() ? length : line.size() - 1);
  // Two tries: the log daemon may have restarted since the socket was connected. MSG_DONTWAIT
  // keeps a stalled log from holding up the alarm path.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (m_fd < 0 && !connectLocked()) {
      return;
    }
    if (::send(m_fd, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) {
      return;
    }
    // A full log queue drops the line. Any other error closes the socket, so the second try
    // reconnects.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return;
    }
    closeLocked();
  }
}
