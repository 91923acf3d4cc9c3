// The date and time group section.
#include "phonexml/CXMLDateTimeSetting.h"

#include "generated/imdb/datetimesetting.h"
#include "generated/imdb/typetimezone.h"
#include "phonexml/CXMLNTPServer.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "servicecore/ServiceUtilities.h"
#include "xml/CXMLStatic.h"

void CXMLDateTimeSetting::BuildFromId(const std::string& id) {
  SDIScope scope("CXMLDateTimeSetting::BuildFromId()", SDI_TFTP_BUILD);
  // The pool section carries the element even when the group is gone.
  PutName("dateTimeSetting");
  QTFTPDB_DATETIMESETTING row;
  // An empty id or a missing group leaves "dateTimeSetting" with no uuid and no children.
  if (id.empty() || !qtftpdb_get_datetimesetting_row_given_datetimesetting_pkid(id, row)) {
    return;
  }
  PutAttribute("uuid", toMSString(row.pkid_m));
  PutChild("name", row.name_m);
  PutChild("dateTemplate", row.datetemplate_m);
  QTFTPDB_TYPETIMEZONE zone;
  // A known zone writes its legacy name as "timeZone" and its name as "olsonTimeZone"; an unknown
  // zone writes an empty "timeZone" and no "olsonTimeZone".
  if (qtftpdb_get_typetimezone_row_given_typetimezone_enum(row.tktimezone_m, zone)) {
    PutChild("timeZone", zone.legacyname_m);
    PutChild("olsonTimeZone", zone.name_m);
  } else {
    PutChild("timeZone", std::string());
  }
  // The NTP list is fetched from its cache under the group id, so every pool sharing the group
  // shares one fragment.
  NewChild()->PutXML(CXMLStatic::XMLNTPServerCache.GetXML(id));
}
