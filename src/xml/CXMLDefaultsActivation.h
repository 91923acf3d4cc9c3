// One `onboardMethod<model>` element of the default device file: whether a model prefers an
// activation code over auto-registration. Any thread; no state.
#pragma once

#include "xml/CXMLElement.h"

class CXMLDefaultsActivation : public CXMLElement {
 public:
  void BuildFromId(int model, bool activation);
};
