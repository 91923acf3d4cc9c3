// The six VPN profile values of a "vpnGroup", from a VPN profile row or, when the common phone
// configuration names none, from the cluster's VPN feature configuration. Nameless: the values
// are written straight inside "vpnGroup". Runs on the building thread; reads copied rows.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLVPNProfile : public CXMLElement {
 public:
  ~CXMLVPNProfile() override = default;

  // The values of the VPN profile `id`; nothing when it is missing.
  void BuildFromId(const std::string& id);
  // The values of the VPN feature configuration rows; nothing when there are none.
  void BuildFromFeatureConfig();
};
