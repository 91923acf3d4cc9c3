// See LdapServerConnect.h. A name is looked up with a resolver channel of the lookup's own
// (c-ares), driven on the calling thread with its clock: no thread or queue is shared with any
// other lookup, so that a lookup given up on holds up no later one, and destroying the channel when
// the wait ends cancels the lookup and closes its sockets at once (a name server that never answers
// costs a check its step, and no thread or descriptor after it). A numeric address needs no lookup.
// The connect is made non-blocking and waited for with poll, as libldap does it, and the socket is
// made blocking once connected: libldap leaves a socket it connected asynchronously non-blocking
// until a wait of its own happens to poll it, so that whether a read of a connection waits its
// receive time-out, or libldap's own clock of the call ends it, would depend on whether the
// server's data had come before the first read. Here every connection blocks from the start.
#include "auth/LdapServerConnect.h"

#include <ares.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

namespace auth {
namespace {

using Clock = std::chrono::steady_clock;

// One address of a server, with its port.
struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;
};
using Addresses = std::vector<Address>;

// When a wait that begins now ends: `seconds` later, and never past `until`; none without either.
std::optional<Clock::time_point> endOfWait(int seconds, std::optional<Clock::time_point> until) {
  std::optional<Clock::time_point> end = until;
  if (seconds > 0) {
    const auto own = Clock::now() + std::chrono::seconds(seconds);
    end = end ? std::min(*end, own) : own;
  }
  return end;
}

// Milliseconds left until `end`, for poll: -1 (no end) without one.
int millisecondsUntil(std::optional<Clock::time_point> end) {
  if (!end) {
    return -1;
  }
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*end - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

std::string errorText(int error) { return std::system_category().message(error); }

// Appends an IPv4 or IPv6 address (any other family is left out) with `port` set.
void add(Addresses& addresses, const sockaddr* address, socklen_t length, int port) {
  Address one;
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    std::memcpy(&one.storage, address, sizeof(sockaddr_in));
    reinterpret_cast<sockaddr_in*>(&one.storage)->sin_port = htons(static_cast<uint16_t>(port));
    one.length = sizeof(sockaddr_in);
  } else if (address->sa_family == AF_INET6 &&
             length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    std::memcpy(&one.storage, address, sizeof(sockaddr_in6));
    reinterpret_cast<sockaddr_in6*>(&one.storage)->sin6_port = htons(static_cast<uint16_t>(port));
    one.length = sizeof(sockaddr_in6);
  } else {
    return;
  }
  addresses.push_back(one);
}

// The address `host` writes when it is a numeric one; empty otherwise, and with the reason in
// `failure` when it cannot be taken as either.
Addresses numericAddresses(const std::string& host, int port, std::string& failure) {
  addrinfo numeric{};
  numeric.ai_family = AF_UNSPEC;
  numeric.ai_socktype = SOCK_STREAM;
  numeric.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &numeric, &found);
  Addresses addresses;
  if (rc != 0) {
    failure = rc == EAI_NONAME ? "" : ::gai_strerror(rc);
    return addresses;
  }
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    add(addresses, address->ai_addr, address->ai_addrlen, port);
  }
  ::freeaddrinfo(found);
  return addresses;
}

// One lookup of a name on a channel of its own (hosts file, then the name servers, as the
// machine's settings order them), driven on the calling thread.
class NameLookup {
 public:
  NameLookup(const std::string& host, int port) : m_host(host), m_port(port) {
    static std::once_flag library;
    std::call_once(library, [] { ::ares_library_init(ARES_LIB_INIT_ALL); });
    m_initStatus = ::ares_init(&m_channel);
    if (m_initStatus != ARES_SUCCESS) {
      m_channel = nullptr;
    }
  }
  // Cancels a lookup still under way (its end is noted here, with ARES_EDESTRUCTION) and closes
  // the channel's sockets.
  ~NameLookup() {
    if (m_channel != nullptr) {
      ::ares_destroy(m_channel);
    }
  }
  NameLookup(const NameLookup&) = delete;
  NameLookup& operator=(const NameLookup&) = delete;

  // The addresses of the name, in the order to try them, the lookup waited for until `end` at the
  // latest; empty with the reason in `failure`.
  Addresses addresses(std::optional<Clock::time_point> end, std::string& failure) {
    if (m_channel == nullptr) {
      failure = ::ares_strerror(m_initStatus);
      return {};
    }
    ares_addrinfo_hints hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    ::ares_getaddrinfo(m_channel, m_host.c_str(), nullptr, &hints, &NameLookup::ended, this);
    while (!m_done) {
      if (!waitOnce(end, failure)) {
        return {};
      }
    }
    if (m_status != ARES_SUCCESS) {
      failure = ::ares_strerror(m_status);
      return {};
    }
    return std::move(m_addresses);
  }

 private:
  static void ended(void* self, int status, int /*timeouts*/, ares_addrinfo* result) {
    NameLookup& lookup = *static_cast<NameLookup*>(self);
    lookup.m_done = true;
    lookup.m_status = status;
    if (result == nullptr) {
      return;
    }
    for (const ares_addrinfo_node* node = result->nodes; node != nullptr; node = node->ai_next) {
      add(lookup.m_addresses, node->ai_addr, node->ai_addrlen, lookup.m_port);
    }
    ::ares_freeaddrinfo(result);
  }

