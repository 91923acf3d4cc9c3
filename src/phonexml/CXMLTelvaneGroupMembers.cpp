// The member list of a call-control server group.
#include "phonexml/CXMLTelvaneGroupMembers.h"

#include "generated/imdb/telvanegroupmember.h"
#include "phonexml/CXMLTelvaneGroupMember.h"
#include "phonexml/SectionHelpers.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "xml/Global.h"

void CXMLTelvaneGroupMembers::BuildFromId(const std::string& id) {
  const std::string name =
      phonexml::formatted("CXMLTelvaneGroupMembers::BuildFromId(%s)", id.c_str());
  SDIScope scope(name.c_str(), SDI_TFTP_BUILD);
  PutName("members");
  QTFTPDB_TELVANEGROUPMEMBER_LIST members;
  if (!Global::Get_telvanegroupmember_List_given_fktelvanegroup(id, members)) {
    return;
  }
  // Phones read the written priority as the order to try: the rank, not the stored value.
  int rank = 0;
  for (const QTFTPDB_TELVANEGROUPMEMBER& row : members) {
    CXMLTelvaneGroupMember member;
    member.BuildFromId(*row.fktelvane_m, rank++);
    PutChild(member);
  }
}
