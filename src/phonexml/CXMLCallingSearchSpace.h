// The "callingSearchSpace" fragment of the gateway and media-resource documents: name,
// description, clause and the cached members fragment. Built once per calling search space by
// XMLCallingSearchSpaceCache. Runs on the building thread; reads copied rows and the caches.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLCallingSearchSpace : public CXMLElement {
 public:
  ~CXMLCallingSearchSpace() override = default;

  // The calling search space `id`; nameless and empty when it is missing.
  void BuildFromId(const std::string& id);
};
