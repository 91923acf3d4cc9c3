// The SIP profile fragment of a SIP phone's "sipProfile" element: proxies, call features, SIP
// stack timers, media ports and the parameter-driven settings, the same for every phone of the
// profile. Built once per profile by XMLSIPProfileCache; nameless, so the cached text is the
// children alone. Runs on the building thread; reads copied rows, the parameter cache and the
// read-only hard-coded SIP set.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class QTFTPDB_SIPPROFILE;

class CXMLSIPProfile : public CXMLElement {
 public:
  ~CXMLSIPProfile() override = default;

  // The fragment of the profile `id`; nothing when it is empty or missing.
  void BuildFromId(const std::string& id);
  // Appends the children of the profile row.
  void BuildFromRecord(const QTFTPDB_SIPPROFILE& sippRow);
};
