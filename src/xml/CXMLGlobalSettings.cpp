// The global settings document.
#include "xml/CXMLGlobalSettings.h"

#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"

// Filter for build_custom_list that looks at neither row and leaves the quit flag alone, so every
// portal type row is taken and the scan runs to the end.
bool getAllGlobalSettings(const QTFTPDB_TYPEPORTALURI&, const QTFTPDB_TYPEPORTALURI&, bool&,
                          void*) {
  return true;
}

void CXMLGlobalSettings::BuildFromDatabase() {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLGlobalSettings::BuildFromDatabase()");
  QTFTPDB_TYPEPORTALURI match;
  QTFTPDB_TYPEPORTALURI_LIST rows;
  if (!qtftpdb_get_typeportaluri_table().build_custom_list(match, rows, getAllGlobalSettings,
                                                           nullptr, QTFTPDB_CLEAR)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CXMLGlobalSettings::BuildFromDatabase returned no value");
    return;
  }
  PutName("GlobalSettings");
  CXMLElement* uris = NewChild();
  uris->PutName("portalURIs");
  // Rows are written in the order build_custom_list returns them, since no sort is applied.
  for (const QTFTPDB_TYPEPORTALURI& row : rows) {
    CXMLElement* uri = uris->NewChild();
    uri->PutName("portalURI");
    // The key is the row's enum as decimal text, so enum 3 gives key="3".
    uri->PutAttribute("key", stringFromLong(row.enum_m));
    uri->PutChild("name", row.name_m);
    uri->PutChild("moniker", row.moniker_m);
    uri->PutChild("uri", row.uri_m);
    // Written as the literal text "true" or "false".
    uri->PutChild("isTopLevel", row.istoplevel_m ? "true" : "false");
  }
}
