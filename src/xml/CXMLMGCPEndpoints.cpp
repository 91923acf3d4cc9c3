// The endpoints element of one card of an MGCP gateway, with the auto-registration placeholders.
#include "xml/CXMLMGCPEndpoints.h"

#include "generated/imdb/deviceautoreg.h"
#include "generated/imdb/mgcpslotconfig.h"
#include "generated/imdb/processconfig.h"
#include "generated/imdb/telvanegroupmember.h"
#include "generated/imdb/typemgcpvic.h"
#include "servicecore/ServiceUtilities.h"
#include "xml/CProductSupportsFeature.h"
#include "xml/CXMLDefault.h"
#include "xml/CXMLMGCPEndpoint.h"
#include "xml/GatewayElements.h"

namespace {

constexpr int kSupportsFeatureAutoRegistration = 26;
constexpr int kProductAnalogPhone = 30065;

// Returns true only when the getEnableAutoReg scan yields rows and the first row's value is
// exactly "T". The && keeps begin() from being read when the scan finds nothing.
bool parameterSwitchOn() {
  QTFTPDB_PROCESSCONFIG match;
  QTFTPDB_PROCESSCONFIG_LIST rows;
  return qtftpdb_get_processconfig_table().build_custom_list(match, rows, getEnableAutoReg, nullptr,
                                                             QTFTPDB_CLEAR) &&
         rows.begin()->paramvalue_m == "T";
}

}  // namespace

// The slot is not compared. Callers keep one slot only, so within that slot this orders by
// sub-unit, then by port.
bool mgcpdevicememberCompFunc(const QTFTPDB_MGCPDEVICEMEMBER& lhs,
                              const QTFTPDB_MGCPDEVICEMEMBER& rhs) {
  if (lhs.subunit_m != rhs.subunit_m) {
    return lhs.subunit_m < rhs.subunit_m;
  }
  return lhs.port_m < rhs.port_m;
}

// Returns true at the first group member whose first deviceautoreg row is enabled. The
// group-member lookup's result is not checked, so an empty group simply ends in false.
bool CXMLMGCPEndpoints::autoRegistrationOn(const QTFTPDB_MGCP& mRow) {
  if (!parameterSwitchOn()) {
    return false;
  }
  QTFTPDB_TELVANEGROUPMEMBER_LIST members;
  qtftpdb_get_telvanegroupmember_table().build_list_given_fktelvanegroup(
      *mRow.fktelvanegroup_m, members, nullptr, nullptr, QTFTPDB_CLEAR);
  for (const QTFTPDB_TELVANEGROUPMEMBER& member : members) {
    QTFTPDB_DEVICEAUTOREG_LIST rows;
    if (qtftpdb_get_deviceautoreg_table().build_list_given_fktelvane(
            *member.fktelvane_m, rows, nullptr, nullptr, QTFTPDB_CLEAR) &&
        rows.begin()->enable_m) {
      return true;
    }
  }
  return false;
}

// `written` counts the endpoints BuildFromId wrote for this card, and `used` holds their port
// numbers.
void CXMLMGCPEndpoints::addPlaceholders(const QTFTPDB_MGCP& mRow, long slot, long subunit,
                                        int written, const std::set<int>& used) {
  const bool autoReg = autoRegistrationOn(mRow);
  // Both the gateway's product and the analog phone product must support the feature. Only a
  // gateway without support is traced; the other failures return silently.
  if (!CProductSupportsFeature::ProductSupportsFeature(
          mRow.tkproduct_m, kSupportsFeatureAutoRegistration, kDeviceProtocolStation)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "*** ProductSupportsFeature Table doesn't have record for this tkproduct[%d] Gateway "
           "***",
           mRow.tkproduct_m);
    return;
  }
  if (!autoReg ||
      !CProductSupportsFeature::ProductSupportsFeature(
          kProductAnalogPhone, kSupportsFeatureAutoRegistration, kDeviceProtocolStation)) {
    return;
  }
  QTFTPDB_MGCPSLOTCONFIG_LIST slots;
  qtftpdb_get_mgcpslotconfig_table().build_list_given_fkmgcp(mRow.pkid_m, slots, nullptr, nullptr,
                                                             QTFTPDB_CLEAR);
  for (const QTFTPDB_MGCPSLOTCONFIG& card : slots) {
    // The first slot-config row matching the slot and sub-unit decides the outcome. Every path
    // after it returns, so later matching rows are never read.
    if (card.slot_m != slot || card.subunit_m != subunit) {
      continue;
    }
    QTFTPDB_TYPEMGCPVIC vic;
    // Only card types whose moniker contains "FXS" get placeholders. An unknown card type also
    // stops here.
    if (!qtftpdb_get_typemgcpvic_row_given_typemgcpvic_enum(card.tkmgcpvic_m, vic) ||
        vic.moniker_m.find("FXS") == std::string::npos) {
      return;
    }
    const int first = card.beginningportnumber_m;
    // The card's port range is [first, end): beginning port 0 with 4 ports covers ports 0 to 3.
    const int end = first + vic.maxnumports_m;
    // No placeholders are written when the range end is not above the count already written (4
    // written with end 4), or when the card has zero or fewer ports.
    if (end <= written || end <= first) {
      return;
    }
    for (int port = first; port < end; ++port) {
      // Ports already written as configured endpoints are skipped. With used {1} and range 0 to 3,
      // placeholders go to ports 0, 2 and 3.
      if (used.count(port) != 0) {
        continue;
      }
      CXMLElement* endpoint = NewChild();
      endpoint->PutName("endpoint");
      endpoint->PutAttribute("index", stringFromLong(port));
      CXMLElement* device = endpoint->NewChild();
      device->PutName("device");
      // A placeholder device carries only its type and the SCCP protocol.
      device->PutAttribute("xsi:type", "dcx:XIPPhone");
      device->PutChild("deviceProtocol", "SCCP");
    }
    return;
  }
}

void CXMLMGCPEndpoints::BuildFromId(const std::string& id, long slot, long subunit) {
  // The name is set first, so an empty id or a missing member list still yields an empty endpoints
  // element.
  PutName("endpoints");
  if (id.empty()) {
    return;
  }
  QTFTPDB_MGCPDEVICEMEMBER_LIST members;
  if (!qtftpdb_get_mgcpdevicemember_table().build_list_given_fkmgcp(id, members, nullptr, nullptr,
                                                                    QTFTPDB_CLEAR)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "*** mgcpdevicemember Record Not found, fkmgcp[%s] ***", id.c_str());
    return;
  }
  // Sorting by sub-unit, then port, puts repeated rows for one port next to each other. lastPort
  // then lets only the first of them through.
  sortRows(members, mgcpdevicememberCompFunc);
  long lastPort = -1;
  int written = 0;
  std::set<int> used;
  for (const QTFTPDB_MGCPDEVICEMEMBER& member : members) {
    if (member.slot_m == slot && member.subunit_m == subunit && member.port_m != lastPort) {
      CXMLMGCPEndpoint endpoint;
      endpoint.BuildFromRecord(member);
      PutChild(endpoint);
      ++written;
      used.insert(member.port_m);
      lastPort = member.port_m;
    }
  }
  QTFTPDB_MGCP gateway;
  // The gateway is looked up again by id. Placeholders are added only when its device protocol is
  // station.
  if (qtftpdb_get_mgcp_row_given_mgcp_pkid(id, gateway) &&
      gateway.tkdeviceprotocol_m == kDeviceProtocolStation) {
    addPlaceholders(gateway, slot, subunit, written, used);
  }
}
