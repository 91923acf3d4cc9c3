// The "certificateOperation" element: the name of a certificate operation enumeration value, empty
// when the value is unknown. Runs on the building thread; reads copied rows.
#pragma once

#include "xml/CXMLElement.h"

class CXMLCertificateOperationInfo : public CXMLElement {
 public:
  ~CXMLCertificateOperationInfo() override = default;

  void BuildFromId(long id);
};
