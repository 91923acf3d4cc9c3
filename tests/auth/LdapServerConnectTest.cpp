// The name lookup of a directory server against the machine's own resolver: in a mount and
// network namespace of the test's own, with resolver settings of its own and scripted name
// servers (one healthy, one that never answers, one that answers no AAAA question, an address
// where none listens), each lookup answers the addresses, in their order, that getaddrinfo answers
// there as `getent ahosts` asks it, and ends as the resolver does: the next name server asked at
// once after one that refuses or after a silent one's try, a family's addresses used when the
// other's question goes unanswered, ndots and search applied, rotate taken, and without a time-out
// setting at the resolver's own bound; a name that begins with "-" is still a name, and one with a
// control character (a line break, DEL) or none is refused before the resolver is asked, and one
// too long to be given to it fails with the reason its start gives. No child, thread or descriptor
// of a lookup outlives it. The resolver has none of its caller's blocked or ignored signals or
// descriptors, is read to its end (resolvers that stand in for getent: one that lives on, one
// whose own process holds its output, its status, a signal) within the lookup, its answer cut
// after 64 KiB, and a lookup answers the same whatever the caller does with SIGCHLD, whatever
// it sends its own process group and however often the group is stopped and continued.
#include "auth/LdapServerConnect.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PrivateResolver.h"
#include "ProcessEntries.h"
#include "ScriptedNameServer.h"
#include "platform/FileDescriptor.h"
#include "support/HeldFiles.h"
#include "support/TempRoot.h"

