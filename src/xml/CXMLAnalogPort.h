// One analog gateway port element: its numbers, caller id, dialling settings, line, trunk and
// vendor configuration. Any thread; no state.
#pragma once

#include "generated/imdb/analogaccessport.h"
#include "xml/CXMLElement.h"

class CXMLAnalogPort : public CXMLElement {
 public:
  void BuildFromRecord(const QTFTPDB_ANALOGACCESSPORT& aapRow);
  // The port's attendant or caller-id number: empty when it is exactly "null".
  static std::string numberOrEmpty(const std::string& number);
};

// Port number ascending.
bool analogAccessportCompFunc(const QTFTPDB_ANALOGACCESSPORT& a, const QTFTPDB_ANALOGACCESSPORT& b);
