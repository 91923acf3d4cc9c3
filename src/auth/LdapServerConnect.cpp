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
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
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

// `address` (IPv4 or IPv6) at `port`.
Address atPort(Address address, int port) {
  const auto network = htons(static_cast<uint16_t>(port));
  if (address.storage.ss_family == AF_INET6) {
    reinterpret_cast<sockaddr_in6*>(&address.storage)->sin6_port = network;
  } else {
    reinterpret_cast<sockaddr_in*>(&address.storage)->sin_port = network;
  }
  return address;
}

// Appends an IPv4 or IPv6 address (any other family is left out) with `port` set.
void add(Addresses& addresses, const sockaddr* address, socklen_t length, int port) {
  Address one;
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    one.length = sizeof(sockaddr_in);
  } else if (address->sa_family == AF_INET6 &&
             length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    one.length = sizeof(sockaddr_in6);
  } else {
    return;
  }
  std::memcpy(&one.storage, address, one.length);
  addresses.push_back(atPort(one, port));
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

// What the resolver child needs between its start and its exec, and what it writes there (it
// shares the caller's memory until its exec): that it runs, and the error of a start that failed.
struct ResolverStart {
  const char* path;
  char* const* argv;
  int out;  // the write end of the answer's pipe, its standard output
  int error = 0;
  bool running = false;  // set first, through std::atomic_ref: read by ResolverStartWatch
};

// The resolver child between its start and its exec. It runs in the caller's memory on a stack of
// its own while the thread that started it waits (CLONE_VM, CLONE_VFORK), every signal blocked:
// it calls nothing but system calls and writes nothing but `error`. It leads a process group of
// its own from its first call, which whatever it starts joins and which is killed with it. Its
// signal state is none of the caller's: every signal back to its default action, then none blocked
// (the daemon blocks every signal on its threads and ignores some, a caller may ignore SIGCHLD or
// SIGPIPE); its only descriptors are its standard ones, the answer's pipe as its output and
// /dev/null for the other two (a listening socket or a file the caller holds without close-on-exec
// stays the caller's).
// A signal sent to the caller's group while the child was still in it (a shell's job stopped, a
// caller signalling its own group) is the caller's, and may be one the caller ignores: left
// pending, a stop signal would stop the child before its exec, with the starting thread held in
// clone for good, and SIGUSR1 would kill it. So the group is left first, so that no more come, and
// each action is set to ignore before its default, which discards what is pending. SIGSTOP alone
// cannot be discarded: one sent to the group while the child was still in it stops it in its own
// group, where the group's SIGCONT never reaches it; ResolverStartWatch continues it.
int startResolver(void* argument) {
  auto* start = static_cast<ResolverStart*>(argument);
  std::atomic_ref<bool>(start->running).store(true, std::memory_order_release);
  if (::setpgid(0, 0) != 0) {
    start->error = errno;
    ::_exit(127);
  }
  struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    std::uint64_t mask;
  };
  constexpr int kSignals = 64;
  for (int signal = 1; signal <= kSignals; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) {
      for (const auto action : {SIG_IGN, SIG_DFL}) {
        const KernelSigaction set{action, 0, nullptr, 0};
        ::syscall(SYS_rt_sigaction, signal, &set, nullptr, sizeof set.mask);
      }
    }
  }
  // The output first: /dev/null, opened next, cannot take its place then (a caller may have closed
  // its own standard descriptors, the pipe having taken one).
  const bool output = (start->out == STDOUT_FILENO ? ::fcntl(STDOUT_FILENO, F_SETFD, 0)
                                                   : ::dup2(start->out, STDOUT_FILENO)) >= 0;
  const int null = output ? ::open("/dev/null", O_RDWR) : -1;
  const std::uint64_t none = 0;
  const bool ready = null >= 0 && ::dup2(null, STDIN_FILENO) >= 0 &&
                     ::dup2(null, STDERR_FILENO) >= 0 && ::close_range(3, ~0U, 0) == 0 &&
                     ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none) == 0;
  if (ready) {
    ::execve(start->path, start->argv, environ);
  }
  start->error = errno;
  ::_exit(127);
}

