// The units element of an MGCP gateway.
#include "xml/CXMLMGCPUnits.h"

#include "xml/CXMLMGCPUnit.h"
#include "xml/GatewayElements.h"

// Shared by the units and sub-units sorts, which rely on it to put each slot's rows together.
bool mgcpslotconfigCompFunc(const QTFTPDB_MGCPSLOTCONFIG& lhs, const QTFTPDB_MGCPSLOTCONFIG& rhs) {
  if (lhs.slot_m != rhs.slot_m) {
    return lhs.slot_m < rhs.slot_m;
  }
  return lhs.subunit_m < rhs.subunit_m;
}

void CXMLMGCPUnits::BuildFromId(const std::string& id) {
  // Unlike the sibling builders, this returns before PutName, so an empty id leaves the element
  // nameless.
  if (id.empty()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLMGCPUnits::BuildFromId(%s), Empty Id",
           id.c_str());
    return;
  }
  PutName("units");
  QTFTPDB_MGCPSLOTCONFIG_LIST slots;
  if (!qtftpdb_get_mgcpslotconfig_table().build_list_given_fkmgcp(id, slots, nullptr, nullptr,
                                                                  QTFTPDB_CLEAR)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "CXMLMGCPUnits::BuildFromId(%s)*** mgcpslotconfig Record Not found, fkMGCP[%s] ***",
           id.c_str(), id.c_str());
    return;
  }
  sortRows(slots, mgcpslotconfigCompFunc);
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLMGCPUnits::BuildFromId(%s)", id.c_str());
  // Rows are sorted by slot, so each distinct slot starts a unit exactly once, built from its
  // first row.
  long lastSlot = -1;
  for (const QTFTPDB_MGCPSLOTCONFIG& row : slots) {
    if (row.slot_m != lastSlot) {
      CXMLMGCPUnit unit;
      unit.BuildFromRecord(row, row.slot_m);
      PutChild(unit);
      lastSlot = row.slot_m;
    }
  }
}
