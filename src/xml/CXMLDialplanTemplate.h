// The dial plan document ("DR<pkid>.xml") of one dial-rules row: the digit patterns that
// complete a number on a SIP phone, with their line, time-out, user or off-hook rewrite. Built
// on the configuration thread and, for single files, on request threads.
#pragma once

#include <string>

#include "generated/imdb/dialrules.h"
#include "xml/CXMLElement.h"

class CXMLDialplanTemplate : public CXMLElement {
 public:
  void BuildFromRecord(const QTFTPDB_DIALRULES& drRow);
  // Not found: traced, the element stays empty.
  void BuildFromId(const std::string& id);
  // The idx-th dial-rules row (1-based walk). Only a dial plan row (dial pattern 2) is built,
  // with `id` its pkid; any other row sets `id` empty and builds nothing. Not found: traced,
  // `id` unchanged, false.
  bool BuildFrom_ith_record(int idx, std::string& id);
};
