// The "addresses" of a VPN group: "url1", "url2", ... per gateway in ascending priority, with a
// gap where a gateway row is missing. Runs on the building thread; reads copied rows.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLVPNGroupMembers : public CXMLElement {
 public:
  ~CXMLVPNGroupMembers() override = default;

  void BuildFromId(const std::string& id);
};
