// One "member" of a call-control server group: its rank and the cached server fragment.
// Runs on the building thread; reads copied rows and the fragment caches.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLTelvaneGroupMember : public CXMLElement {
 public:
  ~CXMLTelvaneGroupMember() override = default;

  // The member for the server `id` at the 0-based rank `priority`.
  void BuildFromId(const std::string& id, int priority);
};
