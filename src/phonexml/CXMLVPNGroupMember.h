// One address of a VPN group: "url" + the 1-based position, holding the gateway's URL.
// Runs on the building thread; reads copied rows.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLVPNGroupMember : public CXMLElement {
 public:
  ~CXMLVPNGroupMember() override = default;

  // The address of the gateway `id` at the 0-based position `priority`; nameless and empty when
  // the gateway is missing.
  void BuildFromId(const std::string& id, int priority);
};