  // Milliseconds until the channel's next time-out of its own (a name server's answer it gives
  // up, to ask the next), -1 when none is pending.
  int resolverWait() {
    timeval next{};
    if (::ares_timeout(m_channel, nullptr, &next) == nullptr) {
      return -1;
    }
    return static_cast<int>(next.tv_sec * 1000 + (next.tv_usec + 999) / 1000);
  }

  // Waits for the channel's sockets or its next time-out, not past `end`, and lets the channel
  // go on; false (the reason in `failure`) when `end` came first or the wait failed.
  bool waitOnce(std::optional<Clock::time_point> end, std::string& failure) {
    std::vector<pollfd> watched;
    ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
    const int bits = ::ares_getsock(m_channel, sockets, ARES_GETSOCK_MAXNUM);
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      const short events = static_cast<short>((ARES_GETSOCK_READABLE(bits, i) ? POLLIN : 0) |
                                              (ARES_GETSOCK_WRITABLE(bits, i) ? POLLOUT : 0));
      if (events != 0) {
        watched.push_back({sockets[i], events, 0});
      }
    }
    const int left = millisecondsUntil(end);
    const int own = resolverWait();
    if (left == 0 || (watched.empty() && own < 0 && left < 0)) {
      failure = "name lookup of " + m_host + " not answered within the time-out";
      return false;
    }
    const int wait = left < 0 ? own : own < 0 ? left : std::min(left, own);
    const int ready = ::poll(watched.data(), watched.size(), wait);
    if (ready < 0) {
      if (errno == EINTR) {
        return true;
      }
      failure = errorText(errno);
      return false;
    }
    if (ready == 0) {
      ::ares_process_fd(m_channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
      return true;
    }
    for (const pollfd& socket : watched) {
      const bool broken = (socket.revents & (POLLERR | POLLHUP)) != 0;
      const bool readable = broken || (socket.revents & POLLIN) != 0;
      const bool writable = broken || (socket.revents & POLLOUT) != 0;
      if (readable || writable) {
        ::ares_process_fd(m_channel, readable ? socket.fd : ARES_SOCKET_BAD,
                          writable ? socket.fd : ARES_SOCKET_BAD);
      }
    }
    return true;
  }

  // Constant after construction.
  const std::string m_host;
  const int m_port;

  ares_channel m_channel = nullptr;
  int m_initStatus = ARES_SUCCESS;
  // Set by `ended`, on this thread (within ares_getaddrinfo, ares_process_fd or ares_destroy).
  bool m_done = false;
  int m_status = ARES_SUCCESS;
  Addresses m_addresses;
};

// The addresses of `host`, in the order to try them, looked up until `end` at the latest; empty
// with the reason in `failure`.
Addresses lookUp(const std::string& host, int port, std::optional<Clock::time_point> end,
                 std::string& failure) {
  const std::string bare = bareHost(host);
  Addresses numeric = numericAddresses(bare, port, failure);
  if (!numeric.empty() || !failure.empty()) {
    return numeric;
  }
  return NameLookup(bare, port).addresses(end, failure);
}

// A socket connected to `address`, the connect waited for until `end` at the latest; -1 with the
// reason in `failure`. Keep-alive and no delay, as libldap sets them on its own connections.
int connectTo(const Address& address, std::optional<Clock::time_point> end, std::string& failure) {
  const int fd = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    failure = errorText(errno);
    return -1;
  }
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  int error = 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
    error = errno;
  }
  if (error == EINPROGRESS) {
    pollfd connection{fd, POLLOUT, 0};
    int ready = -1;
    do {
      ready = ::poll(&connection, 1, millisecondsUntil(end));
    } while (ready == -1 && errno == EINTR);
    socklen_t length = sizeof error;
    if (ready == 1) {
      error = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 ? error : errno;
    } else {
      error = ready == 0 ? ETIMEDOUT : errno;
    }
  }
  if (error != 0) {
    failure = errorText(error);
    ::close(fd);
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
    failure = errorText(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string bareHost(const std::string& host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

std::string urlHost(const std::string& host) {
  const std::string bare = bareHost(host);
  return bare.find(':') != std::string::npos ? "[" + bare + "]" : bare;
}

int connectLdapServer(const std::string& host, int port, int seconds,
                      std::optional<std::chrono::steady_clock::time_point> until,
                      std::string& failure) {
  const Addresses addresses = lookUp(host, port, endOfWait(seconds, until), failure);
  for (const Address& address : addresses) {
    const int fd = connectTo(address, endOfWait(seconds, until), failure);
    if (fd < 0) {
      continue;
    }
    const timeval receive{seconds, 0};
    if (seconds > 0 && ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive) != 0) {
      failure = errorText(errno);
      ::close(fd);
      continue;
    }
    return fd;
  }
  return -1;
}

}  // namespace auth
