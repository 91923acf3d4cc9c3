// The "processNode" element of a server node: uuid, name, description and MAC address. Offered
// for documents that list server nodes. Runs on the building thread; reads copied rows.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLProcessNode : public CXMLElement {
 public:
  ~CXMLProcessNode() override = default;

  // The node `id`; the empty "processNode" when it is missing.
  void BuildFromId(const std::string& id);
};
