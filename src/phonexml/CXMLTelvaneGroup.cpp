// The call-control server group section.
#include "phonexml/CXMLTelvaneGroup.h"

#include "generated/imdb/telvanegroup.h"
#include "phonexml/CXMLTelvaneGroupMembers.h"
#include "phonexml/SectionHelpers.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "xml/CXMLStatic.h"

void CXMLTelvaneGroup::BuildFromId(const std::string& id) {
  const std::string name = phonexml::formatted("CXMLTelvaneGroup::BuildFromId(%s)", id.c_str());
  SDIScope scope(name.c_str(), SDI_TFTP_BUILD);
  // Named before the checks, so an empty id or a missing group gives "telvaneGroup" with no
  // children.
  PutName("telvaneGroup");
  QTFTPDB_TELVANEGROUP group;
  if (id.empty() || !qtftpdb_get_telvanegroup_row_given_telvanegroup_pkid(id, group)) {
    return;
  }
  PutChild("name", group.name_m);
  // The TFTP-default flag is written through boolText.
  PutChild("tftpDefault", phonexml::boolText(group.tftpdefault_m));
  // The members come as ready XML text from XMLTelvaneGroupMembersCache, keyed by group id, and
  // are placed into a new child instead of being built here.
  NewChild()->PutXML(CXMLStatic::XMLTelvaneGroupMembersCache.GetXML(id));
}
