// One address of a VPN group.
#include "phonexml/CXMLVPNGroupMember.h"

#include "generated/imdb/vpngateway.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"

void CXMLVPNGroupMember::BuildFromId(const std::string& id, int priority) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLVPNGroupMember::BuildFromId(), priority[%d]",
         priority);
  QTFTPDB_VPNGATEWAY gateway;
  // A missing gateway returns before PutName, so this element is left nameless and empty.
  if (!qtftpdb_get_vpngateway_row_given_vpngateway_pkid(id, gateway)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "CXMLVPNGroupMember::BuildFromId(%s), *** vpngateway Record not found ***", id.c_str());
    return;
  }
  // The name is the 0-based position plus one: position 0 gives "url1".
  PutName("url" + stringFromLong(priority + 1));
  // The gateway's URL is the element's text value.
  PutValue(gateway.url_m);
}
