// The members of a calling search space.
#include "phonexml/CXMLCallingSearchSpaceMembers.h"

#include "generated/imdb/callingsearchspacemember.h"
#include "phonexml/CXMLCallingSearchSpaceMember.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"

void CXMLCallingSearchSpaceMembers::BuildFromId(const std::string& id) {
  SDIScope scope("CXMLCallingSearchSpaceMembers::BuildFromId", SDI_TFTP_BUILD);
  // Named before the id check, so an empty id, a failed lookup or a space without members all
  // still yield an empty "members" element.
  PutName("members");
  if (id.empty()) {
    return;
  }
  QTFTPDB_CALLINGSEARCHSPACEMEMBER_LIST members;
  // A failed lookup and an empty result are handled alike: both are traced at the significant
  // level and leave "members" with no children.
  if (!qtftpdb_get_callingsearchspacemember_table().build_list_given_fkcallingsearchspace(
          id, members, nullptr, nullptr, QTFTPDB_CLEAR) ||
      members.empty()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "*** callingsearchspacemember Record not Found, fkCallingSearchSpace[%s] ***",
           id.c_str());
    return;
  }
  // Table order: the routing order travels in each member's "index".
  for (const QTFTPDB_CALLINGSEARCHSPACEMEMBER& row : members) {
    // Each row gets its own member element, built from that row and then added as a child.
    CXMLCallingSearchSpaceMember member;
    member.BuildFromRecord(row);
    PutChild(member);
  }
}
