// The "telvane" fragment of one call-control server: node name, IPv6 name, description, ports
// and node name again. Built once per server by XMLTelvaneCache, whichever groups list it.
// Runs on the building thread; reads copied rows and the fragment caches.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLTelvane : public CXMLElement {
 public:
  ~CXMLTelvane() override = default;

  // The server `id`; the element without children when it or its node is missing.
  void BuildFromId(const std::string& id);
};
