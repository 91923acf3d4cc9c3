// The country elements.
#include "phonexml/CXMLCountryInfo.h"

#include "generated/imdb/typecountry.h"
#include "phonexml/EnumValueElement.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"
#include "xml/CXMLStatic.h"

namespace {

// The one lookup shared by all three builders; it narrows the id to int for the enum getter.
bool country(long id, QTFTPDB_TYPECOUNTRY& row) {
  return qtftpdb_get_typecountry_row_given_typecountry_enum(static_cast<int>(id), row);
}

}  // namespace

void CXMLCountryInfo::BuildFromId(long id) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLCountryInfo::BuildFromId(%d)",
         static_cast<int>(id));
  QTFTPDB_TYPECOUNTRY row;
  if (country(id, row)) {
    // Adds "country" as a child, while this element itself stays nameless.
    PutChild("country", row.name_m);
  }
}

void CXMLCountryInfo::BuildFromIdAsNetworkLocale(long id) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLCountryInfo::BuildFromIdAsNetworkLocale(%d)",
         static_cast<int>(id));
  QTFTPDB_TYPECOUNTRY row;
  if (country(id, row)) {
    // The country name is written with blanks turned into underscores, so a name "A B" is written
    // as "A_B".
    PutChild("networkLocale", phonexml::blanksToUnderscores(row.name_m));
  }
}

void CXMLCountryInfo::BuildFromIdAsNetworkLocaleInfo(long id) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLCountryInfo::BuildFromIdAsNetworkLocaleInfo(%d)",
         static_cast<int>(id));
  QTFTPDB_TYPECOUNTRY row;
  // An unknown country returns before PutName, leaving this element nameless and empty.
  if (!country(id, row)) {
    return;
  }
  PutName("networkLocaleInfo");
  PutChild("name", phonexml::blanksToUnderscores(row.name_m));
  // "uid" is the numeric id itself, and "version" comes from the component-version cache keyed by
  // the same id.
  PutChild("uid", stringFromLong(id));
  PutChild("version", CXMLStatic::XMLComponentVersionCache.GetNLVersion(id));
}