namespace qtftp::test {
namespace {

using Clock = std::chrono::steady_clock;

// A numeric address as its text.
std::string textOf(const sockaddr* address, socklen_t length) {
  char host[NI_MAXHOST] = "";
  ::getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
  return host;
}

// What the machine's resolver answers for `name`, asked as `getent ahosts` asks it: the STREAM
// addresses in their order; none when it fails.
std::optional<std::vector<std::string>> machinesAnswer(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_flags = AI_V4MAPPED | AI_ADDRCONFIG | AI_CANONNAME;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) {
    return std::nullopt;
  }
  std::vector<std::string> addresses;
  for (const addrinfo* one = found; one != nullptr; one = one->ai_next) {
    if (one->ai_socktype == SOCK_STREAM) {
      addresses.push_back(textOf(one->ai_addr, one->ai_addrlen));
    }
  }
  ::freeaddrinfo(found);
  return addresses;
}

struct Lookup {
  std::vector<std::string> addresses;
  std::vector<int> ports;
  std::string failure;
};

// A lookup of `host` with the time-out setting `seconds` and no step, on a thread of its own so
// that one that does not end within `bound` fails the case instead of holding the test; none then.
std::optional<Lookup> lookUpWithin(const std::string& host, int seconds, Clock::duration bound) {
  auto done = std::make_shared<std::promise<Lookup>>();
  std::future<Lookup> result = done->get_future();
  std::thread lookup([host, seconds, done] {
    Lookup outcome;
    for (const auto& address :
         auth::lookUpLdapServer(host, 389, seconds, std::nullopt, outcome.failure)) {
      outcome.addresses.push_back(
          textOf(reinterpret_cast<const sockaddr*>(&address.storage), address.length));
      outcome.ports.push_back(
          address.storage.ss_family == AF_INET6
              ? ntohs(reinterpret_cast<const sockaddr_in6&>(address.storage).sin6_port)
              : ntohs(reinterpret_cast<const sockaddr_in&>(address.storage).sin_port));
    }
    done->set_value(outcome);
  });
  if (result.wait_for(bound) != std::future_status::ready) {
    lookup.detach();
    return std::nullopt;
  }
  lookup.join();
  return result.get();
}

// The addresses of the name servers the settings of a case name.
constexpr const char* kHealthy = "127.0.0.53";
constexpr const char* kNoAaaa = "127.0.0.55";   // answers A questions only
constexpr const char* kRefusing = "127.0.0.9";  // nobody listens on its port 53

// Each lookup answers what the machine's resolver answers under the same settings, within the
// bound a case sets: with a time-out setting, the step of a check (the setting) is long enough
// for the resolver's own failover, and it is that, not the setting, that ends the lookup.
TEST(LdapServerConnectTest, ALookupAnswersWhatTheMachinesResolverAnswers) {
  TempRoot root;
  PrivateResolver resolver(root.path() / "resolver", "", PrivateResolver::Network::kOwn);
  ASSERT_TRUE(resolver.ready()) << resolver.error();
  ScriptedNameServer healthy(kHealthy, {{{"dir1.corp.test", {"10.1.0.1", "fd00::1:1"}},
                                         {"dir2.corp.test", {"10.2.0.1", "10.2.0.2"}},
                                         {"dir4.corp.test", {"10.4.0.1"}},
                                         {"dir6.site.corp.test", {"10.6.0.1"}},
                                         {"dir6.site", {"10.6.0.2"}},
                                         {"dir7.corp.test", {"10.7.0.1"}},
                                         {"six.corp.test", {"fd00::6:6"}},
                                         {"-dir8.corp.test", {"10.8.0.1"}}}});
  ASSERT_TRUE(healthy.ready()) << healthy.error();
  ScriptedNameServer noAaaa(kNoAaaa,
                            {{{"dir5.corp.test", {"10.5.0.1", "fd00::5:5"}}}, false, true});
  ASSERT_TRUE(noAaaa.ready()) << noAaaa.error();
  const std::string silent = "nameserver " + resolver.silentNameServer() + "\n";
  const std::string healthyOne = std::string("nameserver ") + kHealthy + "\n";
  // Longer than one argument of a program may be (32 pages): the resolver's exec fails.
  const std::string tooLong(200000, 'a');
  struct Case {
    const char* name;
    std::string settings;  // /etc/resolv.conf
    const char* host;
    int seconds;                         // the check's time-out setting; 0 for none
    int lookups;                         // how many, one after another
    std::vector<std::string> addresses;  // each one's; none: it fails with `failure`
    std::string failure;
    Clock::duration endsWithin;  // each one
  };
  using std::chrono::seconds;
  // clang-format off
  const Case cases[] = {
    {"the first name server silent, the second healthy", silent + healthyOne +
     "options timeout:1 attempts:1\n", "dir1.corp.test", 3, 1, {"fd00::1:1", "10.1.0.1"}, "",
     seconds(5)},
    {"rotate over a silent name server and a healthy one", silent + healthyOne +
     "options rotate timeout:1 attempts:2\n", "dir2.corp.test", 3, 6, {"10.2.0.1", "10.2.0.2"},
     "", seconds(5)},
    // The resolver gives up after its one try of 1 s, not the setting (there is none).
    {"no time-out setting, a silent name server", silent + "options timeout:1 attempts:1\n",
     "dir3.corp.test", 0, 1, {}, "name lookup of dir3.corp.test: not found", seconds(10)},
    // The refusing server costs no try of 4 s: the lookup ends well before one.
    {"the first name server refuses", std::string("nameserver ") + kRefusing + "\n" + healthyOne +
     "options timeout:4 attempts:1\n", "dir4.corp.test", 8, 1, {"10.4.0.1"}, "", seconds(2)},
    {"AAAA questions asked and never answered, A ones answered", std::string("nameserver ") + kNoAaaa +
     "\noptions timeout:1 attempts:2\n", "dir5.corp.test", 8, 1, {"10.5.0.1"}, "", seconds(10)},
    {"a short name completed by the search domain", healthyOne + "search corp.test\n",
     "dir7", 3, 1, {"10.7.0.1"}, "", seconds(5)},
    {"ndots:2 completes a name of one dot first", healthyOne +
     "search corp.test\noptions ndots:2\n", "dir6.site", 3, 1, {"10.6.0.1"}, "", seconds(5)},
    {"ndots of 1 asks a name of one dot as it is first", healthyOne + "search corp.test\n",
     "dir6.site", 3, 1, {"10.6.0.2"}, "", seconds(5)},
    {"a name with an IPv6 address only", healthyOne, "six.corp.test", 3, 1, {"fd00::6:6"}, "",
     seconds(5)},
    {"a name nobody holds", healthyOne, "none.corp.test", 3, 1, {},
     "name lookup of none.corp.test: not found", seconds(5)},
    // Taken as a name, not as an option of the program that looks it up, and refused as no host's
    // (a name server holds it).
    {"a name that begins with -", healthyOne, "-dir8.corp.test", 3, 1, {},
     "name lookup of -dir8.corp.test: not found", seconds(5)},
    {"a name with a line break", healthyOne, "dir1.corp.test\n10.9.0.1 STREAM", 3, 1, {},
     "name lookup of a name with control characters", seconds(5)},
    {"a name with a DEL", healthyOne, "dir1.corp.test\x7f", 3, 1, {},
     "name lookup of a name with control characters", seconds(5)},
    {"an empty name", healthyOne, "", 3, 1, {}, "name lookup of an empty name", seconds(5)},
    {"a name too long to be given to the resolver", healthyOne, tooLong.c_str(), 3, 1, {},
     "name lookup of " + tooLong + ": Argument list too long", seconds(5)},
  };
  // clang-format on
  const std::size_t threads = entriesOf("task");
  const std::size_t descriptors = entriesOf("fd");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resolver.useSettings(c.settings);
    for (int i = 0; i < c.lookups; ++i) {
      SCOPED_TRACE(i);
      const std::optional<Lookup> lookup = lookUpWithin(c.host, c.seconds, c.endsWithin);
      if (!lookup) {
        ADD_FAILURE() << "the lookup still waits";
        continue;
      }
      EXPECT_EQ(lookup->addresses, c.addresses);
      EXPECT_EQ(lookup->ports, std::vector<int>(c.addresses.size(), 389));
      EXPECT_EQ(lookup->failure, c.failure);
    }
    const auto machines = machinesAnswer(c.host);
    EXPECT_EQ(machines.value_or(std::vector<std::string>{}), c.addresses);
    EXPECT_EQ(machines.has_value(), !c.addresses.empty());
  }
  const std::vector<std::string> unanswered = noAaaa.questions();
  EXPECT_NE(std::find(unanswered.begin(), unanswered.end(), "dir5.corp.test AAAA"),
            unanswered.end());
  EXPECT_EQ(entriesOf("task"), threads);
  EXPECT_EQ(entriesOf("fd"), descriptors);
  // Every resolver child was waited for.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// A child of this process that runs `program` (its exec done) by its pid; none when there is none
// within about 2 s.
std::optional<pid_t> childRunning(const std::string& program) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
      const std::string pid = entry.path().filename();
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (pid.find_first_not_of("0123456789") != std::string::npos || !std::getline(stat, line) ||
          line.rfind(')') == std::string::npos) {
        continue;
      }
      std::istringstream fields(line.substr(line.rfind(')') + 1));
      std::string state;
      pid_t parent = 0;
      fields >> state >> parent;
      if (parent == ::getpid() && std::filesystem::read_symlink(entry.path() / "exe", error) ==
                                      std::filesystem::path(program)) {
        return std::stoi(pid);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

// A field of /proc/PID/status ("SigBlk", "SigIgn"): its value as written there.
std::string statusField(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":\t", 0) == 0) {
      return line.substr(field.size() + 2);
    }
  }
  return "";
}

