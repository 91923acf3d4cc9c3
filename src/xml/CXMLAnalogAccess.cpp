// The analog access gateway device file.
#include "xml/CXMLAnalogAccess.h"

#include "loader/DeviceVersionRecords.h"
#include "xml/CXMLAnalogPorts.h"
#include "xml/CXMLEnumerationInfo.h"
#include "xml/CXMLStatic.h"
#include "xml/GatewayDeviceRecords.h"
#include "xml/GatewayElements.h"
#include "xml/PhoneSections.h"

void CXMLAnalogAccess::BuildFromRecord(QTFTPDB_DeviceVersionRecords& dRec, bool dp_flag) {
  BuildCommon(dRec, dp_flag, "dcx:XAnalogGateway");
  const QTFTPDB_DEVICE& device = dRec.m_deviceRow;
  if (device.tkdeviceprotocol_m != kDeviceProtocolAnalogAccess) {
    return;
  }
  phoneSections().deviceNetworkLocale(*NewChild(), dRec);
  CXMLMaxPorts maxPorts;
  maxPorts.BuildFromId(device.tkproduct_m);
  PutChild(maxPorts);
  CXMLAnalogPorts ports;
  ports.BuildFromId(device.pkid_m);
  PutChild(ports);
  PutChild("helpURL", CXMLStatic::XMLURLCache.GetHelpURL());
}

void CXMLAnalogAccess::BuildFromId(const std::string& id, bool dp_flag) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLAnalogAccess::BuildFromId()");
  GatewayDeviceRecords bundle;
  if (bundle.load(id)) {
    BuildFromRecord(bundle, dp_flag);
  }
}
