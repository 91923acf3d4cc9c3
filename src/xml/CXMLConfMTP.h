// The device file of a software conference bridge (class 4) or media termination point
// (class 5): who it is, its pool, calling search space, location, node, load and stream limit.
// Runs on the thread of the device-file build; no state.
#pragma once

#include <string>

#include "generated/imdb/device.h"
#include "xml/CXMLElement.h"

class CXMLConfMTP : public CXMLElement {
 public:
  void BuildFromRow(const QTFTPDB_DEVICE& dRow);
  // Not found: traced, the element stays empty.
  void BuildFromId(const std::string& id);
};
