// The `ports` element of an analog access gateway: one port element per port row of the device,
// by port number. Any thread; no state.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLAnalogPorts : public CXMLElement {
 public:
  void BuildFromId(const std::string& id);
};
