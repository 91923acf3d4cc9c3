// The "members" fragment of a call-control server group: one "member" per member row in
// ascending priority, numbered by rank. Built once per group by XMLTelvaneGroupMembersCache.
// Runs on the building thread; reads copied rows and the fragment caches.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLTelvaneGroupMembers : public CXMLElement {
 public:
  ~CXMLTelvaneGroupMembers() override = default;

  // The member list of the group `id`; the empty "members" when it has none.
  void BuildFromId(const std::string& id);
};
