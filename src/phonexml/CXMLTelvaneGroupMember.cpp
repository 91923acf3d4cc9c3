// One member of a call-control server group.
#include "phonexml/CXMLTelvaneGroupMember.h"

#include "phonexml/CXMLTelvane.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"
#include "xml/CXMLStatic.h"

void CXMLTelvaneGroupMember::BuildFromId(const std::string& id, int priority) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLTelvaneGroupMember::BuildFromId(), priority[%d]",
         priority);
  PutName("member");
  // The priority written is the caller's 0-based rank.
  PutAttribute("priority", stringFromLong(priority));
  // The server fragment is taken as XML text from XMLTelvaneCache by server id, so no CXMLTelvane
  // is built here.
  NewChild()->PutXML(CXMLStatic::XMLTelvaneCache.GetXML(id));
}
