// The "routePartition" fragment of a route partition, rendered once per partition by
// XMLRoutePartitionCache however many calling search spaces list it. Runs on the building
// thread; reads copied rows.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLRoutePartition : public CXMLElement {
 public:
  ~CXMLRoutePartition() override = default;

  // The partition `id`; the empty "routePartition" when it is missing.
  void BuildFromId(const std::string& id);
};
