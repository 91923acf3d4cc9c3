// The "srstInfo" fragment of a survivable remote-site reference. Built once per reference by
// XMLSRSTInfoCache for the device pool section. Runs on the building thread; reads copied rows.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLSRSTInfo : public CXMLElement {
 public:
  ~CXMLSRSTInfo() override = default;

  // The section of the SRST reference `id`; the empty "srstInfo" when it is missing.
  void BuildFromId(const std::string& id);
};
