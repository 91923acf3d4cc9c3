// A build list's device files: the XML file and the reduced file of its own device, their
// names, and the device questions the request paths ask before choosing a file (SIP OAuth,
// the kind of the device's key).
#include "cnfbuild/TFTPList.h"

#include "cnfbuild/BuildFileNames.h"
#include "cnfbuild/DeviceBuildDecision.h"
#include "cnfbuild/TFTPListLegacy.h"
#include "generated/imdb/emccdynamic.h"
#include "phonexml/CXMLDevice.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/CGenericBuffer.h"

// Gives no file (length 0, empty name) when no device record is loaded or when the device's
// formats go no higher than BIN_TXT_FMT; otherwise it writes the device document built for
// m_cnfFormat and sslPortNumber.
void TFTPList::GetCnfXML(unsigned char* const& buffer, long* length, std::string& name,
                         int sslPortNumber) {
  if (!m_deviceRecords.m_is_device) {
    *length = 0;
    name.clear();
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "TFTPList::GetCnfXML(), device record not found");
    return;
  }
  if (m_cnfFormat <= BIN_TXT_FMT) {
    *length = 0;
    name.clear();
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR,
           "TFTPList::GetCnfXML(), returning since m_cnfFormat[%d] < XML_FMT",
           static_cast<int>(m_cnfFormat));
    return;
  }
  CGenericBuffer out(buffer, *length);
  CXMLDevice document;
  document.BuildFromRecord(m_deviceRecords, m_cnfFormat, sslPortNumber);
  CXMLElement::FillBuffer(out, &document);
  *length = out.length();
  name = GetCnfXMLName();
}

void TFTPList::GetCnfMinime(unsigned char* const& buffer, long* length, std::string& name) {
  if (!m_deviceRecords.m_is_device) {
    *length = 0;
    name.clear();
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "TFTPList::GetCnfMinime(), device record not found");
    return;
  }
  // The two SIP text models get their reduced file from the legacy writer.
  if (isSipTextModel(m_deviceRecords.m_deviceRow)) {
    TFTPListLegacy::GetCnfMinime(*this, buffer, length, name);
    return;
  }
  // Every other model gets the reduced XML document, named the same way as the full XML file.
  CGenericBuffer out(buffer, *length);
  CXMLDevice document;
  document.BuildMinimeFromRecord(m_deviceRecords);
  CXMLElement::FillBuffer(out, &document);
  *length = out.length();
  name = GetCnfXMLName();
}

std::string TFTPList::GetCnfXMLName() {
  std::string name = m_deviceRecords.m_deviceRow.name_m;
  int model = m_deviceRecords.m_deviceRow.tkmodel_m;
  // Only the cross-cluster model looks up a visiting phone; if no such row exists, the device's
  // own name and model stay.
  if (model == kCrossClusterModel) {
    GetEmccDeviceName(m_deviceRecords.m_deviceRow.pkid_m, name, model);
  }
  return GetCnfXMLFileName(name, model);
}

std::string TFTPList::GetCNFFileName() {
  return ::GetCNFFileName(m_deviceRecords.m_deviceRow.name_m);
}

void TFTPList::deviceName2FileName(int model, std::string& name) {
  ::deviceName2FileName(model, name);
}

void TFTPList::GetEmccDeviceName(const std::string& pkid, std::string& name, int& model) {
  QTFTPDB_EMCCDYNAMIC row;
  if (!FirstEmccRow(pkid, row)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "For DeviceId[%s] *** emccdynamic Record Not Found ***", pkid.c_str());
    return;
  }
  // Name and model are replaced only together, and only when the row has a device name and the
  // incoming name is not the literal text "NULL"; otherwise both are left as they came in.
  if (!row.devicename_m.empty() && name != "NULL") {
    name = row.devicename_m;
    model = row.tkmodel_m;
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "TFTPList::GetCnfXML(), EMCC device renaming to name %s", name.c_str());
  }
}

int TFTPList::GetModel() const {
  // Returns -1 when no device record is loaded.
  return m_deviceRecords.m_is_device ? static_cast<int>(m_deviceRecords.m_deviceRow.tkmodel_m) : -1;
}

bool TFTPList::GetSipOauthMode(int model, const std::string& deviceId) const {
  bool mode = false;
  // For the cross-cluster model the flag comes from the first cross-cluster row for deviceId, and
  // is false when there is none. For any other model it comes from the loaded device's security
  // profile, and deviceId is not used.
  if (model == kCrossClusterModel) {
    QTFTPDB_EMCCDYNAMIC row;
    mode = FirstEmccRow(deviceId, row) && row.sipoauthflag_m;
  } else {
    mode = m_deviceRecords.m_securityprofileRow.sipoauthflag_m;
  }
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "SIPOauth mode is [%d]", mode ? 1 : 0);
  return mode;
}

std::string TFTPList::GetEcPublicKeyCurve() const {
  // The curve is read from the device row without checking m_is_device.
  return m_deviceRecords.m_deviceRow.ecpublickeycurve_m;
}

bool TFTPList::FirstEmccRow(const std::string& pkid, QTFTPDB_EMCCDYNAMIC& row) {
  QTFTPDB_EMCCDYNAMIC_LIST rows;
  qtftpdb_get_emccdynamic_table().build_list_given_fkdevice(pkid, rows, nullptr, nullptr,
                                                            QTFTPDB_CLEAR);
  // Only the first row is used; any other rows found for the same device are ignored.
  if (rows.empty()) {
    return false;
  }
  row = *rows.begin();
  return true;
}
