// The sub-units element of one slot of an MGCP gateway.
#include "xml/CXMLMGCPSubUnits.h"

#include "xml/CXMLMGCPSubUnit.h"
#include "xml/CXMLMGCPUnits.h"
#include "xml/GatewayElements.h"

void CXMLMGCPSubUnits::BuildFromId(const std::string& id, long slot) {
  // The name is set first, so both early returns still leave an empty subunits element.
  PutName("subunits");
  if (id.empty()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CXMLMGCPSubUnits::BuildFromId(), Empty Id(%s), Slot(%d)", id.c_str(),
           static_cast<int>(slot));
    return;
  }
  QTFTPDB_MGCPSLOTCONFIG_LIST slots;
  if (!qtftpdb_get_mgcpslotconfig_table().build_list_given_fkmgcp(id, slots, nullptr, nullptr,
                                                                  QTFTPDB_CLEAR)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "CXMLMGCPSubUnits::BuildFromId(), Id(%s), Slot(%d)*** mgcpslotconfig Record Not found "
           "***, fkmgcp(%s)",
           id.c_str(), static_cast<int>(slot), id.c_str());
    return;
  }
  // Sorting by slot, then sub-unit, makes equal sub-units adjacent, so lastSubunit skips the
  // repeats.
  sortRows(slots, mgcpslotconfigCompFunc);
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLMGCPSubUnits::BuildFromId(), Id(%s), Slot(%d)",
         id.c_str(), static_cast<int>(slot));
  long lastSubunit = -1;
  for (const QTFTPDB_MGCPSLOTCONFIG& row : slots) {
    // Rows with sub-unit -1 are never written. That also keeps them from matching the initial
    // lastSubunit of -1.
    if (row.slot_m == slot && row.subunit_m != -1 && row.subunit_m != lastSubunit) {
      CXMLMGCPSubUnit subunit;
      subunit.BuildFromRecord(row);
      PutChild(subunit);
      lastSubunit = row.subunit_m;
    }
  }
}
