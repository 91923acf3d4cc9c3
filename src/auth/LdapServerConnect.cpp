// See LdapServerConnect.h. A name is looked up by the machine's own resolver, `getent ahosts`, run
// as a child process of the lookup's own and read on the calling thread with its clock: the
// resolver's settings hold as for any program on the machine (options of resolv.conf, the next
// name server asked at once when one refuses, one family's addresses used when the other's
// question goes unanswered, gai.conf's order), nothing is shared with any other lookup, so that a
// lookup given up on holds up no later one, and killing the child when the wait ends cancels the
// lookup at once (a name server that never answers costs a check its step, and no thread or
// descriptor after it). A numeric address needs no lookup.
// The connect is made non-blocking and waited for with poll, as libldap does it, and the socket is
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
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/FileDescriptor.h"

namespace auth {
namespace {

using Clock = std::chrono::steady_clock;

using Address = LdapServerAddress;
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

// A name fit to be given to the resolver: not empty, and without control characters (a line
// break would end the resolver's answer early, and the name is traced with the failure).
bool isHostName(const std::string& name, std::string& failure) {
  const bool control = std::any_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
  if (name.empty() || control) {
    failure = name.empty() ? "name lookup of an empty name"
                           : "name lookup of a name with control characters";
    return false;
  }
  return true;
}

// The STREAM lines of getent's answer ("ADDRESS  STREAM|DGRAM|RAW [canonical name]", one per
// address and socket type, in getaddrinfo's order) as addresses with `port`; a line cut off at the
// end of `answer` is left out.
Addresses streamAddresses(const std::string& answer, int port) {
  Addresses addresses;
  std::istringstream lines(answer);
  for (std::string line; std::getline(lines, line) && !lines.eof();) {
    std::istringstream words(line);
    std::string text;
    std::string type;
    if (!(words >> text >> type) || type != "STREAM") {
      continue;
    }
    std::string failure;
    for (const Address& address : numericAddresses(text, port, failure)) {
      addresses.push_back(address);
    }
  }
  return addresses;
}

// Waits for `child` to end, through signals; its wait status, or -1 when it cannot be had.
int reap(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  return status;
}

// One lookup of a name by the machine's own resolver, as `getent ahosts` asks it: the settings of
// /etc/nsswitch.conf, /etc/hosts, /etc/resolv.conf and /etc/gai.conf hold as for every other
// program, whatever a resolver library of our own would make of them. The resolver runs in a
// child process of the lookup's own, which the wait for it ends at once by killing it: no thread,
// queue or descriptor is shared with another lookup or outlives this one.
class ResolverChild {
 public:
  explicit ResolverChild(const std::string& name) : m_name(name) {
    int ends[2];
    // Close-on-exec: a child another thread starts meanwhile must not hold the write end open.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      m_spawnError = errno;
      return;
    }
    m_answer = FileDescriptor(ends[0]);
    const FileDescriptor out(ends[1]);
    // The read end only: the resolver writes its answer on a blocking pipe, as on any output.
    const int flags = ::fcntl(ends[0], F_GETFL);
    if (flags == -1 || ::fcntl(ends[0], F_SETFL, flags | O_NONBLOCK) == -1) {
      m_spawnError = errno;
      return;
    }
    m_spawnError = spawn(out.get());
  }
  // Kills a resolver still asking and waits for it: SIGKILL ends it whatever it waits on.
  ~ResolverChild() {
    if (m_child > 0) {
      ::kill(m_child, SIGKILL);
      reap(m_child);
    }
  }
  ResolverChild(const ResolverChild&) = delete;
  ResolverChild& operator=(const ResolverChild&) = delete;

  // The addresses of the name, in the order to try them, the lookup waited for until `end` at the
  // latest (without one, until the resolver gives its answer by its own bounds); empty with the
  // reason in `failure`.
  Addresses addresses(int port, std::optional<Clock::time_point> end, std::string& failure) {
    if (m_spawnError != 0) {
      failure = "name lookup of " + m_name + ": " + errorText(m_spawnError);
      return {};
    }
    std::string answer;
    if (!readAnswer(end, answer, failure)) {
      return {};
    }
    const int status = reap(m_child);
    m_child = -1;
    if (status == -1) {
      failure = "name lookup of " + m_name + ": " + errorText(errno);
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 2) {
      // getent's word for every failure of getaddrinfo: no such name, or no name server answered
      // within the resolver's own bounds.
      failure = "name lookup of " + m_name + ": not found";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      failure = "name lookup of " + m_name + ": the resolver ended with " +
                (WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                                   : "signal " + std::to_string(WTERMSIG(status)));
    } else if (Addresses found = streamAddresses(answer, port); !found.empty()) {
      return found;
    } else {
      failure = "name lookup of " + m_name + ": no address";
    }
    return {};
  }

