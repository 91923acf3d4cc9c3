// One call-control server.
#include "phonexml/CXMLTelvane.h"

#include "generated/imdb/processnode.h"
#include "generated/imdb/telvane.h"
#include "phonexml/CXMLTelvanePorts.h"
#include "phonexml/SectionHelpers.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"

void CXMLTelvane::BuildFromId(const std::string& id) {
  // Named first, so a missing server or node still yields a "telvane" element with no children.
  PutName("telvane");
  QTFTPDB_TELVANE server;
  if (!qtftpdb_get_telvane_row_given_telvane_pkid(id, server)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "*** CXMLTelvane::BuildFromId(%s), Not Found ***",
           id.c_str());
    return;
  }
  QTFTPDB_PROCESSNODE node;
  // The node comes from the server's processnode reference; its name supplies both "name" and
  // "processNodeName".
  if (!qtftpdb_get_processnode_row_given_processnode_pkid(*server.fkprocessnode_m, node)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "*** CXMLTelvane::BuildFromId(%s), processnode(%s) Not Found ***", id.c_str(),
           server.fkprocessnode_m->c_str());
    return;
  }
  PutChild("name", node.name_m);
  // "ipv6Addr" appears only when IPv6 is enabled, and always after "name".
  if (phonexml::ipv6Enabled()) {
    PutChild("ipv6Addr", node.ipv6name_m);
  }
  PutChild("description", server.description_m);
  CXMLTelvanePorts ports;
  // Ports are built from the same server row and sit between "description" and "processNodeName".
  ports.BuildFromRecord(server);
  PutChild(ports);
  // The node name is written a second time here, as the last child.
  PutChild("processNodeName", node.name_m);
}
