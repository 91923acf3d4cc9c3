// The shared part of the access gateway device files.
#include "xml/CXMLAccessGateway.h"

#include "generated/imdb/commondeviceconfig.h"
#include "generated/imdb/typepreemption.h"
#include "generated/imdb/typestatus.h"
#include "servicecore/ServiceUtilities.h"
#include "xml/CDeviceVersionRecords.h"
#include "xml/CXMLStatic.h"
#include "xml/GatewayElements.h"
#include "xml/Global.h"
#include "xml/PhoneSections.h"

namespace {

// A status of 2 means "take the next level".
constexpr int kStatusDefault = 2;

}  // namespace

// Status 2 on the device defers to the common device configuration, and status 2 there defers to
// the enterprise parameter. Example: device 2 and common 1 give the type-status name of 1. Device
// 2 with no common row found keeps 2 and gives the enterprise parameter.
std::string CXMLAccessGateway::mlppIndicationStatus(CDeviceVersionRecords& dRec) {
  const QTFTPDB_DEVICE& device = dRec.m_deviceRow;
  int status = device.tkstatus_mlppindicationstatus_m;
  if (status == kStatusDefault) {
    QTFTPDB_COMMONDEVICECONFIG common;
    // A failed lookup and a common status of 2 are treated alike: the status stays 2.
    if (qtftpdb_get_commondeviceconfig_row_given_commondeviceconfig_pkid(
            *device.fkcommondeviceconfig_m, common) &&
        common.tkstatus_mlppindicationstatus_m != kStatusDefault) {
      status = common.tkstatus_mlppindicationstatus_m;
    }
  }
  QTFTPDB_TYPESTATUS name;
  // A status other than 2 that has no type-status row also falls through to the enterprise
  // parameter.
  if (status != kStatusDefault && qtftpdb_get_typestatus_row_given_typestatus_enum(status, name)) {
    return name.name_m;
  }
  return CXMLStatic::XMLEnterpriseParamsCache.GetString("mlppindicationstatus");
}

// A non-empty xsiType marks the analog caller. It gets the type attribute right after the name,
// and the location fragment, which this method never writes for a digital gateway.
void CXMLAccessGateway::BuildCommon(CDeviceVersionRecords& dRec, bool dp_flag,
                                    const char* xsiType) {
  const QTFTPDB_DEVICE& device = dRec.m_deviceRow;
  const bool analog = xsiType[0] != '\0';
  PhoneSections& sections = phoneSections();
  PutName("device");
  if (analog) {
    PutAttribute("xsi:type", xsiType);
  }
  PutAttribute("ctiid", stringFromLong(device.ctiid_m));
  PutAttribute("uuid", toMSString(device.pkid_m));
  PutDeviceIdentity(*this, device);
  if (!device.fkcallingsearchspace_m->empty()) {
    PutFragment(*this, sections.callingSearchSpaceXML(*device.fkcallingsearchspace_m));
  }
  // The device pool fragment is written only when the caller asks for it through dp_flag.
  if (dp_flag) {
    PutFragment(*this,
                sections.devicePoolXML(*device.fkdevicepool_m, *device.fkcommondeviceconfig_m,
                                       device.pkid_m, true, std::string()));
  }
  if (analog && !device.fklocation_m->empty()) {
    PutFragment(*this, sections.locationXML(*device.fklocation_m));
  }
  PutChild("networkHoldMOHAudioSourceId", stringFromLong(device.networkholdmohaudiosourceid_m));
  PutChild("userHoldMOHAudioSourceId", stringFromLong(device.userholdmohaudiosourceid_m));
  sections.loadInformation(*NewChild(), device.specialloadinformation_m, device.tkmodel_m,
                           kDeviceProtocolNotSpecified, false);
  PutVendorConfig(*this, Global::Get_device_xml_given_device_pkid(device.pkid_m));
  PutChild("versionStamp", dRec.getversionstamp());
  // -1 stands for no MLPP domain when the bundle holds no domain row.
  PutChild("mlppDomainId", dRec.m_is_mlppdomain ? dRec.m_mlppdomainRow.id_m : "-1");
  PutChild("mlppIndicationStatus", mlppIndicationStatus(dRec));
  QTFTPDB_TYPEPREEMPTION preemption;
  // An enum with no type-preemption row gives an empty preemption element rather than no element.
  PutChild("preemption", qtftpdb_get_typepreemption_row_given_typepreemption_enum(
                             device.tkpreemption_m, preemption)
                             ? preemption.name_m
                             : std::string());
  PutChild("retryVideoCallAsAudio", boolText(device.retryvideocallasaudio_m));
}
