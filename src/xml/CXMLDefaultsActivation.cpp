// The onboarding element of the default device file.
#include "xml/CXMLDefaultsActivation.h"

#include "servicecore/ServiceUtilities.h"
#include "xml/CXMLDefaultsLoad.h"

void CXMLDefaultsActivation::BuildFromId(int model, bool activation) {
  PutName("onboardMethod" + stringFromLong(model));
  PutAttribute("model", CXMLDefaultsLoad::modelName(model));
  PutValue(activation ? "ActivationCodeOn" : "AutoRegistrationOn");
}
