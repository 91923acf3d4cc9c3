// The shape of the phone sections' value elements: a named element whose value is one column of
// an enumeration row, left empty when the row is missing.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

namespace phonexml {

// Names `element`, then sets its value to `column` of the row that `lookup` finds for `id`.
template <class Row, class Lookup>
void fillEnumValue(CXMLElement& element, const char* name, long id, Lookup lookup,
                   std::string Row::*column) {
  element.PutName(name);
  Row row;
  if (lookup(static_cast<int>(id), row)) {
    element.PutValue(row.*column);
  }
}

// Every blank written as "_", nothing else changed (locale names in file names).
inline std::string blanksToUnderscores(std::string text) {
  for (char& c : text) {
    if (c == ' ') {
      c = '_';
    }
  }
  return text;
}

}  // namespace phonexml
