// The softkey template document ("SK<pkid>.xml"): the template's softkeys with the codes a phone
// sends for them, and the softkeys of each of the twelve call states. Built on the configuration
// thread and, for single files, on request threads; no state of its own.
#pragma once

#include <string>

#include "generated/imdb/softkeytemplate.h"
#include "xml/CXMLElement.h"

class CXMLSoftkeyTemplate : public CXMLElement {
 public:
  void BuildFromRecord(const QTFTPDB_SOFTKEYTEMPLATE& skRow);
  // Not found: traced, the element stays empty.
  void BuildFromId(const std::string& id);
  // The idx-th row of the table's walk (1-based); `id` becomes its pkid. Not found: traced,
  // `id` unchanged, false.
  bool BuildFrom_ith_record(int idx, std::string& id);

  // The code a phone sends for a softkey of `tag` text: after a two-character prefix the text
  // is read as hexadecimal; when that code has no bits outside 0x80FF two more characters are
  // dropped and the rest is read again. 0 for a text of three characters or fewer.
  static long softkeyCode(const std::string& tag);
};
