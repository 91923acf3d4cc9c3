// The global settings document ("global-settings.xml"): the portal addresses of the cluster, one
// per portal type row. Built on the configuration thread and, for the single file, on request
// threads; no state of its own.
#pragma once

#include "generated/imdb/typeportaluri.h"
#include "xml/CXMLElement.h"

class CXMLGlobalSettings : public CXMLElement {
 public:
  // Fills the element; with no portal type it stays nameless, so the document is empty.
  void BuildFromDatabase();
};

// Scan filter that takes every portal type row and never stops the scan.
bool getAllGlobalSettings(const QTFTPDB_TYPEPORTALURI& contRow,
                          const QTFTPDB_TYPEPORTALURI& matchRow, bool& quit, void* app_object);
