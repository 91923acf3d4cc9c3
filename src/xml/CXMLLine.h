// The `line` element of one analog gateway port: the directory number mapped to the port's
// number on the device, with its label, display and ring setting. Any thread; no state.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLLine : public CXMLElement {
 public:
  void BuildFromId(const std::string& id, int port);
};
