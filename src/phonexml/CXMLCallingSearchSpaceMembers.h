// The "members" fragment of a calling search space, in table order, each member carrying its
// own sort order. Built once per calling search space by XMLCallingSearchSpaceMembersCache.
// Runs on the building thread; reads copied rows and the partition cache.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLCallingSearchSpaceMembers : public CXMLElement {
 public:
  ~CXMLCallingSearchSpaceMembers() override = default;

  // The members of `id`; the empty "members" when it has none.
  void BuildFromId(const std::string& id);
};
