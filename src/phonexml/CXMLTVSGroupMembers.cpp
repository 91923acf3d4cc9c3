// The member list of a TVS section.
#include "phonexml/CXMLTVSGroupMembers.h"

#include "generated/imdb/telvanegroupmember.h"
#include "phonexml/CXMLTVSGroupMember.h"
#include "phonexml/SectionHelpers.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "xml/Global.h"

void CXMLTVSGroupMembers::BuildFromId(const std::string& id) {
  const std::string name = phonexml::formatted("CXMLTVSGroupMembers::BuildFromId(%s)", id.c_str());
  SDIScope scope(name.c_str(), SDI_TFTP_BUILD);
  QTFTPDB_TELVANEGROUPMEMBER_LIST members;
  // When the lookup fails this returns before PutName, leaving the element nameless and empty.
  if (!Global::Get_telvanegroupmember_List_given_fktelvanegroup(id, members)) {
    return;
  }
  PutName("members");
  // Ranks start at 0 and follow list order; for three member rows the priorities written are 0, 1
  // and 2, whatever the stored values are.
  int rank = 0;
  for (const QTFTPDB_TELVANEGROUPMEMBER& row : members) {
    CXMLTVSGroupMember member;
    // Each row's server reference is dereferenced and handed on with its rank.
    member.BuildFromId(*row.fktelvane_m, rank++);
    PutChild(member);
  }
}
