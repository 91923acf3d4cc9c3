// The country elements of a network locale: "country" with the country's name, "networkLocale"
// with the name as a file-name part, and the "networkLocaleInfo" block. The first two are added
// as children of this nameless element. Runs on the building thread; reads copied rows and the
// component-version cache.
#pragma once

#include "xml/CXMLElement.h"

class CXMLCountryInfo : public CXMLElement {
 public:
  ~CXMLCountryInfo() override = default;

  // Adds "country"; nothing when the country `id` is unknown.
  void BuildFromId(long id);
  // Adds "networkLocale" (blanks as "_"); nothing when unknown.
  void BuildFromIdAsNetworkLocale(long id);
  // Names this element "networkLocaleInfo" with "name", "uid" and "version"; nameless and
  // empty when unknown.
  void BuildFromIdAsNetworkLocaleInfo(long id);
};
