// The configuration document of an MGCP gateway (named after its domain name by the unit-file
// build): the gateway, its slots, cards and configured ports with the device element of what
// each port serves. A gateway of the analog gateway product gets its flat profile instead.
// Configuration thread; no state.
#pragma once

#include <string>

#include "generated/imdb/mgcp.h"
#include "xml/CXMLElement.h"

class CXMLMGCP : public CXMLElement {
 public:
  // The gateway `id`; `name` becomes its domain name. Not found: traced, nothing changed.
  void BuildFromId(std::string& name, const std::string& id);
  // The idx-th gateway (1-based walk); `id` and `name` become its pkid and domain name.
  // Not found: traced, false.
  bool BuildFrom_ith_record(int idx, std::string& name, std::string& id);
  void BuildFromRow(const QTFTPDB_MGCP& mRow);

  // The product of the analog gateway that reads a flat profile.
  static constexpr int kProductAXG2400 = 30312;
};