 private:
  // The machine's own program, by its path: no search of PATH, no shell. "--" ends the options,
  // so that a name a reference gives that begins with "-" is still a name.
  static constexpr const char* kGetent = "/usr/bin/getent";

  // Starts the resolver with its standard output on `out`; 0, or the error.
  int spawn(int out) {
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The daemon blocks every signal and ignores some: none of that may reach the resolver.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string name = m_name;
    char ahosts[] = "ahosts";
    char options[] = "--";
    std::string program = kGetent;
    char* argv[] = {program.data(), ahosts, options, name.data(), nullptr};
    const int spawned = ::posix_spawn(&m_child, kGetent, &actions, &attributes, argv, environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      m_child = -1;
    }
    return spawned;
  }

  // Reads the resolver's answer until it closes its output (it ends), not past `end`; false (the
  // reason in `failure`) when `end` came first or the wait failed. An answer longer than any name
  // has is cut: the resolver is read to its end all the same.
  bool readAnswer(std::optional<Clock::time_point> end, std::string& answer, std::string& failure) {
    constexpr std::size_t kLongestAnswer = 64 * 1024;
    char chunk[4096];
    for (;;) {
      const ssize_t got = ::read(m_answer.get(), chunk, sizeof chunk);
      if (got > 0) {
        answer.append(chunk, std::min(static_cast<std::size_t>(got),
                                      kLongestAnswer - std::min(kLongestAnswer, answer.size())));
        continue;
      }
      if (got == 0) {
        return true;
      }
      if (errno == EINTR) {
        continue;
      }
      if (errno != EAGAIN) {
        failure = errorText(errno);
        return false;
      }
      pollfd waited{m_answer.get(), POLLIN, 0};
      const int left = millisecondsUntil(end);
      const int ready = left == 0 ? 0 : ::poll(&waited, 1, left);
      if (ready == 0) {
        failure = "name lookup of " + m_name + " not answered within the time-out";
        return false;
      }
      if (ready < 0 && errno != EINTR) {
        failure = errorText(errno);
        return false;
      }
    }
  }

  // Constant after construction.
  const std::string m_name;

  FileDescriptor m_answer{-1};  // the read end of the resolver's output
  pid_t m_child = -1;           // -1 once reaped, or when none was started
  int m_spawnError = 0;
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
  if (!isHostName(bare, failure)) {
    return {};
  }
  return ResolverChild(bare).addresses(port, end, failure);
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

std::vector<LdapServerAddress> lookUpLdapServer(const std::string& host, int port, int seconds,
                                                std::optional<Clock::time_point> until,
                                                std::string& failure) {
  return lookUp(host, port, endOfWait(seconds, until), failure);
}

int connectLdapServer(const std::string& host, int port, int seconds,
                      std::optional<std::chrono::steady_clock::time_point> until,
                      std::string& failure) {
  return connectLdapServerAt(lookUpLdapServer(host, port, seconds, until, failure), port, seconds,
                             until, failure);
}

namespace {

// `address` at `port`.
Address atPort(Address address, int port) {
  const auto network = htons(static_cast<uint16_t>(port));
  if (address.storage.ss_family == AF_INET6) {
    reinterpret_cast<sockaddr_in6*>(&address.storage)->sin6_port = network;
  } else {
    reinterpret_cast<sockaddr_in*>(&address.storage)->sin_port = network;
  }
  return address;
}

}  // namespace

int connectLdapServerAt(const std::vector<LdapServerAddress>& addresses, int port, int seconds,
                        std::optional<std::chrono::steady_clock::time_point> until,
                        std::string& failure) {
  for (const Address& address : addresses) {
    const int fd = connectTo(atPort(address, port), endOfWait(seconds, until), failure);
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

int LdapServerAddresses::connect(const std::string& host, int port, int seconds,
                                 std::optional<std::chrono::steady_clock::time_point> until,
                                 std::string& failure) {
  auto found = m_found.find(host);
  if (found == m_found.end()) {
    Addresses addresses = lookUpLdapServer(host, port, seconds, until, failure);
    if (addresses.empty()) {
      return -1;
    }
    found = m_found.emplace(host, std::move(addresses)).first;
  }
  return connectLdapServerAt(found->second, port, seconds, until, failure);
}

}  // namespace auth
