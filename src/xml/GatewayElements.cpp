// The shared pieces of the gateway and media-resource elements.
#include "xml/GatewayElements.h"

#include "generated/imdb/device.h"
#include "xml/CXMLEnumerationInfo.h"

void PutDeviceIdentity(CXMLElement& device, const QTFTPDB_DEVICE& row) {
  device.PutChild("name", row.name_m);
  device.PutChild("description", row.description_m);
  // Each enumeration is built from its id by its own element class and appended whole.
  PutEnumeration<CXMLProductInfo>(device, row.tkproduct_m);
  PutEnumeration<CXMLModelInfo>(device, row.tkmodel_m);
  PutEnumeration<CXMLClassInfo>(device, row.tkclass_m);
  PutEnumeration<CXMLProtocolInfo>(device, row.tkdeviceprotocol_m);
  PutEnumeration<CXMLProtocolSideInfo>(device, row.tkprotocolside_m);
}

void PutFragment(CXMLElement& parent, const std::string& fragment) {
  parent.NewChild()->PutXML(fragment);
}

void PutVendorConfig(CXMLElement& parent, const std::string& xml) {
  // Two levels: the named `vendorConfig` element, and inside it a nameless child holding the
  // stored XML as ready text. The XML therefore appears as the content of vendorConfig rather than
  // as the element itself.
  CXMLElement* vendor = parent.NewChild();
  vendor->PutName("vendorConfig");
  vendor->NewChild()->PutXML(xml);
}
