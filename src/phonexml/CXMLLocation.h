// The "location" fragment of a location: identity and bandwidth figures. Built once per
// location by XMLLocationCache for the gateway and media-resource documents. Runs on the
// building thread; reads copied rows only.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLLocation : public CXMLElement {
 public:
  ~CXMLLocation() override = default;

  // The section of the location `id`; nameless and empty when it is missing.
  void BuildFromId(const std::string& id);
};
