// One member of a TVS section.
#include "phonexml/CXMLTVSGroupMember.h"

#include "phonexml/CXMLTVSTelvane.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"

void CXMLTVSGroupMember::BuildFromId(const std::string& id, int priority) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLTVSGroupMember::BuildFromId(), priority[%d]",
         priority);
  PutName("member");
  // The rank passed in by the caller is written as decimal text, not a stored priority value.
  PutAttribute("priority", stringFromLong(priority));
  CXMLTVSTelvane server;
  // The server's port and addresses are built separately and added as this member's child.
  server.BuildFromId(id);
  PutChild(server);
}
