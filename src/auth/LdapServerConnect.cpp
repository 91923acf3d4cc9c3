// See LdapServerConnect.h. A name is looked up with glibc's asynchronous lookup (getaddrinfo_a),
// whose end the calling thread waits for with its clock; a numeric address needs no lookup. The
// connect is made non-blocking and waited for with poll, as libldap does it, and the socket is
// made blocking once connected: libldap leaves a socket it connected asynchronously non-blocking
// until a wait of its own happens to poll it, so that whether a read of a connection waits its
// receive time-out, or libldap's own clock of the call ends it, would depend on whether the
// server's data had come before the first read. Here every connection blocks from the start.
#include "auth/LdapServerConnect.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>

namespace auth {
namespace {

using Clock = std::chrono::steady_clock;
using Addresses = std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)>;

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

// One asynchronous lookup, shared by the thread that waits for it and glibc's notice of its end:
// whichever lets go of it last frees it, so that a lookup the check gave up on may still end.
struct Lookup {
  Lookup(const std::string& name, int port) : host(name), service(std::to_string(port)) {
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    request.ar_name = host.c_str();
    request.ar_service = service.c_str();
    request.ar_request = &hints;
  }
  ~Lookup() {
    if (request.ar_result != nullptr) {
      ::freeaddrinfo(request.ar_result);
    }
  }
  Lookup(const Lookup&) = delete;
  Lookup& operator=(const Lookup&) = delete;

  // Constant after construction.
  const std::string host;
  const std::string service;
  addrinfo hints{};
  gaicb request{};  // glibc's until `done`, then the waiting thread's

  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;  // guarded by mutex
};

// glibc's notice that a lookup ended, on a thread of its own; its value holds a share of it.
void lookupEnded(sigval value) {
  const std::unique_ptr<std::shared_ptr<Lookup>> share(
      static_cast<std::shared_ptr<Lookup>*>(value.sival_ptr));
  Lookup& lookup = **share;
  {
    std::scoped_lock lock(lookup.mutex);
    lookup.done = true;
  }
  lookup.ended.notify_all();
}

// The addresses of `host`, looked up until `end` at the latest; null with the reason in `failure`.
Addresses lookUp(const std::string& host, int port, std::optional<Clock::time_point> end,
                 std::string& failure) {
  const std::string service = std::to_string(port);
  addrinfo numeric{};
  numeric.ai_family = AF_UNSPEC;
  numeric.ai_socktype = SOCK_STREAM;
  numeric.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &numeric, &found);
  if (rc != EAI_NONAME) {
    failure = rc == 0 ? "" : ::gai_strerror(rc);
    return Addresses(rc == 0 ? found : nullptr, ::freeaddrinfo);
  }
  const auto lookup = std::make_shared<Lookup>(host, port);
  gaicb* requests[] = {&lookup->request};
  sigevent notice{};
  notice.sigev_notify = SIGEV_THREAD;
  notice.sigev_notify_function = lookupEnded;
  notice.sigev_value.sival_ptr = std::make_unique<std::shared_ptr<Lookup>>(lookup).release();
  rc = ::getaddrinfo_a(GAI_NOWAIT, requests, 1, &notice);
  if (rc != 0) {
    // Not under way: no notice comes, the share is ours again.
    const std::unique_ptr<std::shared_ptr<Lookup>> share(
        static_cast<std::shared_ptr<Lookup>*>(notice.sigev_value.sival_ptr));
    failure = ::gai_strerror(rc);
    return Addresses(nullptr, ::freeaddrinfo);
  }
  std::unique_lock lock(lookup->mutex);
  const auto isDone = [&lookup] { return lookup->done; };
  if (end) {
    lookup->ended.wait_until(lock, *end, isDone);
  } else {
    lookup->ended.wait(lock, isDone);
  }
  if (!lookup->done) {
    failure = "name lookup of " + host + " not answered within the time-out";
    return Addresses(nullptr, ::freeaddrinfo);
  }
  rc = ::gai_error(&lookup->request);
  if (rc != 0) {
    failure = ::gai_strerror(rc);
    return Addresses(nullptr, ::freeaddrinfo);
  }
  Addresses addresses(lookup->request.ar_result, ::freeaddrinfo);
  lookup->request.ar_result = nullptr;
  return addresses;
}

// A socket connected to `address`, the connect waited for until `end` at the latest; -1 with the
// reason in `failure`. Keep-alive and no delay, as libldap sets them on its own connections.
int connectTo(const addrinfo& address, std::optional<Clock::time_point> end, std::string& failure) {
  const int fd = ::socket(address.ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    failure = errorText(errno);
    return -1;
  }
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  int error = 0;
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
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

int connectLdapServer(const std::string& host, int port, int seconds,
                      std::optional<std::chrono::steady_clock::time_point> until,
                      std::string& failure) {
  const Addresses addresses = lookUp(host, port, endOfWait(seconds, until), failure);
  for (const addrinfo* address = addresses.get(); address != nullptr; address = address->ai_next) {
    const int fd = connectTo(*address, endOfWait(seconds, until), failure);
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
