// The addresses of a VPN group.
#include "phonexml/CXMLVPNGroupMembers.h"

#include "generated/imdb/vpngroupvpngatewaymap.h"
#include "phonexml/CXMLVPNGroupMember.h"
#include "phonexml/SectionHelpers.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "xml/Global.h"

void CXMLVPNGroupMembers::BuildFromId(const std::string& id) {
  const std::string name = phonexml::formatted("CXMLVPNGroupMembers::BuildFromId(%s)", id.c_str());
  SDIScope scope(name.c_str(), SDI_TFTP_BUILD);
  // Named first, so "addresses" is still written when the gateway-map lookup fails.
  PutName("addresses");
  QTFTPDB_VPNGROUPVPNGATEWAYMAP_LIST maps;
  if (!Global::Get_vpngroupvpngatewaymap_List_given_fkvpngroup(id, maps)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "CXMLVPNGroupMembers::BuildFromId(%s), *** vpngroupvpngatewaymap Record not found ***",
           id.c_str());
    return;
  }
  // A missing gateway still takes its position: the numbering keeps the gap.
  int position = 0;
  // The maps are walked in the order the lookup returns them.
  for (const QTFTPDB_VPNGROUPVPNGATEWAYMAP& row : maps) {
    CXMLVPNGroupMember member;
    // The position advances even when the gateway is missing; rows A, a missing B, then C give
    // "url1", an empty member and "url3".
    member.BuildFromId(*row.fkvpngateway_m, position++);
    // Each member is added whether or not its gateway was found.
    PutChild(member);
  }
}
