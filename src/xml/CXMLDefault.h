// The default device configuration document ("XMLDefault.cnf.xml") for phones the cluster does
// not know yet: auto-registration, provisioning modes, addressing preferences, the server and
// TVS groups, the firmware load and onboarding method per model. Built on the configuration
// thread and at request time; no state of its own.
#pragma once

#include <string>

#include "generated/imdb/processconfig.h"
#include "generated/imdb/processnode.h"
#include "xml/CXMLElement.h"

class CXMLDefault : public CXMLElement {
 public:
  // Fills the element "Default". A database error (odbc::SQLException) is traced and passed
  // on; any other failure ends the build quietly with the document as far as it got.
  void BuildFromDatabase();

  // The two load queries' texts for auto-registration protocol `protocol` (exposed for tests).
  static std::string loadQuery(long protocol);
  static const char* const kOnboardingQuery;

 private:
  void build();
};

// Scan filter: the first voice publisher node (node usage 0, role 1); stops the scan.
bool findVoicePublisherNodeFunct(const QTFTPDB_PROCESSNODE& contRow,
                                 const QTFTPDB_PROCESSNODE& matchRow, bool& quit, void* app_object);
// Scan filter: the row of parameter "EnableAutoRegistrationforFXSports"; stops the scan.
bool getEnableAutoReg(const QTFTPDB_PROCESSCONFIG& contRow, const QTFTPDB_PROCESSCONFIG& matchRow,
                      bool& quit, void* app_object);
