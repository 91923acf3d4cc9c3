// One endpoint element of an MGCP gateway.
#include "xml/CXMLMGCPEndpoint.h"

#include "generated/imdb/device.h"
#include "platform/trace/SDIScope.h"
#include "servicecore/ServiceUtilities.h"
#include "xml/CXMLAnalogAccess.h"
#include "xml/CXMLDigitalAccess.h"
#include "xml/CXMLGatewayPhone.h"
#include "xml/GatewayElements.h"

namespace {

// Phone (1) or hidden phone (17): the class with bit 4 cleared is 1.
constexpr int kClassPhone = 1;
constexpr int kClassHiddenBit = 0x10;

}  // namespace

// The index is written before the device lookup, so a missing device still leaves an indexed,
// empty endpoint.
void CXMLMGCPEndpoint::BuildFromRecord(const QTFTPDB_MGCPDEVICEMEMBER& mdRow) {
  SDIScope scope("CXMLMGCPEndpoint::BuildFromRecord()", SDI_TFTP_BUILD);
  PutName("endpoint");
  PutAttribute("index", stringFromLong(mdRow.port_m));
  const std::string& devicePkid = *mdRow.fkdevice_m;
  QTFTPDB_DEVICE device;
  if (!qtftpdb_get_device_row_given_device_pkid(devicePkid, device)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT, "*** device Record[%s] Not Found ***",
           devicePkid.c_str());
    return;
  }
  // Class 1 and class 17 both mask to 1 and take the phone branch. Anything else that is not
  // analog access, whatever its class, falls through to digital access.
  if ((device.tkclass_m & ~kClassHiddenBit) == kClassPhone) {
    CXMLGatewayPhone phone;
    phone.BuildFromRSForGW(devicePkid);
    PutChild(phone);
  } else if (device.tkdeviceprotocol_m == kDeviceProtocolAnalogAccess) {
    CXMLAnalogAccess analog;
    analog.BuildFromId(devicePkid, true);
    PutChild(analog);
  } else {
    CXMLDigitalAccess digital;
    digital.BuildFromId(devicePkid, true);
    PutChild(digital);
  }
}