// Sets a signal's disposition for the life of the object, and the one before again afterwards.
class Disposition {
 public:
  Disposition(int signal, const struct sigaction& action) : m_signal(signal) {
    ::sigaction(signal, &action, &m_previous);
  }
  ~Disposition() { ::sigaction(m_signal, &m_previous, nullptr); }
  Disposition(const Disposition&) = delete;
  Disposition& operator=(const Disposition&) = delete;

 private:
  const int m_signal;
  struct sigaction m_previous {};
};

struct sigaction ignored() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  return action;
}

// Every signal sigaction lets a caller ignore: all but SIGKILL and SIGSTOP, and but the two below
// SIGRTMIN that the C library keeps for itself.
std::vector<int> everySignalACallerCanIgnore() {
  std::vector<int> signals;
  for (int signal = 1; signal <= SIGRTMAX; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP && (signal <= SIGSYS || signal >= SIGRTMIN)) {
      signals.push_back(signal);
    }
  }
  return signals;
}

// `number` names what `fd` names (without close-on-exec), or nothing when `fd` is -1, while the
// object lives: what the test held at that number is kept aside and put back afterwards, and the
// soft limit of descriptors is raised when it does not let `number` be.
class DescriptorAt {
 public:
  DescriptorAt(int fd, int number) : m_number(number) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur <= static_cast<rlim_t>(number)) {
      limit.rlim_cur = static_cast<rlim_t>(number) + 1;
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    m_asideFlags = ::fcntl(number, F_GETFD);
    // Aside above the standard descriptors: one of them may be closed next.
    m_aside = m_asideFlags == -1 ? -1 : ::fcntl(number, F_DUPFD_CLOEXEC, 3);
    m_set = fd < 0 ? ::close(number) == 0 : ::dup2(fd, number) == number;
  }
  ~DescriptorAt() {
    if (m_aside >= 0) {
      ::dup3(m_aside, m_number, (m_asideFlags & FD_CLOEXEC) != 0 ? O_CLOEXEC : 0);
      ::close(m_aside);
    } else if (m_set) {
      ::close(m_number);
    }
  }
  DescriptorAt(const DescriptorAt&) = delete;
  DescriptorAt& operator=(const DescriptorAt&) = delete;

  bool set() const { return m_set; }

 private:
  const int m_number;
  int m_asideFlags = -1;
  int m_aside = -1;
  bool m_set = false;
};

