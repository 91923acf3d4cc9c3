// The CAPF server list.
#include "phonexml/CXMLCapfList.h"

#include "phonexml/PhoneBuild.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "xml/CXMLStatic.h"

void CXMLCapfList::BuildFromDatabase() {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLCapfList::BuildFromDatabase()");
  PutName("capfList");
  // Only the one active CAPF node is listed, as the single "capf" child of "capfList".
  CXMLElement* capf = NewChild();
  capf->PutName("capf");
  capf->PutChild("phonePort", paramText("capfphoneport"));
  capf->PutChild("processNodeName", CXMLStatic::XMLProcessNodeCache.GetActiveCAPFNode());
  // When IPv6 is not enabled for the service, "capf" carries only the phone port and the node
  // name.
  if (serviceIpv6Enabled()) {
    capf->PutChild("ipv6Addr", CXMLStatic::XMLProcessNodeCache.GetActiveCAPFNodeIPv6Addr());
  }
}
