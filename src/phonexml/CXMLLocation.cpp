// The location section.
#include "phonexml/CXMLLocation.h"

#include "generated/imdb/location.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"

void CXMLLocation::BuildFromId(const std::string& id) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLLocation::BuildFromId(%s)", id.c_str());
  QTFTPDB_LOCATION row;
  // An empty id or a missing row returns before PutName, leaving the element nameless and
  // childless.
  if (id.empty() || !qtftpdb_get_location_row_given_location_pkid(id, row)) {
    return;
  }
  PutName("location");
  // The uuid is the row key passed through toMSString; the numbers are the within-location audio
  // and video bandwidth.
  PutAttribute("uuid", toMSString(row.pkid_m));
  PutChild("name", row.name_m);
  PutChild("id", stringFromLong(row.id_m));
  PutChild("kbits", stringFromLong(row.withinlocation_kbits_m));
  PutChild("videoKbits", stringFromLong(row.withinlocation_videokbits_m));
}
