/*
 * Builds RFC 3164-style records ("<priority>stamp host source: text") and sends each one as a
 * single datagram to the syslog socket path. The source name starts as "qtftp" and is replaced at
 * construction by the running executable's base name, cut at its first ".". LogEvent formats the
 * caller's message into a 255-byte buffer. It then holds the recursive mutex while formatRecord
 * adds the header and sendRecord opens a fresh socket, sends and closes it.
 */
#include "runtime/SDILogEvent.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/PlatformPath.h"

namespace {

// Kept when /proc/self/exe cannot be read.
constexpr const char* kDefaultSourceName = "qtftp";

// Sends one datagram to the local syslog socket; a missing socket loses the record, as syslog(3)
// does.
void sendRecord(const std::string& record) {
  std::string path = platform::platformPath(SDILogEvent::kSyslogSocket);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path and its NUL must fit sun_path; a longer path drops the record rather than truncating
  // it.
  if (path.size() >= sizeof address.sun_path) {
    return;
  }
  // The copy includes the NUL, which the size check above guarantees room for.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // A new unconnected socket for each record; sendto's result is ignored, so a failed send loses
  // the record silently.
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return;
  }
  (void)::sendto(fd, record.data(), record.size(), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::close(fd);
}

}  // namespace

SDILogEvent::SDILogEvent() : m_iLocal(LOG_LOCAL7) {
  std::snprintf(m_strSourceName, sizeof m_strSourceName, "%s", kDefaultSourceName);
  char exe[80];
  // readlink does not NUL-terminate, hence the size minus one and the explicit terminator below; a
  // longer path is cut at 79 bytes.
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) {
    return;
  }
  exe[n] = '\0';
  const char* base = std::strrchr(exe, '/');
  base = base != nullptr ? base + 1 : exe;
  // Example: "/usr/bin/qtftp.bin" gives base "qtftp.bin", strcspn returns 5, and the source name
  // becomes "qtftp".
  std::snprintf(m_strSourceName, sizeof m_strSourceName, "%.*s",
                static_cast<int>(std::strcspn(base, ".")), base);
}

void SDILogEvent::setSourceName(const char* name) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(m_hTraceCriticalSection);
  // A null name leaves the source name empty.
  std::snprintf(m_strSourceName, sizeof m_strSourceName, "%s", name != nullptr ? name : "");
}

std::string SDILogEvent::sourceName() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(m_hTraceCriticalSection);
  // The copy is made under the lock, so a concurrent setSourceName is never seen half-written.
  return m_strSourceName;
}

std::string SDILogEvent::formatRecord(_SDILogEventSeverity_ severity, const char* message) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(m_hTraceCriticalSection);
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // %e pads a single-digit day with a space, as the RFC 3164 time stamp expects.
  std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
  char host[256] = "localhost";
  ::gethostname(host, sizeof host - 1);
  char head[400];
  // The priority is the severity's low three bits ORed with the facility; for example SDILog_Error
  // (3) with LOG_LOCAL7 (184) gives "<187>".
  std::snprintf(head, sizeof head, "<%d>%s %s %s: ", (severity & LOG_PRIMASK) | m_iLocal, stamp,
                host, m_strSourceName);
  return std::string(head) + message;
}

void SDILogEvent::LogEvent(_SDILogEventSeverity_ severity, const char* format, ...) {
  char message[255];
  va_list args;
  va_start(args, format);
  // Text beyond 254 characters is cut by vsnprintf; a null format gives an empty message.
  std::vsnprintf(message, sizeof message, format != nullptr ? format : "", args);
  va_end(args);
  // The lock is held across formatting and sending; it is recursive because formatRecord takes it
  // again.
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(m_hTraceCriticalSection);
  sendRecord(formatRecord(severity, message));
}
