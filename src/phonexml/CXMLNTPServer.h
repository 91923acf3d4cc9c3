// The "ntps" fragment of a date and time group: one "ntp" per mapped server in selection order.
// Built once per group by XMLNTPServerCache and inserted by the group's "dateTimeSetting".
// Runs on the building thread; reads copied rows only.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class QTFTPDB_NTPSERVERDATETIMESETTINGMAP;

class CXMLNTPServer : public CXMLElement {
 public:
  ~CXMLNTPServer() override = default;

  // The server list of the date and time group `id`; nameless and empty when it has none.
  void BuildFromId(const std::string& id);
  // Names this element "ntps" and adds the "ntp" of one mapping row (none when its server is
  // missing).
  void BuildFromRecord(const QTFTPDB_NTPSERVERDATETIMESETTINGMAP& ntpdtsRow);
};
