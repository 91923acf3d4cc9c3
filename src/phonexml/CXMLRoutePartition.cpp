// The route partition section.
#include "phonexml/CXMLRoutePartition.h"

#include "generated/imdb/routepartition.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "servicecore/ServiceUtilities.h"

void CXMLRoutePartition::BuildFromId(const std::string& id) {
  SDIScope scope("CXMLRoutePartition::BuildFromId()", SDI_TFTP_BUILD);
  // The element is named before the lookup, so an empty or unknown id still gives the empty
  // "routePartition".
  PutName("routePartition");
  QTFTPDB_ROUTEPARTITION partition;
  if (id.empty() || !qtftpdb_get_routepartition_row_given_routepartition_pkid(id, partition)) {
    return;
  }
  // A found row always writes all three children, even when the description is empty. The wizard
  // id is written as a number through stringFromLong.
  PutAttribute("uuid", toMSString(partition.pkid_m));
  PutChild("name", partition.name_m);
  PutChild("description", partition.description_m);
  PutChild("dialPlanWizardGenId", stringFromLong(partition.dialplanwizardgenid_m));
}