// The resolver child has none of its caller's signal state or descriptors, whatever the caller
// set: no signal blocked when the caller's thread blocks some, none ignored when the caller
// ignores every one it can (the stop signals and the last one, SIGRTMAX, among them), and its
// standard descriptors only
// (/dev/null, the answer's pipe, /dev/null), not a listening socket or a file the caller holds
// without close-on-exec, at the lowest numbers free, as its standard input, at 3 (the first after
// the standard ones) and above 1023, and these three when the caller has closed its own (the
// answer's pipe takes 0 and 1 then). Each row looks at the machine's resolver while it waits for a
// name server that never answers; the caller's descriptors are put back once the lookup ended.
TEST(LdapServerConnectTest, TheResolverHasNoneOfItsCallersSignalsOrDescriptors) {
  TempRoot root;
  PrivateResolver resolver(root.path() / "resolver", "");
  ASSERT_TRUE(resolver.ready()) << resolver.error();
  const std::filesystem::path heldFile = root.path() / "held";
  std::ofstream(heldFile) << "held";
  struct Case {
    const char* name;
    std::vector<int> blocked;  // on the caller's thread
    std::vector<int> ignored;  // by the caller
    // A listening socket and a file, without close-on-exec, the file also at 0, 3 and 1500.
    bool holdsDescriptors;
    bool closedStandard;  // the caller has closed its descriptors 0, 1 and 2
  };
  // clang-format off
  const Case cases[] = {
    {"the caller's thread blocks signals", {SIGTERM, SIGUSR2, SIGCHLD, SIGALRM}, {}, false, false},
    {"the caller ignores every signal it can", {}, everySignalACallerCanIgnore(), false, false},
    {"the caller holds descriptors without close-on-exec, at 0, 3 and above 1023", {}, {}, true,
     false},
    {"the caller has closed its standard descriptors", {}, {}, false, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sigset_t blocked;
    sigset_t previous;
    ::sigemptyset(&blocked);
    for (const int signal : c.blocked) {
      ::sigaddset(&blocked, signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    std::vector<std::unique_ptr<Disposition>> dispositions;
    for (const int signal : c.ignored) {
      dispositions.push_back(std::make_unique<Disposition>(signal, ignored()));
    }
    const int listener = c.holdsDescriptors ? ::socket(AF_INET, SOCK_STREAM, 0) : -1;
    const int file = c.holdsDescriptors ? ::open(heldFile.c_str(), O_RDONLY) : -1;
    std::error_code none;
    const std::string heldSocket =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(listener), none).string();
    std::vector<std::unique_ptr<DescriptorAt>> callers;
    for (const int number : c.holdsDescriptors ? std::vector<int>{0, 3, 1500}
                            : c.closedStandard ? std::vector<int>{0, 1, 2}
                                               : std::vector<int>{}) {
      callers.push_back(std::make_unique<DescriptorAt>(file, number));
    }
    const bool callersSet = std::all_of(callers.begin(), callers.end(),
                                        [](const auto& caller) { return caller->set(); });
    const bool listening = listener < 0 || ::listen(listener, 1) == 0;
    auto lookup = std::async(std::launch::async, [] {
      return lookUpWithin("dir.silent.test", 1, std::chrono::seconds(5));
    });
    // Without standard descriptors, the answer's pipe takes 0 and 1 (and the write end is closed
    // again once the resolver runs): nothing of the test's may take them first.
    for (int attempt = 0; c.closedStandard && attempt < 200 && ::fcntl(0, F_GETFD) == -1;
         ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::optional<pid_t> child = childRunning("/usr/bin/getent");
    const std::string blockedInChild = child ? statusField(*child, "SigBlk") : "";
    const std::string ignoredInChild = child ? statusField(*child, "SigIgn") : "";
    const auto descriptors = child ? descriptorsOf(*child) : std::nullopt;
    const std::optional<Lookup> ended = lookup.get();
    callers.clear();
    dispositions.clear();
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    for (const int fd : {listener, file}) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
    ASSERT_TRUE(callersSet && listening) << std::strerror(errno);
    ASSERT_TRUE(child) << "no resolver child";
    ASSERT_TRUE(descriptors) << "the resolver's descriptors cannot be read";
    EXPECT_EQ(blockedInChild, "0000000000000000");
    EXPECT_EQ(ignoredInChild, "0000000000000000");
    const auto nameAt = [&descriptors](int number) {
      const auto found = descriptors->find(number);
      return found == descriptors->end() ? std::string("none") : found->second;
    };
    EXPECT_EQ(nameAt(0), "/dev/null");
    EXPECT_EQ(nameAt(1).rfind("pipe:", 0), 0u) << nameAt(1);
    EXPECT_EQ(nameAt(2), "/dev/null");
    for (const auto& [number, name] : *descriptors) {
      EXPECT_NE(name, heldFile.string()) << number;
      EXPECT_NE(name, heldSocket) << number;
    }
    ASSERT_TRUE(ended) << "the lookup still waits";
    EXPECT_EQ(ended->failure, "name lookup of dir.silent.test not answered within the time-out");
  }
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// The STREAM addresses of the lines of `answer` that end within its first `bytes` bytes.
std::vector<std::string> streamAddressesWithin(const std::string& answer, std::size_t bytes) {
  std::istringstream lines(answer.substr(0, bytes));
  std::vector<std::string> addresses;
  for (std::string line; std::getline(lines, line) && !lines.eof();) {
    std::istringstream words(line);
    std::string address;
    std::string type;
    if (words >> address >> type && type == "STREAM") {
      addresses.push_back(address);
    }
  }
  return addresses;
}

// What `getent ahosts NAME` writes here, whole.
std::string getentsAnswer(const std::string& name) {
  std::string answer;
  FILE* out = ::popen(("/usr/bin/getent ahosts " + name).c_str(), "r");
  char chunk[4096];
  for (std::size_t got = 0;
       out != nullptr && (got = std::fread(chunk, 1, sizeof chunk, out)) > 0;) {
    answer.append(chunk, got);
  }
  if (out != nullptr) {
    ::pclose(out);
  }
  return answer;
}

// Whether process `pid` has ended (gone, or a zombie), waited for about 2 s at most.
bool processEnds(pid_t pid) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.find(") Z ") != std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A resolver is read until its end, and its end is waited for within the lookup: one that writes
// its answer, closes its output and lives on is given up at the time-out setting and killed; one
// that ends while a process it started holds its output open answers at its end, and that process
// is killed. How the resolver ends says what the lookup answers: a status, a signal, an answer
// without a STREAM address, a last line without its line break (left out). The answer is cut
// after 64 KiB in all, the resolver read to its end: of a name the hosts file gives 3000
// addresses, the lookup takes those of the lines within the first 64 KiB of what the machine's
// resolver writes. Each resolver but the machine's own stands in place of /usr/bin/getent in the
// test's own mount namespace.
TEST(LdapServerConnectTest, AResolverIsReadToItsEndWithinTheLookup) {
  TempRoot root;
  std::string manyAddresses;
  for (int i = 0; i < 3000; ++i) {
    manyAddresses +=
        "10.50." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1) + " many.test\n";
  }
  PrivateResolver resolver(root.path() / "resolver", manyAddresses);
  ASSERT_TRUE(resolver.ready()) << resolver.error();
  const std::string whole = getentsAnswer("many.test");
  constexpr std::size_t kCap = 64 * 1024;
  ASSERT_GT(whole.size(), 2 * kCap);
  const std::vector<std::string> within = streamAddressesWithin(whole, kCap);
  ASSERT_EQ(streamAddressesWithin(whole, whole.size()).size(), 3000u);
  ASSERT_LT(within.size(), 3000u);
  const std::filesystem::path left = root.path() / "left";
  struct Case {
    const char* name;
    std::string resolver;  // a shell script in place of getent; empty: the machine's own
    const char* host;
    int seconds;
    std::vector<std::string> addresses;
    std::string failure;
  };
  const std::string answer = "printf '10.9.0.1 STREAM fake.test\\n10.9.0.1 DGRAM\\n'\n";
  // clang-format off
  const Case cases[] = {
    {"writes its answer, closes its output and lives on", answer + "exec >&-\nexec sleep 30\n",
     "fake.test", 1, {}, "name lookup of fake.test not answered within the time-out"},
    {"ends while a process it started holds its output", answer + "sleep 30 &\necho $! > " +
     left.string() + "\nexit 0\n", "fake.test", 20, {"10.9.0.1"}, ""},
    {"ends with status 3", answer + "exit 3\n", "fake.test", 20, {},
     "name lookup of fake.test: the resolver ended with status 3"},
    {"is killed", answer + "kill -KILL $$\n", "fake.test", 20, {},
     "name lookup of fake.test: the resolver ended with signal 9"},
    {"answers no STREAM address", "printf '10.9.0.1 DGRAM\\n10.9.0.1 RAW\\n'\n", "fake.test", 20,
     {}, "name lookup of fake.test: no address"},
    {"answers a last line without its line break", "printf '10.9.0.1 STREAM x\\n10.9.0.2 STREAM'\n",
     "fake.test", 20, {"10.9.0.1"}, ""},
    {"answers more than 64 KiB", "", "many.test", 20, within, ""},
  };
  // clang-format on
  const std::filesystem::path script = root.path() / "getent";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(left);
    if (!c.resolver.empty()) {
      std::ofstream(script) << "#!/bin/sh\n" << c.resolver;
      std::filesystem::permissions(script, std::filesystem::perms::owner_all);
      ASSERT_EQ(::mount(script.c_str(), "/usr/bin/getent", nullptr, MS_BIND, nullptr), 0);
    }
    const std::optional<Lookup> lookup = lookUpWithin(c.host, c.seconds, std::chrono::seconds(5));
    if (!c.resolver.empty()) {
      ::umount2("/usr/bin/getent", MNT_DETACH);
    }
    ASSERT_TRUE(lookup) << "the lookup still waits";
    EXPECT_EQ(lookup->addresses, c.addresses);
    EXPECT_EQ(lookup->failure, c.failure);
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    if (std::ifstream pidFile(left); pidFile) {
      pid_t started = 0;
      pidFile >> started;
      EXPECT_TRUE(processEnds(started)) << "the resolver's own process lives on";
    }
  }
}

// The caller's SIGCHLD as a daemon may set it.
enum class Sigchld { kDefault, kIgnored, kNoChildWait, kReapingHandler };

struct SigchldCase {
  const char* name;
  Sigchld sigchld;
  bool blockedThread;  // the lookups run on a thread that blocks SIGCHLD, else on the main one
  // 0, or a signal the caller ignores and sends to its own process group, one not orphaned, every
  // 20 us while the lookups run (they run in a process of their own then, see
  // answersInASignalledGroup); SIGSTOP: another process stops that group and continues it.
  int groupSignal;
  int rounds = 10;  // of a lookup of each name
};

void PrintTo(const SigchldCase& c, std::ostream* out) { *out << c.name; }

// A handler that reaps every child there is, as a daemon's may: its own children and whatever
// else waitpid(-1, ...) gives it.
void reapEveryChild(int) {
  const int saved = errno;
  int status = 0;
  while (::waitpid(-1, &status, WNOHANG) > 0) {
  }
  errno = saved;
}

struct sigaction sigchldAction(Sigchld sigchld) {
  struct sigaction action {};
  action.sa_handler = sigchld == Sigchld::kIgnored          ? SIG_IGN
                      : sigchld == Sigchld::kReapingHandler ? reapEveryChild
                                                            : SIG_DFL;
  action.sa_flags = sigchld == Sigchld::kNoChildWait      ? SA_NOCLDWAIT
                    : sigchld == Sigchld::kReapingHandler ? SA_RESTART
                                                          : 0;
  return action;
}

// The CPUs this process may run on.
std::vector<int> allowedCpus() {
  cpu_set_t allowed;
  std::vector<int> cpus;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) {
        cpus.push_back(cpu);
      }
    }
  }
  return cpus;
}

