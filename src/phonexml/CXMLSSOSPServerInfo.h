// The "ssospServers" element of a SIP phone's document: one "ssospServer" per voice node that is
// not a system node, in table-scan order; written even when there is none. One object per build.
#pragma once

#include "xml/CXMLElement.h"

class CXMLSSOSPServerInfo : public CXMLElement {
 public:
  void BuildFromRecord();
};
