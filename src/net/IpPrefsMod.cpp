// The port-preference client's connection, framing and answer check.
#include "net/IpPrefsMod.h"

#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/PlatformPath.h"

namespace ipprefs_mod {

namespace {

// Reads errno at once, so it has to be called before any other call that could change it.
std::string errorText() { return std::strerror(errno); }

// A blocking call that ran out of kServiceWait fails with EAGAIN: told as the time-out it is.
std::string waitErrorText() {
  return std::strerror(errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno);
}

// Bounds the connect (a service whose queue is full because it no longer accepts), the blocking
// sends and the read of the answer.
bool boundWaits(int fd) {
  // Zero-initialised so tv_usec stays 0: the limit is whole seconds, 3 with kServiceWait as
  // declared.
  timeval limit{};
  limit.tv_sec = IpPrefsMod::kServiceWait.count();
  // The && stops at the first failing setsockopt, so errno still holds that call's error for the
  // caller's text.
  return setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0 &&
         setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0;
}

// A null pointer becomes an empty field, so enablePort(nullptr, …) sends "enable,\n".
std::string field(const char* text) { return text != nullptr ? text : ""; }

// Closes a descriptor on every early exit of client_conn.
struct FdGuard {
  // Set to -1 to hand the descriptor out without closing it.
  int fd;
  ~FdGuard() {
    if (fd >= 0) {
      close(fd);
    }
  }
};

// The client's own socket lives in a folder only this account can enter, created fresh and
// removed once connected: a fixed name in /tmp could be raced by another local user.
struct PrivateFolder {
  std::string path;
  std::string socket;
  // Each member stays empty until its step succeeds, so only what was made is undone; the socket
  // file is unlinked before rmdir, which fails on a folder that still holds it.
  ~PrivateFolder() {
    if (!socket.empty()) {
      unlink(socket.c_str());
    }
    if (!path.empty()) {
      rmdir(path.c_str());
    }
  }
};

// Returns false when the path and its terminating null would not fit sun_path; the family is set
// in either case.
bool fillAddress(sockaddr_un& addr, const std::string& path) {
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    return false;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

socklen_t lengthOf(const std::string& path) {
  // The length counts the path's bytes but not its null, as bind and connect take it for a
  // path-named socket.
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
}

}  // namespace

// The default port name stays empty, and that empty name is what the overloads without a name
// send.
IpPrefsMod::IpPrefsMod() { m_connection = client_conn(serverPath()); }

IpPrefsMod::IpPrefsMod(const char* defaultPortName) : m_defaultPortName(field(defaultPortName)) {
  m_connection = client_conn(serverPath());
}

IpPrefsMod::~IpPrefsMod() {
  if (m_connection >= 0) {
    close(m_connection);
  }
}

std::string IpPrefsMod::serverPath() { return platform::platformPath("/tmp/ipprefs.socket"); }

int IpPrefsMod::client_conn(const std::string& server) {
  // SOCK_CLOEXEC keeps the connection out of programs this process starts; the guard closes it on
  // every throw below.
  FdGuard sock{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (sock.fd < 0) {
    throw IpPrefsModException("socket() failed: " + errorText());
  }
  if (!boundWaits(sock.fd)) {
    throw IpPrefsModException("setsockopt() failed: " + errorText());
  }
  PrivateFolder folder;
  // mkdtemp replaces the six X's with a unique name and creates the folder with mode 0700.
  std::string pattern = platform::platformPath("/tmp/ippclient.XXXXXX");
  // mkdtemp writes into its argument, so the pattern is copied into a writable, null-terminated
  // buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    throw IpPrefsModException("mkdtemp() failed for " + pattern + ": " + errorText());
  }
  // Recorded only after mkdtemp succeeded, so the guard never removes a folder it did not create.
  folder.path = name.data();
  const std::string clientPath = folder.path + "/client";
  sockaddr_un local{};
  if (!fillAddress(local, clientPath) ||
      bind(sock.fd, reinterpret_cast<sockaddr*>(&local), lengthOf(clientPath)) != 0) {
    throw IpPrefsModException("bind() failed: " + errorText());
  }
  // Recorded only once bind has created the socket file; from here the guard unlinks it on every
  // exit, the successful return included, when the connection no longer needs the name.
  folder.socket = clientPath;
  if (chmod(clientPath.c_str(), S_IRWXU) != 0) {
    throw IpPrefsModException("chmod() failed for " + clientPath + ": " + errorText());
  }
  sockaddr_un remote{};
  // A server path too long for sun_path sets ENAMETOOLONG, and the length test below then skips
  // connect and reports that errno.
  if (!fillAddress(remote, server)) {
    errno = ENAMETOOLONG;
  }
  if (remote.sun_family != AF_UNIX || server.size() >= sizeof remote.sun_path ||
      connect(sock.fd, reinterpret_cast<sockaddr*>(&remote), lengthOf(server)) != 0) {
    throw IpPrefsModException("connect() failed for fd " + std::to_string(sock.fd) + " to " +
                              server + ": " + waitErrorText());
  }
  // Clearing the guard's descriptor leaves the connected socket open for the constructor to keep
  // in m_connection.
  const int connected = sock.fd;
  sock.fd = -1;
  return connected;
}

bool IpPrefsMod::send_request(const std::string& request, bool noWait) {
  // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE; MSG_DONTWAIT makes
  // a full buffer fail at once rather than wait up to kServiceWait.
  const int flags = MSG_NOSIGNAL | (noWait ? MSG_DONTWAIT : 0);
  // The frame's length is 4 bytes in this host's byte order: "enable,a\n" goes out as 9, then its
  // nine bytes.
  const std::int32_t length = static_cast<std::int32_t>(request.size());
  if (send(m_connection, &length, sizeof length, flags) != static_cast<ssize_t>(sizeof length)) {
    // With noWait, errno is shown as it stands, since EAGAIN there means a full buffer, not a
    // time-out.
    throw IpPrefsModException("send() of length failed to server: " +
                              (noWait ? errorText() : waitErrorText()));
  }
  if (send(m_connection, request.data(), request.size(), flags) !=
      static_cast<ssize_t>(request.size())) {
    throw IpPrefsModException("send() failed to server: " +
                              (noWait ? errorText() : waitErrorText()));
  }
  if (noWait) {
    return true;
  }
  // A single read takes the answer, at most 500 bytes with no null added, so every use below is
  // bounded by n.
  char answer[500];
  const ssize_t n = read(m_connection, answer, sizeof answer);
  if (n < 0) {
    throw IpPrefsModException("read() failed from server: " + waitErrorText());
  }
  // A closed connection answers nothing: that is no success.
  if (n == 0) {
    throw IpPrefsModException("read() failed from server: connection closed");
  }
  // Success is an answer of at most seven bytes matching, ignoring case, that many leading bytes
  // of "success": "Success" and "succ" pass, an eight-byte "success\n" does not.
  if (static_cast<size_t>(n) <= 7 && strncasecmp(answer, "success", n) == 0) {
    return true;
  }
  // Any other answer becomes the exception's text, from after its first colon when it has one:
  // "error: busy" gives " busy".
  const std::string text(answer, n);
  const auto colon = text.find(':');
  throw IpPrefsModException(colon == std::string::npos ? text : text.substr(colon + 1));
}

bool IpPrefsMod::enablePort(const char* name, bool noWait) {
  // One comma-separated line ending in a newline per request; enablePort("web", false) sends
  // "enable,web\n" and waits for the answer.
  return send_request("enable," + field(name) + "\n", noWait);
}
bool IpPrefsMod::enablePort(bool noWait) { return enablePort(m_defaultPortName.c_str(), noWait); }
bool IpPrefsMod::disablePort(const char* name, bool noWait) {
  return send_request("disable," + field(name) + "\n", noWait);
}
bool IpPrefsMod::disablePort(bool noWait) { return disablePort(m_defaultPortName.c_str(), noWait); }
bool IpPrefsMod::changePort(const char* name, const char* port, bool noWait) {
  return send_request("change," + field(name) + "," + field(port) + "\n", noWait);
}
bool IpPrefsMod::changePort(const char* port, bool noWait) {
  return changePort(m_defaultPortName.c_str(), port, noWait);
}
bool IpPrefsMod::changePort(const char* name, int port, bool noWait) {
  // The number goes out as decimal text: 8080 becomes "change,name,8080\n".
  return changePort(name, std::to_string(port).c_str(), noWait);
}
bool IpPrefsMod::changePort(int port, bool noWait) {
  return changePort(m_defaultPortName.c_str(), port, noWait);
}
// A delete always waits for the service's answer.
bool IpPrefsMod::deletePort(const char* name) {
  return send_request("delete," + field(name) + "\n", false);
}
bool IpPrefsMod::deletePort() { return deletePort(m_defaultPortName.c_str()); }
bool IpPrefsMod::addPort(const char* name, const char* port, const char* third, bool flag1,
                         bool flag2, const char* f6, const char* f7, const char* f8,
                         const char* f9) {
  // Nine fields in parameter order with the flags spelled true or false; null strings become empty
  // fields, so there are always eight commas.
  return send_request("add," + field(name) + "," + field(port) + "," + field(third) + "," +
                          (flag1 ? "true" : "false") + "," + (flag2 ? "true" : "false") + "," +
                          field(f6) + "," + field(f7) + "," + field(f8) + "," + field(f9) + "\n",
                      false);
}

}  // namespace ipprefs_mod
