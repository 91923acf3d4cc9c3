// One T1/E1 gateway channel element: its numbers, dialling settings, trunk, vendor
// configuration, caller id and endpoint id. Any thread; no state.
#pragma once

#include "generated/imdb/digitalaccesst1port.h"
#include "xml/CXMLElement.h"

class CXMLT1Port : public CXMLElement {
 public:
  void BuildFromRecord(const QTFTPDB_DIGITALACCESST1PORT& t1portRow);
};

// Port number ascending.
bool digitalAccesst1portCompFunc(const QTFTPDB_DIGITALACCESST1PORT& a,
                                 const QTFTPDB_DIGITALACCESST1PORT& b);
