// The `ports` element of a T1/E1 digital access gateway: one channel element per port row of
// the device, by port number. Any thread; no state.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLT1Ports : public CXMLElement {
 public:
  void BuildFromId(const std::string& id);
};
