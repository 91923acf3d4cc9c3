// The calling search space section.
#include "phonexml/CXMLCallingSearchSpace.h"

#include "generated/imdb/callingsearchspace.h"
#include "phonexml/CXMLCallingSearchSpaceMembers.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "servicecore/ServiceUtilities.h"
#include "xml/CXMLStatic.h"

void CXMLCallingSearchSpace::BuildFromId(const std::string& id) {
  SDIScope scope("CXMLCallingSearchSpace::BuildFromId()", SDI_TFTP_BUILD);
  QTFTPDB_CALLINGSEARCHSPACE css;
  // An empty or unknown id returns before PutName, so the element stays nameless with no uuid or
  // children; the members fragment is then not requested either.
  if (id.empty() || !qtftpdb_get_callingsearchspace_row_given_callingsearchspace_pkid(id, css)) {
    return;
  }
  PutName("callingSearchSpace");
  PutAttribute("uuid", toMSString(css.pkid_m));
  PutChild("name", css.name_m);
  PutChild("description", css.description_m);
  PutChild("clause", css.clause_m);
  // "ID" here, "Id" in the partition: both spellings are part of the format.
  PutChild("dialPlanWizardGenID", stringFromLong(css.dialplanwizardgenid_m));
  // The members fragment is fetched from its cache under the same id, so each calling search
  // space's members are built once and pasted here as ready XML.
  NewChild()->PutXML(CXMLStatic::XMLCallingSearchSpaceMembersCache.GetXML(id));
}
