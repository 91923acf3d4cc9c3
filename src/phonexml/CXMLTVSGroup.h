// The "TVS" fragment of a server group: the servers that carry the trust verification service,
// built without inner caches. Built once per group by XMLTVSGroupCache for the phone documents
// and the default configuration file.
// Runs on the building thread; reads copied rows and the fragment caches.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLTVSGroup : public CXMLElement {
 public:
  ~CXMLTVSGroup() override = default;

  // The section of the group `id`; the element without children when it is missing.
  void BuildFromId(const std::string& id);
};
