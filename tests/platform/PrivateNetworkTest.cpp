// The test harness's private network: its host name resolves to its own address, and the
// service's fixed ports can be bound there whatever the host runs.
#include "support/PrivateNetwork.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

using qtftp::test::PrivateNetwork;

TEST(PrivateNetworkTest, HostNameResolvesToOwnAddressAndPort69Binds) {
  const std::string error = PrivateNetwork::enter({"tftp-node1", {"10.9.0.1/32"}, ""});
  ASSERT_EQ(error, "");

  char name[64] = {};
  ASSERT_EQ(::gethostname(name, sizeof name), 0);
  EXPECT_STREQ(name, "tftp-node1");

  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  ASSERT_EQ(::getaddrinfo("tftp-node1", nullptr, &hints, &result), 0);
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr, text,
              sizeof text);
  ::freeaddrinfo(result);
  EXPECT_STREQ(text, "10.9.0.1");

  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(69);
  ::inet_pton(AF_INET, "10.9.0.1", &addr.sin_addr);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
}

}  // namespace
