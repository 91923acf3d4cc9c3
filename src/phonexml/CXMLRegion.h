// The "region" element of a region. No document carries it today; it is kept beside the other
// group sections. Runs on the building thread; reads copied rows only.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLRegion : public CXMLElement {
 public:
  ~CXMLRegion() override = default;

  // The element of the region `id`; nameless and empty when it is missing.
  void BuildFromId(const std::string& id);
};
