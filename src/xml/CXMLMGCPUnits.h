// The `units` element of an MGCP gateway: one unit per distinct slot, ascending.
// Configuration thread; no state.
#pragma once

#include <string>

#include "generated/imdb/mgcpslotconfig.h"
#include "xml/CXMLElement.h"

class CXMLMGCPUnits : public CXMLElement {
 public:
  void BuildFromId(const std::string& id);
};

// Slot ascending, then sub-unit ascending.
bool mgcpslotconfigCompFunc(const QTFTPDB_MGCPSLOTCONFIG& lhs, const QTFTPDB_MGCPSLOTCONFIG& rhs);
