// The "authenticationMode" element: the name of a authentication mode enumeration value, empty when
// the value is unknown. Runs on the building thread; reads copied rows.
#pragma once

#include "xml/CXMLElement.h"

class CXMLAuthenticationModeInfo : public CXMLElement {
 public:
  ~CXMLAuthenticationModeInfo() override = default;

  void BuildFromId(long id);
};
