// Socket operations and trace lines of the listener and connector processes.
#include "net/SdlNetworkBase.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/SdlService.h"
#include "runtime/SdlSystemLog.h"

namespace {

// Wraps the POSIX socket calls shared by listeners and connectors. On failure, a helper stores
// errno in the caller's error variable where it uses it, writes an error trace line under the
// process id and returns -1, so callers can chain the helpers and close on the first non-zero
// result. The option setters do nothing when their setting is off or zero. Trace lines are
// formatted into a 1024-byte buffer, so longer text is cut, and they are dropped when no system
// log exists.
const char* errorStr(int error, char* buffer, size_t size) {
  std::snprintf(buffer, size, "errno: %d, %s", error, std::strerror(error));
  return buffer;
}

// Every socket is created close-on-exec, so programs started later do not inherit it; protocol 0
// lets the family and type pick TCP or UDP.
int createSocket(SdlNetworkBase& self, int family, int type, int& error, const char* who) {
  const int fd = socket(family, type | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errno;
    char text[1024];
    self.netErrorTrace("Error creating %s Socket %s.", who, errorStr(error, text, sizeof text));
  }
  return fd;
}

// The length follows the family stored in addr itself, not any family the caller passes.
socklen_t lengthOf(const ACE_INET_Addr& addr) { return addr.get_type() == AF_INET ? 16 : 28; }

// An IPv6 address of the ::ffff:a.b.c.d form reaches an IPv4 peer, so setTos also sets the IPv4
// option for it.
bool isV4Mapped(const ACE_INET_Addr& addr) {
  if (addr.get_type() != AF_INET6) {
    return false;
  }
  const auto* in6 = static_cast<const sockaddr_in6*>(addr.get_addr());
  return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr);
}

}  // namespace

const SdlSignalTagBase& SdlNetworkBase::curTag() { return *SdlSystemLog::getCurSignalTag(); }

int SdlNetworkBase::tcpsocket(int family, int& error, const char* who) {
  return createSocket(*this, family, SOCK_STREAM, error, who);
}

int SdlNetworkBase::udpsocket(int family, int& error, const char* who) {
  return createSocket(*this, family, SOCK_DGRAM, error, who);
}

int SdlNetworkBase::setReuseAddr(int fd, int& error, const char* who) {
  int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    error = errno;
    char text[1024];
    netErrorTrace("Error setting %s socket reuse addr option %s.", who,
                  errorStr(error, text, sizeof text));
    return -1;
  }
  return 0;
}

int SdlNetworkBase::tcpbind(int fd, const ACE_INET_Addr& addr, int& error) {
  if (bind(fd, static_cast<const sockaddr*>(addr.get_addr()), lengthOf(addr)) != 0) {
    error = errno;
    netErrorTrace("TCP - bind error. errno: %s", std::strerror(error));
    return -1;
  }
  return 0;
}

int SdlNetworkBase::udpbind(int fd, const ACE_INET_Addr& addr, int& error) {
  if (bind(fd, static_cast<const sockaddr*>(addr.get_addr()), lengthOf(addr)) != 0) {
    error = errno;
    netErrorTrace("UDP - bind error. errno: %s", std::strerror(error));
    return -1;
  }
  return 0;
}

// Returns 0 without touching the socket when no-delay is off, so false never clears an option
// already set.
int SdlNetworkBase::setTcpNoDelay(int fd, bool on, int& error, bool isListen) {
  if (!on) {
    return 0;
  }
  int one = 1;
  if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
    error = errno;
    netErrorTrace("Error setting TCP No Delay on %s socket", isListen ? "listen" : "accepted");
    return -1;
  }
  return 0;
}

// The error argument is ignored and failures are only traced. An IPv4 address gets IP_TOS, a plain
// IPv6 address gets IPV6_TCLASS, and a v4-mapped IPv6 address gets both.
void SdlNetworkBase::setTos(int fd, int tos, const ACE_INET_Addr& addr, int&, bool isListen) {
  if (tos == 0) {
    return;
  }
  const char* who = isListen ? "listen" : "accepted";
  if (addr.get_type() == AF_INET || isV4Mapped(addr)) {
    if (setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos) != 0) {
      netErrorTrace("Error setting IPv4 TOS %s socket option. TOS: %d", who, tos);
    }
  }
  if (addr.get_type() == AF_INET6) {
    if (setsockopt(fd, IPPROTO_IPV6, IPV6_TCLASS, &tos, sizeof tos) != 0) {
      netErrorTrace("Error setting IPv6 TOS %s socket option. TOS: %d", who, tos);
    }
  }
}

// Turns keep-alive on, then sets each of count, idle and interval only when mUseOpts is set and
// that value is positive. A failed setting is traced and the rest still run.
void SdlNetworkBase::setKeepAlive(int fd, const SdlTCPKeepalive& k, int&, bool) {
  if (!k.enableKeepalive) {
    return;
  }
  int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
    netErrorTrace("Error setting TCP KeepAlive");
  }
  if (!k.mUseOpts) {
    return;
  }
  if (k.mCNT > 0 && setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &k.mCNT, sizeof k.mCNT) != 0) {
    netErrorTrace("Error setting TCP KeepAlive CNT option");
  }
  if (k.mIDLE > 0 && setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &k.mIDLE, sizeof k.mIDLE) != 0) {
    netErrorTrace("Error setting TCP KeepAlive KEEPIDLE option");
  }
  if (k.mINTVL > 0 && setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &k.mINTVL, sizeof k.mINTVL) != 0) {
    netErrorTrace("Error setting TCP KeepAlive KEEPINTVL option");
  }
}

// The family argument is unused; the address takes whatever family getsockname reports.
int SdlNetworkBase::getLocalAddress(int fd, int, ACE_INET_Addr& addr, int&, const char* who) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    netErrorTrace("Cannot get local address for %s socket", who);
    return -1;
  }
  addr.set_addr(&storage, storage.ss_family == AF_INET ? 16 : 28);
  return 0;
}

int SdlNetworkBase::getPeerAddress(int fd, int, ACE_INET_Addr& addr, int&, const char* who) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    netErrorTrace("Cannot get remote address for %s socket.", who);
    return -1;
  }
  addr.set_addr(&storage, storage.ss_family == AF_INET ? 16 : 28);
  return 0;
}

// The line is formatted here because the log takes a finished string; the event and error variants
// differ only in the log call.
void SdlNetworkBase::netEventTrace(const char* format, ...) {
  SdlSystemLog* log = SdlService::sdlSystemLog;
  if (log == nullptr) {
    return;
  }
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  log->traceSdlNetEvent(mkProcessId, line);
}

void SdlNetworkBase::netErrorTrace(const char* format, ...) {
  SdlSystemLog* log = SdlService::sdlSystemLog;
  if (log == nullptr) {
    return;
  }
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  log->traceSdlNetErr(mkProcessId, line);
}
