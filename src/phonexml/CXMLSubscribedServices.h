// The "services" list of a device's subscribed phone services, as the MGCP endpoint phone
// document carries it. Runs on the building thread; reads copied rows.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLSubscribedServices : public CXMLElement {
 public:
  ~CXMLSubscribedServices() override = default;

  // Every subscription of `fkDevice` in table order; the empty "services" when it has none.
  void BuildFromId(const std::string& fkDevice);
};
