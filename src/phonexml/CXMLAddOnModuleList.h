// The "addOnModules" element of a phone's (or an MGCP endpoint's) document: one "addOnModule"
// per key expansion module, from the device's module rows or from the module summary of a
// visiting phone's cross-cluster record. Named only when there is a module to list, so an
// element without modules writes nothing. One object per build on the building thread.
#pragma once

#include <string>

#include "generated/imdb/device.h"
#include "generated/imdb/emccdynamic.h"
#include "xml/CXMLElement.h"

class CXMLAddOnModuleList : public CXMLElement {
 public:
  CXMLAddOnModuleList() = default;
  ~CXMLAddOnModuleList() override = default;

  // The modules of a device of this cluster, ordered by module index.
  void BuildFromRecord(const QTFTPDB_DEVICE& device, std::string emdynamic_fkphonetemplate);
  // The modules a visiting phone's record summarises as "count:model:load".
  void BuildFromRecord(const QTFTPDB_EMCCDYNAMIC& emccdRow, std::string emdynamic_fkphonetemplate);
};
