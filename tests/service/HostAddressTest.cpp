// Which addresses the service must not bind or announce, and the look-ups of its own addresses
// (through the hosts file of the test machine: "localhost" is always there; the IPv6 look-up's
// failures in a private network and mount namespace with name settings of the test's own).
#include "service/HostAddress.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/mount.h>

#include <fstream>
#include <ostream>

#include "platform/trace/SDIMasks.h"
#include "service/TraceCapture.h"
#include "support/PrivateNetwork.h"
#include "support/TempRoot.h"

namespace {

TEST(HostAddressTest, LoopbackUnspecifiedLinkLocalAndMulticastAreUnroutable) {
  struct Case {
    const char* address;
    bool unroutable;
  };
  const Case cases[] = {
      {"127.0.0.1", true},  {"127.0.1.1", true},   {"0.0.0.0", true},    {"::1", true},
      {"::", true},         {"FE80::1", true},     {"fe80::1%lo", true}, {"ff02::1", true},
      {"ff00::", true},     {"10.9.0.1", false},   {"fd00::1", false},   {"2001:db8::7", false},
      {"192.0.2.1", false}, {"tftp-node1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(isUnRoutableAddr(c.address), c.unroutable);
  }
}

TEST(HostAddressTest, LooksUpTheDottedAddressOfAName) {
  std::string ip;
  EXPECT_TRUE(getDottedHostIP("localhost", ip));
  EXPECT_EQ(ip, "127.0.0.1");
  std::string unchanged = "kept";
  EXPECT_FALSE(getDottedHostIP("", unchanged));
  EXPECT_EQ(unchanged, "kept");
}

TEST(HostAddressTest, OnlyUnroutableIPv6AddressesLeaveTheTextUnchanged) {
  std::string ipv6 = "kept";
  getHostUnicastIPv6("localhost", ipv6);  // ::1 at most
  EXPECT_EQ(ipv6, "kept");
}

// A name the resolver knows without an IPv6 address is a normal host (traced in detail); a
// resolver that cannot answer is a fault (traced as an error). Either way the look-up reports
// false and leaves the address unchanged.
struct LookupFailureCase {
  const char* name;
  const char* hostsSource;  // the "hosts:" line of nsswitch.conf
  int error;                // what getaddrinfo answers
  SDI_SystemBitType level;
};

std::ostream& operator<<(std::ostream& out, const LookupFailureCase& c) { return out << c.name; }

class IPv6LookupFailureTest : public ::testing::TestWithParam<LookupFailureCase> {};

TEST_P(IPv6LookupFailureTest, IsTracedAtTheLevelOfWhatTheResolverSaid) {
  const LookupFailureCase& c = GetParam();
  qtftp::test::PrivateNetworkOptions options;
  options.hostsFile = "127.0.0.1 localhost\n10.9.0.1 tftp-node1\n";
  if (const std::string failed = qtftp::test::PrivateNetwork::enter(options); !failed.empty()) {
    GTEST_SKIP() << failed;
  }
  // The name settings of this process only (a private mount namespace), read at the first
  // look-up; the name server is on no network the namespace reaches.
  const qtftp::test::TempRoot root;
  const auto nsswitch = root.path() / "nsswitch.conf";
  const auto resolv = root.path() / "resolv.conf";
  std::ofstream(nsswitch) << "hosts: " << c.hostsSource << "\n";
  std::ofstream(resolv) << "nameserver 192.0.2.53\noptions attempts:1 timeout:1\n";
  ASSERT_EQ(::mount(nsswitch.c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr), 0);
  ASSERT_EQ(::mount(resolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr), 0);

  const qtftp::test::TraceCapture trace;
  std::string ipv6 = "kept";
  EXPECT_FALSE(getHostUnicastIPv6("tftp-node1", ipv6));
  EXPECT_EQ(ipv6, "kept");
  const std::string line = "getHostUnicastIPv6(tftp-node1) failed to get address info error(" +
                           std::to_string(c.error) + ")";
  ASSERT_TRUE(trace.contains(line)) << (trace.lines().empty() ? "" : trace.lines().front());
  EXPECT_EQ(trace.levelOf(line), c.level);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IPv6LookupFailureTest,
    ::testing::Values(LookupFailureCase{"NoIPv6Address", "files", EAI_NONAME, SDI_LEVEL_DETAILED},
                      LookupFailureCase{"NameServerUnreachable", "files dns", EAI_AGAIN,
                                        SDI_LEVEL_ERROR}),
    [](const ::testing::TestParamInfo<LookupFailureCase>& info) { return info.param.name; });

}  // namespace
