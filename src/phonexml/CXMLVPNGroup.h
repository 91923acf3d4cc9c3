// The "vpnGroup" fragment of a common phone configuration: the VPN profile values, the
// concentrator addresses in priority order and the hashes of their certificates. Built once per
// common phone configuration by XMLVPNGroupCache for VPN-capable phones. Runs on the building
// thread; reads copied rows only.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLVPNGroup : public CXMLElement {
 public:
  ~CXMLVPNGroup() override = default;

  // The section of the common phone configuration `id`; nameless and empty when it or its VPN
  // group is missing.
  void BuildFromId(const std::string& id);
};
