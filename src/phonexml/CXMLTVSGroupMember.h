// One "member" of a TVS section: its rank and the server's port and addresses.
// Runs on the building thread; reads copied rows and the fragment caches.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLTVSGroupMember : public CXMLElement {
 public:
  ~CXMLTVSGroupMember() override = default;

  // The member for the server `id` at the 0-based rank `priority`.
  void BuildFromId(const std::string& id, int priority);
};
