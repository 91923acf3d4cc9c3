// The "capfList" element of the full and reduced phone documents: the active CAPF server with
// its phone port (and IPv6 address when IPv6 is enabled). One object per build.
#pragma once

#include "xml/CXMLElement.h"

class CXMLCapfList : public CXMLElement {
 public:
  void BuildFromDatabase();
};
