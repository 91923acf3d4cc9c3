// The analog access gateway device file.
#include "xml/CXMLAnalogAccess.h"

#include "xml/CDeviceVersionRecords.h"
#include "xml/CXMLAnalogPorts.h"
#include "xml/CXMLEnumerationInfo.h"
#include "xml/CXMLStatic.h"
#include "xml/GatewayElements.h"
#include "xml/PhoneSections.h"

// Every device gets the common part typed as analog. Only devices of the analog access protocol go
// on to get the locale, port limit, ports and help URL.
void CXMLAnalogAccess::BuildFromRecord(CDeviceVersionRecords& dRec, bool dp_flag) {
  BuildCommon(dRec, dp_flag, "dcx:XAnalogGateway");
  const QTFTPDB_DEVICE& device = dRec.m_deviceRow;
  if (device.tkdeviceprotocol_m != kDeviceProtocolAnalogAccess) {
    return;
  }
  phoneSections().deviceNetworkLocale(*NewChild(), dRec);
  CXMLMaxPorts maxPorts;
  // The port limit comes from the product, while the ports themselves come from the device pkid.
  maxPorts.BuildFromId(device.tkproduct_m);
  PutChild(maxPorts);
  CXMLAnalogPorts ports;
  ports.BuildFromId(device.pkid_m);
  PutChild(ports);
  PutChild("helpURL", CXMLStatic::XMLURLCache.GetHelpURL());
}

void CXMLAnalogAccess::BuildFromId(const std::string& id, bool dp_flag) {
  loadAndBuild(*this, id, dp_flag, "CXMLAnalogAccess::BuildFromId()");
}
