// One `unit` (slot) element of an MGCP gateway: its module and its sub-units.
// Configuration thread; no state.
#pragma once

#include "generated/imdb/mgcpslotconfig.h"
#include "xml/CXMLElement.h"

class CXMLMGCPUnit : public CXMLElement {
 public:
  void BuildFromRecord(const QTFTPDB_MGCPSLOTCONFIG& mslotRow, long slot);
};
