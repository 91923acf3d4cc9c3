// The SRST reference section.
#include "phonexml/CXMLSRSTInfo.h"

#include "generated/imdb/srst.h"
#include "generated/imdb/typesrstoption.h"
#include "phonexml/SectionHelpers.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "servicecore/ClusterSecurity.h"
#include "servicecore/ServiceUtilities.h"

void CXMLSRSTInfo::BuildFromId(const std::string& id) {
  SDIScope scope("CXMLSRSTInfo::BuildFromId()", SDI_TFTP_BUILD);
  // The pool's text is exchanged by element name for a roaming pool: always write the element.
  PutName("srstInfo");
  QTFTPDB_SRST row;
  // An empty id or a missing row leaves "srstInfo" named but with no attribute or child.
  if (id.empty() || !qtftpdb_get_srst_row_given_srst_pkid(id, row)) {
    return;
  }
  PutAttribute("uuid", toMSString(row.pkid_m));
  PutChild("name", row.name_m);
  QTFTPDB_TYPESRSTOPTION option;
  // An unknown option enumeration writes an empty "srstOption".
  PutChild("srstOption",
           qtftpdb_get_typesrstoption_row_given_typesrstoption_enum(row.tksrstoption_m, option)
               ? option.name_m
               : std::string());
  PutChild("userModifiable", phonexml::boolText(row.usermodifiable_m));
  PutChild("ipAddr1", row.ipaddr1_m);
  PutChild("port1", stringFromLong(row.port1_m));
  PutChild("ipAddr2", row.ipaddr2_m);
  PutChild("port2", stringFromLong(row.port2_m));
  PutChild("ipAddr3", row.ipaddr3_m);
  PutChild("port3", stringFromLong(row.port3_m));
  PutChild("sipIpAddr1", row.sipipaddr1_m);
  PutChild("sipPort1", stringFromLong(row.sipport1_m));
  // Only the first SIP server has an IPv6 child, written next to its IPv4 address.
  PutChild("sipIpV6Addr1", row.sipipv6addr_m);
  PutChild("sipIpAddr2", row.sipipaddr2_m);
  PutChild("sipPort2", stringFromLong(row.sipport2_m));
  PutChild("sipIpAddr3", row.sipipaddr3_m);
  PutChild("sipPort3", stringFromLong(row.sipport3_m));
  // The certificate is written only when the cluster is secure and the row is flagged secure.
  // Otherwise "isSecure" is "false" and no certificate child is written.
  if (clusterSecurity().clusterIsSecure() && row.issecure_m) {
    PutChild("isSecure", "true");
    PutChild("certificate", row.certificate_m);
  } else {
    PutChild("isSecure", "false");
  }
}
