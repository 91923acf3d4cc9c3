// The region element.
#include "phonexml/CXMLRegion.h"

#include "generated/imdb/region.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "servicecore/ServiceUtilities.h"

// Unlike the route partition, the name is set only after the row is found. An empty or missing id
// leaves the element nameless, with no attribute or child.
void CXMLRegion::BuildFromId(const std::string& id) {
  SDIScope scope("CXMLRegion::BuildFromId()", SDI_TFTP_BUILD);
  QTFTPDB_REGION row;
  if (id.empty() || !qtftpdb_get_region_row_given_region_pkid(id, row)) {
    return;
  }
  PutName("region");
  PutAttribute("uuid", toMSString(row.pkid_m));
  PutChild("name", row.name_m);
}
