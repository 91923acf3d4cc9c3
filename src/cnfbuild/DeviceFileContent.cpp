// A device's XML file and the device questions of the request paths.
#include "cnfbuild/DeviceFileContent.h"

#include "cnfbuild/BuildFileNames.h"
#include "generated/imdb/emccdynamic.h"
#include "phonexml/CXMLDevice.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/CGenericBuffer.h"
#include "xml/CDeviceVersionRecords.h"

namespace {

// The first cross-cluster row standing for the device, if any.
bool firstEmccRow(const std::string& pkid, QTFTPDB_EMCCDYNAMIC& row) {
  // Only the first row in list order is used, even when several rows name the device.
  QTFTPDB_EMCCDYNAMIC_LIST rows;
  qtftpdb_get_emccdynamic_table().build_list_given_fkdevice(pkid, rows, nullptr, nullptr,
                                                            QTFTPDB_CLEAR);
  if (rows.empty()) {
    return false;
  }
  row = *rows.begin();
  return true;
}

}  // namespace

void GetCnfXML(CDeviceVersionRecords& records, CNF_FORMAT cnfFormat, unsigned char* const& buffer,
               long* length, std::string& name, int sslPortNumber) {
  // Without a device row, the buffer is left untouched and the caller gets length 0 and an empty
  // name.
  if (!records.m_is_device) {
    *length = 0;
    name.clear();
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "TFTPList::GetCnfXML(), device record not found");
    return;
  }
  // NO_FMT and BIN_TXT_FMT sort at or below BIN_TXT_FMT and have no XML form.
  if (cnfFormat <= BIN_TXT_FMT) {
    *length = 0;
    name.clear();
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR,
           "TFTPList::GetCnfXML(), returning since m_cnfFormat[%d] < XML_FMT",
           static_cast<int>(cnfFormat));
    return;
  }
  // The writer is bounded by the caller's capacity in *length and reports overflow itself.
  CGenericBuffer out(buffer, *length);
  CXMLDevice document;
  document.BuildFromRecord(records, cnfFormat, sslPortNumber);
  CXMLElement::FillBuffer(out, &document);
  *length = out.length();
  // The name is computed after the content, so an overflow above leaves the caller's name
  // unchanged.
  name = GetCnfXMLName(records);
}

std::string GetCnfXMLName(const CDeviceVersionRecords& records) {
  std::string name = records.m_deviceRow.name_m;
  int model = records.m_deviceRow.tkmodel_m;
  // For a cross-cluster device, both the name and the model come from its visiting phone. Without
  // a cross-cluster row they stay the device row's own.
  if (model == kCrossClusterModel) {
    GetEmccDeviceName(records.m_deviceRow.pkid_m, name, model);
  }
  return GetCnfXMLFileName(name, model);
}

void GetEmccDeviceName(const std::string& pkid, std::string& name, int& model) {
  QTFTPDB_EMCCDYNAMIC row;
  if (!firstEmccRow(pkid, row)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "For DeviceId[%s] *** emccdynamic Record Not Found ***", pkid.c_str());
    return;
  }
  // An empty devicename, or a name passed in as "NULL", leaves both name and model unchanged.
  if (!row.devicename_m.empty() && name != "NULL") {
    name = row.devicename_m;
    model = row.tkmodel_m;
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "TFTPList::GetCnfXML(), EMCC device renaming to name %s", name.c_str());
  }
}

bool GetSipOauthMode(const CDeviceVersionRecords& records, int model, const std::string& deviceId) {
  bool mode = false;
  // SIP OAuth is false when the cross-cluster row is missing.
  if (model == kCrossClusterModel) {
    QTFTPDB_EMCCDYNAMIC row;
    mode = firstEmccRow(deviceId, row) && row.sipoauthflag_m;
  } else {
    mode = records.m_securityprofileRow.sipoauthflag_m;
  }
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "SIPOauth mode is [%d]", mode ? 1 : 0);
  return mode;
}

std::string GetEcPublicKeyCurve(const CDeviceVersionRecords& records) {
  return records.m_deviceRow.ecpublickeycurve_m;
}
