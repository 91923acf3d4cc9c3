// One `loadInformation<model>` element of the default device file: the firmware load of a model,
// with the model's name. Any thread; no state.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLDefaultsLoad : public CXMLElement {
 public:
  void BuildFromId(int model, const std::string& load);
  // The model's name, or the empty text when the model table has no row for it.
  static std::string modelName(int model);
};
