// The `endpoints` element of one card of an MGCP gateway: the configured ports, ascending, then
// placeholders for the free analog phone ports when auto-registration of them is on.
// Configuration thread; no state.
#pragma once

#include <set>
#include <string>

#include "generated/imdb/mgcp.h"
#include "generated/imdb/mgcpdevicemember.h"
#include "xml/CXMLElement.h"

class CXMLMGCPEndpoints : public CXMLElement {
 public:
  void BuildFromId(const std::string& id, long slot, long subunit);

  // Whether analog phones on free ports of gateway `mRow` register by themselves: the
  // parameter switch is exactly "T" and a server of the gateway's group has it enabled.
  static bool autoRegistrationOn(const QTFTPDB_MGCP& mRow);

 private:
  void addPlaceholders(const QTFTPDB_MGCP& mRow, long slot, long subunit, int written,
                       const std::set<int>& used);
};

// Sub-unit ascending, then port ascending (the slot takes no part).
bool mgcpdevicememberCompFunc(const QTFTPDB_MGCPDEVICEMEMBER& lhs,
                              const QTFTPDB_MGCPDEVICEMEMBER& rhs);
