// Which addresses the service must not bind or announce, and the look-ups of its own addresses
// (through the hosts file of the test machine: "localhost" is always there).
#include "service/HostAddress.h"

#include <gtest/gtest.h>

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

}  // namespace
