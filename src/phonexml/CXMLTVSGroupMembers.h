// The "members" of a TVS section: one "member" per member row in ascending priority, numbered by
// rank; nameless and empty when the group has no member rows.
// Runs on the building thread; reads copied rows and the fragment caches.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLTVSGroupMembers : public CXMLElement {
 public:
  ~CXMLTVSGroupMembers() override = default;

  void BuildFromId(const std::string& id);
};
