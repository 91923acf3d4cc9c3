// The name lookup of a directory server against the machine's own resolver: in a mount and
// network namespace of the test's own, with resolver settings of its own and scripted name
// servers (one healthy, one that never answers, one that answers no AAAA question, an address
// where none listens), each lookup answers the addresses, in their order, that getaddrinfo answers
// there as `getent ahosts` asks it, and ends as the resolver does: the next name server asked at
// once after one that refuses or after a silent one's try, a family's addresses used when the
// other's question goes unanswered, ndots and search applied, rotate taken, and without a time-out
// setting at the resolver's own bound; a name that begins with "-" is still a name, and one with a
// control character or none is refused before the resolver is asked. No child, thread or
// descriptor of a lookup outlives it.
#include "auth/LdapServerConnect.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PrivateResolver.h"
#include "ProcessEntries.h"
#include "ScriptedNameServer.h"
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
    {"an empty name", healthyOne, "", 3, 1, {}, "name lookup of an empty name", seconds(5)},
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

}  // namespace
}  // namespace qtftp::test
