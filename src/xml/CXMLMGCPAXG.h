// The flat profile of the analog gateway product: its default fragments, its own and its
// devices' vendor XML, a few cluster-wide settings and per port this node as proxy (and, for
// user-side ports, as music-on-hold and voice-mail server) with silence suppression, the site's
// dial plan and transfer-on-hangup. Configuration thread; no state.
#pragma once

#include <string>

#include "generated/imdb/mgcp.h"
#include "generated/imdb/mgcpdevicemember.h"
#include "xml/CXMLElement.h"

class CXMLMGCPAXG : public CXMLElement {
 public:
  void BuildFromRow(const QTFTPDB_MGCP& mgcpRow);
  // The dial plan of the site of the member's device pool (the roaming pool when the device
  // roams); unchanged when none is found. Database errors pass as odbc::SQLException.
  void GetDialRuleForAXG2400(const QTFTPDB_MGCPDEVICEMEMBER& mdRow, std::string& siteDialPlan);

  static const char* const kDeclaration;
  // The flat-profile schema's namespace and location (the gateway's own).
  static const char* const kNamespace;
  static const char* const kSchemaLocation;
  // The site query; its one "?" takes the device pool's pkid.
  static const char* const kSiteQuery;
};
