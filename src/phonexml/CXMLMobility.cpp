// The mobility element, system-wide and per device.
#include "phonexml/CXMLMobility.h"

#include "generated/imdb/device.h"
#include "generated/imdb/devicenumplanmap.h"
#include "generated/imdb/numplan.h"
#include "generated/imdb/remotedestination.h"
#include "generated/imdb/remotedestinationdynamic.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"
#include "xml/CXMLStatic.h"
#include "xml/Global.h"

namespace {

// Lines are listed only for devices whose protocol differs from this one.
constexpr int kProtocolSip = 11;
// Pattern usages of the reserved numbers.
constexpr int kHandoffUsage = 16;
constexpr int kDtmfUsage = 17;
constexpr int kIvrUsage = 18;

}  // namespace

// The system-wide form carries only the reserved numbers and DTMF codes, with no identity or
// lines.
void CXMLMobility::BuildFromDatabase() {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLMobility::BuildFromDatabase()");
  PutName("mobility");
  putReservedNumbersAndCodes();
}

void CXMLMobility::BuildFromId(const std::string& deviceId) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLMobility::BuildFromId(deviceId)");
  PutName("mobility");
  // Order of children: identity, then lines (for non-SIP or missing devices), then reserved
  // numbers and codes.
  putMobilityIdentity(deviceId);
  QTFTPDB_DEVICE device;
  // A device missing from the table counts as not SIP.
  if (!qtftpdb_get_device_row_given_device_pkid(deviceId, device) ||
      device.tkdeviceprotocol_m != kProtocolSip) {
    putLines(deviceId);
  }
  putReservedNumbersAndCodes();
}

void CXMLMobility::putMobilityIdentity(const std::string& deviceId) {
  QTFTPDB_REMOTEDESTINATION_LIST destinations;
  // Only the device's first remote destination is used. With none, an empty mobilityIdentity is
  // written; with a destination but no dynamic row, no mobilityIdentity element is written at all.
  if (!qtftpdb_get_remotedestination_table().build_list_given_fkdevice(
          deviceId, destinations, nullptr, nullptr, QTFTPDB_CLEAR) ||
      destinations.empty()) {
    PutChild("mobilityIdentity", std::string());
    return;
  }
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLMobility::BuildFromId(%s), DeviceId[%s]",
         deviceId.c_str(), deviceId.c_str());
  const std::string& destinationPkid = destinations.begin()->pkid_m;
  QTFTPDB_REMOTEDESTINATIONDYNAMIC_LIST dynamics;
  if (qtftpdb_get_remotedestinationdynamic_table().build_list_given_fkremotedestination(
          destinationPkid, dynamics, nullptr, nullptr, QTFTPDB_CLEAR) &&
      !dynamics.empty()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CXMLMobility::BuildFromId(%s), RemoteDestination_pkid[%s]", deviceId.c_str(),
           destinationPkid.c_str());
    PutChild("mobilityIdentity", dynamics.begin()->destination_m);
  }
}

void CXMLMobility::putLines(const std::string& deviceId) {
  QTFTPDB_DEVICENUMPLANMAP_LIST maps;
  // With no line mappings, no lines element is added.
  if (!qtftpdb_get_devicenumplanmap_table().build_list_given_fkdevice(deviceId, maps, nullptr,
                                                                      nullptr, QTFTPDB_CLEAR) ||
      maps.empty()) {
    return;
  }
  CXMLElement* lines = NewChild();
  lines->PutName("lines");
  // Only written lines take an index.
  int index = 1;
  // Mappings whose number row is missing are skipped without using an index, so mappings x,
  // missing, y yield lineindex 1 and 2.
  for (const QTFTPDB_DEVICENUMPLANMAP& map : maps) {
    QTFTPDB_NUMPLAN number;
    if (!qtftpdb_get_numplan_row_given_numplan_pkid(*map.fknumplan_m, number)) {
      continue;
    }
    CXMLElement* line = lines->NewChild();
    line->PutName("line");
    line->PutAttribute("lineindex", stringFromLong(index++));
    line->PutChild("name", number.dnorpattern_m);
    // The voicemail number is looked up in the cache by the line's voice messaging profile key.
    line->PutChild("messagesNumber", Global::VMCache.GetDN(*number.fkvoicemessagingprofile_m));
  }
}

void CXMLMobility::putReservedNumbersAndCodes() {
  // Each reserved number is looked up in the cache by its pattern usage.
  PutChild("handoffdn", Global::reservedDnCache.GetDN(kHandoffUsage));
  PutChild("dtmfdn", Global::reservedDnCache.GetDN(kDtmfUsage));
  PutChild("ivrdn", Global::reservedDnCache.GetDN(kIvrUsage));
  // Each element name is the parameter name with a lowercase first letter, e.g. DtmfHoldCode
  // becomes dtmfHoldCode, with the value read from the enterprise parameter cache.
  for (const char* code :
       {"DtmfHoldCode", "DtmfExclusiveHoldCode", "DtmfResumeCode", "DtmfTxfCode", "DtmfCnfCode"}) {
    std::string name = code;
    name[0] = 'd';
    PutChild(name, CXMLStatic::XMLEnterpriseParamsCache.GetString(code));
  }
}
