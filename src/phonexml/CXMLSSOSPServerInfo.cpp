// The single-sign-on servers.
#include "phonexml/CXMLSSOSPServerInfo.h"

#include "generated/imdb/processnode.h"
#include "phonexml/PhoneRowOrder.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"

// Names the element "ssospServers" before the scan, so the element is still written, with no
// children, when no node matches.
void CXMLSSOSPServerInfo::BuildFromRecord() {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLSSOSPServerInfo::BuildFromRecord()");
  PutName("ssospServers");
  QTFTPDB_PROCESSNODE match;
  QTFTPDB_PROCESSNODE_LIST nodes;
  // Scans the whole processnode table and keeps the rows VEXANodeFunc accepts; the
  // default-constructed match row is handed to the filter along with each row.
  qtftpdb_get_processnode_table().build_custom_list(match, nodes, VEXANodeFunc, nullptr,
                                                    QTFTPDB_CLEAR);
  // With no matching node, nothing more is added.
  if (nodes.empty()) {
    return;
  }
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
         "CXMLSSOSPServerInfo::BuildFromRecord(), Found [%d] VEXA processnode Records",
         static_cast<int>(nodes.size()));
  // One "ssospServer" per kept node, in the order the scan returned them.
  for (const QTFTPDB_PROCESSNODE& node : nodes) {
    CXMLElement* server = NewChild();
    server->PutName("ssospServer");
    server->PutAttribute("name", node.name_m);
    server->PutChild("url", "https://" + node.name_m + ":8443/ssosp");
  }
}
