// The peer list of the off-cluster search, read from the remote cluster service map.
#include <gtest/gtest.h>

#include <list>

#include "generated/imdb/remoteclusterservicemapdynamic.h"
#include "servicecore/ServiceSignalPayloads.h"
#include "xml/Global.h"
#include "xml/InMemoryTables.h"

namespace {

// One row of the remote cluster service map as the test needs it: the key, the service type, the
// two flags the peer filter reads, up to three addresses where an empty string means none, and the
// secure flag copied onto the peer.
struct RowCase {
  const char* pkid;
  int service;
  bool enabled;
  bool activated;
  const char* ip1;
  const char* ip2;
  const char* ip3;
  bool secure;
};

// Four of the eight rows pass: service 4, enabled, remotely activated and at least one non-empty
// address. "c-no-address" fails on its addresses alone, and each of the last three fails on one
// other column.
TEST(GlobalRemoteClustersTest, OnlyEnabledActivatedTftpServicesWithAnAddressBecomePeers) {
  const RowCase kRows[] = {
      {"a-all", 4, true, true, "10.0.0.1", "10.0.0.2", "10.0.0.3", true},
      {"b-third-only", 4, true, true, "", "", "10.0.0.9", false},
      {"g-first-only", 4, true, true, "10.0.0.7", "", "", false},
      {"h-second-only", 4, true, true, "", "10.0.0.8", "", true},
      {"c-no-address", 4, true, true, "", "", "", false},
      {"d-other-service", 3, true, true, "10.0.0.4", "", "", false},
      {"e-disabled", 4, false, true, "10.0.0.5", "", "", false},
      {"f-not-activated", 4, true, false, "10.0.0.6", "", "", false},
  };
  auto& table = qtftpdb_get_remoteclusterservicemapdynamic_table();
  // Emptied first so that rows left by other tests cannot add peers and change the count of 5.
  qtftp::test::clearTables({&table});
  for (const RowCase& c : kRows) {
    QTFTPDB_REMOTECLUSTERSERVICEMAPDYNAMIC row;
    row.pkid_m = c.pkid;
    row.tkinterclusterservice_m = c.service;
    row.enabled_m = c.enabled;
    row.isremoteactivated_m = c.activated;
    row.remoteipaddr1_m = c.ip1;
    row.remoteipaddr2_m = c.ip2;
    row.remoteipaddr3_m = c.ip3;
    row.isclustersecure_m = c.secure;
    qtftp::test::put(table, row);
  }
  // One default peer sits ahead of the load; finding it still there gives 1 + 4 = 5 entries and
  // shows the list was not emptied.
  std::list<ClusterGWApiTftpPeer> peers(1);  // the list is appended to, not emptied
  EXPECT_TRUE(Global::Load_RemoteClusters_Info(peers));
  ASSERT_EQ(peers.size(), 5u);
  // Drops that placeholder, which is still at the front because peers are appended after it.
  peers.pop_front();
  // The load order is not checked; sorting by key gives a-all, b-third-only, g-first-only,
  // h-second-only.
  peers.sort([](const auto& x, const auto& y) { return x.clusterId < y.clusterId; });
  const ClusterGWApiTftpPeer& all = peers.front();
  EXPECT_EQ(all.clusterId, "a-all");
  // The non-empty addresses are kept in column order.
  EXPECT_EQ(all.ipAddrStrs, (std::list<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
  EXPECT_TRUE(all.isClusterSecure);
  // Ports and version are not filled from this map.
  EXPECT_TRUE(all.ipPorts.empty());
  EXPECT_TRUE(all.clusterVersion.empty());
  peers.pop_front();
  const ClusterGWApiTftpPeer& third = peers.front();
  EXPECT_EQ(third.clusterId, "b-third-only");
  // An address in the third column alone still makes a peer, and the empty first and second
  // columns are skipped rather than kept as empty strings.
  EXPECT_EQ(third.ipAddrStrs, std::list<std::string>{"10.0.0.9"});
  EXPECT_FALSE(third.isClusterSecure);
  peers.pop_front();
  const ClusterGWApiTftpPeer& first = peers.front();
  EXPECT_EQ(first.clusterId, "g-first-only");
  EXPECT_EQ(first.ipAddrStrs, std::list<std::string>{"10.0.0.7"});
  const ClusterGWApiTftpPeer& second = peers.back();
  EXPECT_EQ(second.clusterId, "h-second-only");
  EXPECT_EQ(second.ipAddrStrs, std::list<std::string>{"10.0.0.8"});
  EXPECT_TRUE(second.isClusterSecure);
}

}  // namespace
