// The firmware load of a model and protocol from the defaults table, and the default softkey
// template, kept once found until the full build clears it. One object,
// CXMLStatic::XMLDefaultsCache; any thread (the template under its read-write lock).
#pragma once

#include <string>

#include "servicecore/RWLock.h"

class CXMLDefaultsCache {
 public:
  CXMLDefaultsCache() = default;
  virtual ~CXMLDefaultsCache() = default;
  CXMLDefaultsCache(const CXMLDefaultsCache&) = delete;
  CXMLDefaultsCache& operator=(const CXMLDefaultsCache&) = delete;

  // The active (`activeLoad`) or inactive load name of the first defaults row of the model and
  // protocol: true with `LoadInfo` set when one is configured, else false with it empty. Reads
  // the table on every call.
  bool GetLoadInformationFromIMDB(int model, int protocol, std::string& LoadInfo, bool activeLoad);
  // The pkid of the default softkey template (the first softkeytemplatedefault row); false
  // when none is configured, which is looked for again on the next call.
  bool GetDefaultSoftKeyTemplate(std::string& SKTemplate);
  void ClearDefaultSoftkeyTemplate();

 private:
  RWLock lock;
  std::string m_SoftKeyTemplate;  // guarded by lock; empty = not looked up
};
