// The "telvaneGroup" fragment of a call-control server group: name, TFTP-default flag and the
// cached members fragment. Built once per group by XMLTelvaneGroupCache for the device pool
// section, the gateway unit file and the default configuration file.
// Runs on the building thread; reads copied rows and the fragment caches.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLTelvaneGroup : public CXMLElement {
 public:
  ~CXMLTelvaneGroup() override = default;

  // The section of the group `id`; the element without children when it is missing.
  void BuildFromId(const std::string& id);
};