// Continues the resolver child, every kResume, while the thread that started it waits in clone for
// its exec: a SIGSTOP sent to the caller's group while the child was still in it stops the child
// once it has left the group, and the group's SIGCONT, which continues the caller, no longer
// reaches it. The watch runs in the caller's process, so that a stop of the caller's group stops it
// too: it continues the child once the caller is continued, as the group's SIGCONT would have. A
// SIGCONT is harmless to a child that is not stopped: it is blocked until the exec and discarded by
// the reset of its action, or ignored by its default. The child is signalled only through the pidfd
// the kernel writes into `pidfd` before the child runs, and only once the child says it runs: a
// clone that fails after writing it closes that descriptor again, and its number may then name a
// file of another thread's.
class ResolverStartWatch {
 public:
  // Starts the watch of `start`, whose pidfd the clone writes into `pidfd`; throws
  // std::system_error when no thread can be started.
  ResolverStartWatch(ResolverStart& start, int& pidfd)
      : m_running(start.running), m_pidfd(pidfd), m_watch([this] { watch(); }) {}
  // Ends the watch once the clone has returned, before the pidfd is closed.
  ~ResolverStartWatch() {
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_returned = true;
    }
    m_ended.notify_one();
    m_watch.join();
  }
  ResolverStartWatch(const ResolverStartWatch&) = delete;
  ResolverStartWatch& operator=(const ResolverStartWatch&) = delete;

 private:
  // A start takes well under a millisecond; a stopped child is continued this long after.
  static constexpr std::chrono::milliseconds kResume{10};

  void watch() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_ended.wait_for(lock, kResume, [this] { return m_returned; })) {
      if (std::atomic_ref<bool>(m_running).load(std::memory_order_acquire)) {
        const int pidfd = std::atomic_ref<int>(m_pidfd).load(std::memory_order_relaxed);
        ::syscall(SYS_pidfd_send_signal, pidfd, SIGCONT, nullptr, 0);
      }
    }
  }

  // Written by the child and by the kernel while the watch runs, read only here.
  bool& m_running;
  int& m_pidfd;

  std::mutex m_mutex;
  std::condition_variable m_ended;
  bool m_returned = false;  // guarded by m_mutex: the clone has returned
  std::thread m_watch;      // last: it starts once the members above are
};

