// The data of one TVS server, written straight inside its "member" (no element of its own).
// Runs on the building thread; reads copied rows and the fragment caches.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLTVSTelvane : public CXMLElement {
 public:
  ~CXMLTVSTelvane() override = default;

  // Port, address and IPv6 address of the server `id`; nothing when it or its node is missing.
  void BuildFromId(const std::string& id);
};
