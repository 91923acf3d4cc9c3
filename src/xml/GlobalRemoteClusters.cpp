// The remote clusters whose TFTP servers the off-cluster search may ask, read at runtime start
// from the in-memory remote cluster service map.
#include <list>

#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceSignalPayloads.h"
#include "xml/Global.h"

namespace {

// The remote cluster's TFTP service.
constexpr int kTftpService = 4;

}  // namespace

// A filter for build_custom_list that keeps a row only when it is the TFTP service, enabled,
// remotely activated and has at least one address; it ignores the match row, the flag and the
// pointer.
bool Global::returnAllRowsWithIPconfigured(const QTFTPDB_REMOTECLUSTERSERVICEMAPDYNAMIC& row,
                                           const QTFTPDB_REMOTECLUSTERSERVICEMAPDYNAMIC&, bool&,
                                           void*) {
  // For example, a row of service 4 that is enabled and activated but has all three addresses
  // empty is dropped, so no peer is ever built without an address.
  return row.tkinterclusterservice_m == kTftpService && row.enabled_m && row.isremoteactivated_m &&
         (!row.remoteipaddr1_m.empty() || !row.remoteipaddr2_m.empty() ||
          !row.remoteipaddr3_m.empty());
}

bool Global::Load_RemoteClusters_Info(std::list<ClusterGWApiTftpPeer>& tftpPeerList) {
  QTFTPDB_REMOTECLUSTERSERVICEMAPDYNAMIC_LIST rows;
  const QTFTPDB_REMOTECLUSTERSERVICEMAPDYNAMIC match;
  qtftpdb_get_remoteclusterservicemapdynamic_table().build_custom_list(
      match, rows, returnAllRowsWithIPconfigured, nullptr, QTFTPDB_CLEAR);
  // Each kept row gives one peer, keyed by the row's pkid.
  for (const QTFTPDB_REMOTECLUSTERSERVICEMAPDYNAMIC& row : rows) {
    ClusterGWApiTftpPeer peer;
    peer.clusterId = row.pkid_m;
    // The addresses keep their order 1, 2, 3 and empty ones are skipped. For example, an empty ip1
    // with ip2 and ip3 set gives ipAddrStrs = [ip2, ip3].
    for (const std::string* address :
         {&row.remoteipaddr1_m, &row.remoteipaddr2_m, &row.remoteipaddr3_m}) {
      if (!address->empty()) {
        peer.ipAddrStrs.push_back(*address);
      }
    }
    peer.isClusterSecure = row.isclustersecure_m;
    tracef(SDI_TFTP_SYSTEM | SDI_LEVEL_DETAILED,
           "remoteclusterservicemapdynamic record [pkid, ip1, ip2, ip3,secure] (%s) (%s) (%s) (%s) "
           "(%s) ",
           row.pkid_m.c_str(), row.remoteipaddr1_m.c_str(), row.remoteipaddr2_m.c_str(),
           row.remoteipaddr3_m.c_str(), row.isclustersecure_m ? "true" : "flase");
    // Peers are appended, so entries already in the caller's list stay.
    tftpPeerList.push_back(std::move(peer));
  }
  // True in every case, also when no row matched.
  return true;
}
