// The TVS section of a server group.
#include "phonexml/CXMLTVSGroup.h"

#include "generated/imdb/telvanegroup.h"
#include "phonexml/CXMLTVSGroupMembers.h"
#include "phonexml/SectionHelpers.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"

void CXMLTVSGroup::BuildFromId(const std::string& id) {
  const std::string name = phonexml::formatted("CXMLTVSGroup::BuildFromId(%s)", id.c_str());
  SDIScope scope(name.c_str(), SDI_TFTP_BUILD);
  // Named before the checks, so an empty id or a missing group still gives a "TVS" element with no
  // children.
  PutName("TVS");
  QTFTPDB_TELVANEGROUP group;
  // The group row is read only to confirm the group exists; none of its fields are written.
  if (id.empty() || !qtftpdb_get_telvanegroup_row_given_telvanegroup_pkid(id, group)) {
    return;
  }
  CXMLTVSGroupMembers members;
  // The member list is looked up by the same group id.
  members.BuildFromId(id);
  PutChild(members);
}
