// The "userLocale" block of a user locale: name (blanks as "_"), uid, language code, version and
// character set. Runs on the building thread; reads copied rows and the component-version cache.
#pragma once

#include "xml/CXMLElement.h"

class CXMLUserLocaleInfo : public CXMLElement {
 public:
  ~CXMLUserLocaleInfo() override = default;

  // Names this element "userLocale" and fills it; nameless and empty when `id` is unknown.
  void BuildFromIdTFTP(long id);
};
