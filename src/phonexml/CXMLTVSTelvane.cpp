// The data of one TVS server.
#include "phonexml/CXMLTVSTelvane.h"

#include "generated/imdb/processnode.h"
#include "generated/imdb/telvane.h"
#include "phonexml/SectionHelpers.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"
#include "xml/CXMLStatic.h"

void CXMLTVSTelvane::BuildFromId(const std::string& id) {
  QTFTPDB_TELVANE server;
  // A missing server row adds nothing at all.
  if (!qtftpdb_get_telvane_row_given_telvane_pkid(id, server)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "*** CXMLTVSTelvane::BuildFromId(%s), Not Found ***", id.c_str());
    return;
  }
  QTFTPDB_PROCESSNODE node;
  // The node is found through the server's processnode reference; if it is missing, nothing is
  // added either.
  if (!qtftpdb_get_processnode_row_given_processnode_pkid(*server.fkprocessnode_m, node)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "*** CXMLTVSTelvane::BuildFromId(%s), processnode(%s) Not Found ***", id.c_str(),
           server.fkprocessnode_m->c_str());
    return;
  }
  // The port is the enterprise parameter "TVSPort", with 0 as the fallback, so every server gets
  // the same port.
  PutChild("port", stringFromLong(CXMLStatic::XMLEnterpriseParamsCache.GetInt("TVSPort", 0)));
  // The address is the node's name.
  PutChild("address", node.name_m);
  if (phonexml::ipv6Enabled()) {
    // "ipv6Addr" is written only when IPv6 is enabled.
    PutChild("ipv6Addr", node.ipv6name_m);
  }
}