// One lookup of a name by the machine's own resolver, as `getent ahosts` asks it: the settings of
// /etc/nsswitch.conf, /etc/hosts, /etc/resolv.conf and /etc/gai.conf hold as for every other
// program, whatever a resolver library of our own would make of them. The resolver runs in a
// child process of the lookup's own, which the wait for it ends at once by killing it: no thread,
// queue or descriptor is shared with another lookup or outlives this one.
// The library lives in its caller's process, whatever the caller does with SIGCHLD. The resolver
// is an ordinary child (exec gives every program SIGCHLD as its exit signal), which the kernel
// reaps itself when the caller ignores SIGCHLD or sets SA_NOCLDWAIT, and which a handler of the
// caller's may reap with waitpid(-1, ...). So the lookup knows the child through the pidfd its
// start gives, which names that process and no other however long after its end: it waits for the
// end there, and signals the child and its process group only through it. When the child's status
// is taken from it, its answer, read to its end, is what the lookup answers.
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
  // Kills a resolver still asking, and all its group, and waits for it: SIGKILL ends it whatever
  // it waits on.
  ~ResolverChild() { finish(); }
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
    const std::optional<siginfo_t> ended = finish();
    Addresses found = streamAddresses(answer, port);
    if (!ended) {
      // Reaped by the kernel or the caller: getent writes addresses only when it finds some, and
      // nothing when it finds none (its status 2).
      if (found.empty()) {
        failure = "name lookup of " + m_name + ": not found";
      }
      return found;
    }
    if (ended->si_code == CLD_EXITED && ended->si_status == 2) {
      // getent's word for every failure of getaddrinfo: no such name, or no name server answered
      // within the resolver's own bounds.
      failure = "name lookup of " + m_name + ": not found";
    } else if (ended->si_code != CLD_EXITED || ended->si_status != 0) {
      failure = "name lookup of " + m_name + ": the resolver ended with " +
                (ended->si_code == CLD_EXITED ? "status " : "signal ") +
                std::to_string(ended->si_status);
    } else if (!found.empty()) {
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
  // The child's stack until its exec: what execve and a few system calls take, with room to spare.
  static constexpr std::size_t kStartStack = 64 * 1024;
  // pidfd_send_signal's PIDFD_SIGNAL_PROCESS_GROUP (Linux 6.9): to the group the process leads.
  static constexpr unsigned kSignalProcessGroup = 1U << 2;
  // An answer longer than any name has is cut there.
  static constexpr std::size_t kLongestAnswer = 64 * 1024;

  // Starts the resolver with its standard output on `out`; 0, or the error.
  int spawn(int out) {
    std::string name = m_name;
    char ahosts[] = "ahosts";
    char options[] = "--";
    std::string program = kGetent;
    char* argv[] = {program.data(), ahosts, options, name.data(), nullptr};
    ResolverStart start{kGetent, argv, out};
    std::vector<std::byte> stack(kStartStack);
    // No handler of the caller's may run in the child while it shares the caller's memory.
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    int process = -1;
    pid_t child = -1;
    int error = 0;
    try {
      // Started with every signal blocked: no handler of the caller's runs on it either.
      const ResolverStartWatch watch(start, process);
      child = ::clone(startResolver, stack.data() + stack.size(),
                      CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD, &start, &process);
      error = errno;
    } catch (const std::system_error& failure) {
      error = failure.code().value();
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (child < 0) {
      return error;
    }
    m_process = FileDescriptor(process);
    if (start.error != 0) {
      finish();
      return start.error;
    }
    return 0;
  }

  // Reads what the resolver writes until it ends, not past `end`; false (the reason in `failure`)
  // when `end` came first or the wait failed. Its end is the end of the answer, whether or not
  // its output is still open (a process it started may hold it), and the output closed is not: the
  // resolver may live on. What it wrote before its end is in the pipe then.
  bool readAnswer(std::optional<Clock::time_point> end, std::string& answer, std::string& failure) {
    pollfd waited[2] = {{m_answer.get(), POLLIN, 0}, {m_process.get(), POLLIN, 0}};
    for (;;) {
      const bool ended = waited[1].revents != 0;
      if (waited[0].fd >= 0 && (waited[0].revents != 0 || ended)) {
        if (!readOn(ended, answer, failure)) {
          return false;
        }
        waited[0].fd = m_answer.get();
      }
      if (ended) {
        return true;
      }
      const int left = millisecondsUntil(end);
      const int ready = left == 0 ? 0 : ::poll(waited, 2, left);
      if (ready == 0) {
        failure = "name lookup of " + m_name + " not answered within the time-out";
        return false;
      }
      if (ready < 0) {
        if (errno != EINTR) {
          failure = errorText(errno);
          return false;
        }
        waited[0].revents = 0;
        waited[1].revents = 0;
      }
    }
  }

  // Reads what the pipe holds now, up to the end of its data (or of the answer's room, once the
  // resolver has ended: nothing is waited for then); the answer is cut after kLongestAnswer bytes,
  // though the resolver is read on while it writes. false, the reason in `failure`, when a read
  // fails.
  bool readOn(bool ended, std::string& answer, std::string& failure) {
    char chunk[4096];
    while (!(ended && answer.size() >= kLongestAnswer)) {
      const ssize_t got = ::read(m_answer.get(), chunk, sizeof chunk);
      if (got > 0) {
        answer.append(chunk, std::min(static_cast<std::size_t>(got),
                                      kLongestAnswer - std::min(kLongestAnswer, answer.size())));
      } else if (got == 0) {
        m_answer = FileDescriptor(-1);
        return true;
      } else if (errno == EAGAIN) {
        return true;
      } else if (errno != EINTR) {
        failure = errorText(errno);
        return false;
      }
    }
    return true;
  }

  // Ends the resolver and its process group (what it started and left there) and waits for it:
  // how it ended, or none when that cannot be had (the kernel or the caller reaped it) or none was
  // started. Through the pidfd alone: once the resolver is reaped, its pid may name another
  // process.
  std::optional<siginfo_t> finish() {
    if (m_process.get() < 0) {
      return std::nullopt;
    }
    // glibc's own declaration of pidfd_send_signal lacks C linkage in its first release. A kernel
    // before 6.9 knows no process-group flag: the resolver alone is killed there.
    if (::syscall(SYS_pidfd_send_signal, m_process.get(), SIGKILL, nullptr, kSignalProcessGroup) !=
            0 &&
        errno == EINVAL) {
      ::syscall(SYS_pidfd_send_signal, m_process.get(), SIGKILL, nullptr, 0);
    }
    siginfo_t ended{};
    int rc = -1;
    do {
      rc = ::waitid(P_PIDFD, static_cast<id_t>(m_process.get()), &ended, WEXITED | __WALL);
    } while (rc != 0 && errno == EINTR);
    m_process = FileDescriptor(-1);
    if (rc != 0) {
      return std::nullopt;
    }
    return ended;
  }

  // Constant after construction.
  const std::string m_name;

  FileDescriptor m_answer{-1};   // the read end of the resolver's output, until its end
  FileDescriptor m_process{-1};  // the resolver's pidfd, until it is waited for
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
