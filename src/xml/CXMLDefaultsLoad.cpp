// The load element of the default device file.
#include "xml/CXMLDefaultsLoad.h"

#include "generated/imdb/typemodel.h"
#include "servicecore/ServiceUtilities.h"

// Both the load and the onboarding elements of a model use this name, so they carry the same model
// attribute. An unknown model gives an empty attribute, not a missing one.
std::string CXMLDefaultsLoad::modelName(int model) {
  QTFTPDB_TYPEMODEL row;
  return qtftpdb_get_typemodel_row_given_typemodel_enum(model, row) ? row.name_m : std::string();
}

void CXMLDefaultsLoad::BuildFromId(int model, const std::string& load) {
  PutName("loadInformation" + stringFromLong(model));
  PutAttribute("model", modelName(model));
  PutValue(load);
}