// Has the calling thread (and what it starts later) run on `cpus` alone.
void runOn(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const int cpu : cpus) {
    CPU_SET(cpu, &set);
  }
  ::sched_setaffinity(0, sizeof set, &set);
}

// Stops process group `group` and continues it 100 us later, every 500 us, from a thread of its
// own on `cpu`, as a shell's job control or a tool that pauses a group does, until it is destroyed;
// the group is continued last.
class GroupStopper {
 public:
  GroupStopper(pid_t group, std::optional<int> cpu)
      : m_stopper([this, group, cpu] {
          if (cpu) {
            runOn({*cpu});
          }
          while (!m_done) {
            ::kill(-group, SIGSTOP);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            ::kill(-group, SIGCONT);
            std::this_thread::sleep_for(std::chrono::microseconds(400));
          }
        }) {}
  ~GroupStopper() {
    m_done = true;
    m_stopper.join();
  }
  GroupStopper(const GroupStopper&) = delete;
  GroupStopper& operator=(const GroupStopper&) = delete;

 private:
  std::atomic<bool> m_done{false};
  std::thread m_stopper;  // last: it starts once m_done is
};

// What `lookUps` answers run in a process of its own that leads a process group of its own, one
// not orphaned (its parent, this process, stays in another group of the same session while it
// runs), as a shell's job is: it ignores `signal` and sends it to its own group every 20 us while
// `lookUps` runs, or, for SIGSTOP, this process stops the group and continues it (GroupStopper)
// from a CPU the group does not run on when there are two; then it adds "a child is left" when a
// child of its own is. The process is the first of a pid namespace of its own, so that whatever it
// started ends with it, and a stopped resolver with it when it does not end. None when its answer
// is not all written within 60 s (it is killed then).
std::optional<std::vector<std::string>> answersInASignalledGroup(
    int signal, const std::function<std::vector<std::string>()>& lookUps) {
  int ends[2];
  const FileDescriptor ownPids(::open("/proc/self/ns/pid", O_RDONLY | O_CLOEXEC));
  if (ownPids.get() < 0 || ::pipe2(ends, O_CLOEXEC) != 0) {
    return std::nullopt;
  }
  const FileDescriptor answerPipe(ends[0]);
  FileDescriptor answerEnd(ends[1]);
  if (::unshare(CLONE_NEWPID) != 0) {
    return std::nullopt;
  }
  const bool stopped = signal == SIGSTOP;
  const std::vector<int> cpus = allowedCpus();
  const std::optional<int> stoppersCpu =
      stopped && cpus.size() >= 2 ? std::make_optional(cpus.back()) : std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    if (stoppersCpu) {
      runOn({cpus.begin(), cpus.end() - 1});
    }
    std::optional<Disposition> ignoring;
    std::atomic<bool> done{false};
    std::optional<std::thread> sender;
    std::vector<std::string> outcomes;
    if (::setpgid(0, 0) != 0) {
      outcomes.push_back(std::string("no group of its own: ") + std::strerror(errno));
    } else {
      if (!stopped) {
        ignoring.emplace(signal, ignored());
        sender.emplace([&] {
          while (!done) {
            ::kill(0, signal);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
          }
        });
      }
      outcomes = lookUps();
      done = true;
      if (sender) {
        sender->join();
      }
    }
    if (::waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD) {
      outcomes.push_back("a child is left");
    }
    std::string answer;
    for (const std::string& outcome : outcomes) {
      answer += outcome + "\n";
    }
    const bool written = ::write(answerEnd.get(), answer.data(), answer.size()) ==
                         static_cast<ssize_t>(answer.size());
    ::_exit(written ? 0 : 1);
  }
  // The namespace served this one process: later children of the test's are its own again.
  ::setns(ownPids.get(), CLONE_NEWPID);
  answerEnd = FileDescriptor(-1);
  std::string answer;
  bool whole = false;
  {
    std::optional<GroupStopper> stopper;
    // The group is the child's own before anything is stopped: never this process's.
    if (stopped && child > 0 && ::setpgid(child, child) == 0) {
      stopper.emplace(child, stoppersCpu);
    }
    const auto until = Clock::now() + std::chrono::seconds(60);
    for (char chunk[4096]; child > 0 && !whole;) {
      pollfd waited{answerPipe.get(), POLLIN, 0};
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
      if (::poll(&waited, 1, static_cast<int>(std::max<long>(left.count(), 0))) != 1) {
        break;
      }
      const ssize_t got = ::read(answerPipe.get(), chunk, sizeof chunk);
      whole = got == 0;
      answer.append(chunk, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    }
  }
  if (child > 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  if (!whole) {
    return std::nullopt;
  }
  std::vector<std::string> outcomes;
  std::istringstream lines(answer);
  for (std::string line; std::getline(lines, line);) {
    outcomes.push_back(line);
  }
  return outcomes;
}

// One process per row: each sets the process's SIGCHLD.
class LdapLookupSigchldTest : public testing::TestWithParam<SigchldCase> {};

// A lookup answers the same whatever its caller does with SIGCHLD: ignored, with SA_NOCLDWAIT, or
// with a handler that reaps every child, on the main thread and on a thread that blocks SIGCHLD;
// and whatever its caller's process group is sent while the lookups start: a stop signal or one
// that ends a process, which the caller ignores, sent to the group every 20 us by the caller
// itself, in a group that is not orphaned (where the kernel would carry out a stop), or SIGSTOP
// and SIGCONT 100 us later, every 500 us, sent to the group from another process on another CPU,
// as job control does. Each of 20 lookups (200 while the group is stopped and continued), of a
// name the hosts file gives and of one no name server holds (which getent's status alone tells
// apart from an empty answer), answers as under the default, and none leaves a child.
// Before, the kernel or the caller's handler reaped the resolver first, and a complete answer was
// thrown away for "No child processes"; a signal to the group that reached the resolver before it
// left the group stopped it before its exec, the lookup's thread held for good, or killed it; a
// SIGSTOP that reached it there stopped it in its own group, where the group's SIGCONT never came,
// and held the lookup's thread in clone for good.
TEST_P(LdapLookupSigchldTest, AnswersAsUnderTheDefault) {
  const SigchldCase& c = GetParam();
  TempRoot root;
  PrivateResolver resolver(root.path() / "resolver",
                           "10.3.0.1 cfghost.h2.example\n10.3.0.2 cfghost.h2.example\n",
                           PrivateResolver::Network::kOwn);
  ASSERT_TRUE(resolver.ready()) << resolver.error();
  resolver.useSettings(std::string("nameserver ") + kRefusing + "\n");
  const Disposition sigchld(SIGCHLD, sigchldAction(c.sigchld));
  const auto lookUpEach = [&c] {
    std::vector<std::string> outcomes;
    for (int i = 0; i < c.rounds; ++i) {
      for (const char* host : {"cfghost.h2.example", "none.h2.example"}) {
        std::string failure;
        const auto found = auth::lookUpLdapServer(host, 389, 5, std::nullopt, failure);
        std::string outcome = failure;
        for (const auto& address : found) {
          outcome +=
              textOf(reinterpret_cast<const sockaddr*>(&address.storage), address.length) + " ";
        }
        outcomes.push_back(outcome);
      }
    }
    return outcomes;
  };
  const auto lookUpOnTheRowsThread = [&] {
    if (!c.blockedThread) {
      return lookUpEach();
    }
    sigset_t child;
    sigset_t previous;
    ::sigemptyset(&child);
    ::sigaddset(&child, SIGCHLD);
    ::pthread_sigmask(SIG_BLOCK, &child, &previous);
    std::vector<std::string> outcomes = std::async(std::launch::async, lookUpEach).get();
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return outcomes;
  };
  std::vector<std::string> outcomes;
  if (c.groupSignal == 0) {
    outcomes = lookUpOnTheRowsThread();
  } else {
    const auto signalled = answersInASignalledGroup(c.groupSignal, lookUpOnTheRowsThread);
    ASSERT_TRUE(signalled) << "the lookups still wait";
    outcomes = *signalled;
  }
  std::vector<std::string> expected;
  for (int i = 0; i < c.rounds; ++i) {
    expected.push_back("10.3.0.1 10.3.0.2 ");
    expected.push_back("name lookup of none.h2.example: not found");
  }
  EXPECT_EQ(outcomes, expected);
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    TheCallersSigchld, LdapLookupSigchldTest,
    testing::Values(
        SigchldCase{"default on the main thread", Sigchld::kDefault, false, 0},
        SigchldCase{"default on a thread that blocks it", Sigchld::kDefault, true, 0},
        SigchldCase{"ignored on the main thread", Sigchld::kIgnored, false, 0},
        SigchldCase{"ignored on a thread that blocks it", Sigchld::kIgnored, true, 0},
        SigchldCase{"SA_NOCLDWAIT on the main thread", Sigchld::kNoChildWait, false, 0},
        SigchldCase{"SA_NOCLDWAIT on a thread that blocks it", Sigchld::kNoChildWait, true, 0},
        SigchldCase{"a reaping handler on the main thread", Sigchld::kReapingHandler, false, 0},
        SigchldCase{"a reaping handler on a thread that blocks it", Sigchld::kReapingHandler, true,
                    0},
        SigchldCase{"default, SIGTSTP ignored and sent to the group on the main thread",
                    Sigchld::kDefault, false, SIGTSTP},
        SigchldCase{"default, SIGUSR1 ignored and sent to the group on a thread that blocks it",
                    Sigchld::kDefault, true, SIGUSR1},
        SigchldCase{"default, the group stopped and continued by another process",
                    Sigchld::kDefault, false, SIGSTOP, 100}),
    [](const testing::TestParamInfo<SigchldCase>& info) {
      std::string name;
      for (const char ch : std::string(info.param.name)) {
        if (std::isalnum(static_cast<unsigned char>(ch)) != 0) {
          name += ch;
        }
      }
      return name;
    });
// clang-format on

}  // namespace
}  // namespace qtftp::test
