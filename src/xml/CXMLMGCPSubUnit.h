// One `subunit` (card) element of an MGCP gateway: its card type and its endpoints.
// Configuration thread; no state.
#pragma once

#include "generated/imdb/mgcpslotconfig.h"
#include "xml/CXMLElement.h"

class CXMLMGCPSubUnit : public CXMLElement {
 public:
  void BuildFromRecord(const QTFTPDB_MGCPSLOTCONFIG& mslotRow);
  // Card types whose ports are always numbered as sub-unit 0.
  static bool numberedAsSubunitZero(int vic);
};
