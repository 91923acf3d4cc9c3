// The "winCharSet" element: the name of a character set enumeration value, empty when the value is
// unknown. Runs on the building thread; reads copied rows.
#pragma once

#include "xml/CXMLElement.h"

class CXMLWinCharSetInfo : public CXMLElement {
 public:
  ~CXMLWinCharSetInfo() override = default;

  void BuildFromId(long id);
};
