// The `subunits` element of one slot of an MGCP gateway: one sub-unit per distinct configured
// sub-unit, ascending. Configuration thread; no state.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLMGCPSubUnits : public CXMLElement {
 public:
  void BuildFromId(const std::string& id, long slot);
};
