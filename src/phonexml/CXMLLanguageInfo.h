// The "langCode" element: the name of a language code enumeration value, empty when the value is
// unknown. Runs on the building thread; reads copied rows.
#pragma once

#include "xml/CXMLElement.h"

class CXMLLanguageInfo : public CXMLElement {
 public:
  ~CXMLLanguageInfo() override = default;

  void BuildFromId(long id);
};
