// One sub-unit element of an MGCP gateway.
#include "xml/CXMLMGCPSubUnit.h"

#include "servicecore/ServiceUtilities.h"
#include "xml/CXMLEnumerationInfo.h"
#include "xml/CXMLMGCPEndpoints.h"
#include "xml/GatewayElements.h"

// These six card types report index 0 whatever sub-unit their row stores.
bool CXMLMGCPSubUnit::numberedAsSubunitZero(int vic) {
  switch (vic) {
    case 206:
    case 208:
    case 210:
    case 211:
    case 212:
    case 218:
      return true;
    default:
      return false;
  }
}

void CXMLMGCPSubUnit::BuildFromRecord(const QTFTPDB_MGCPSLOTCONFIG& mslotRow) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
         "CXMLMGCPSubUnit::BuildFromRecord(), Id(%s), Slot(%d), Subunit(%d)",
         mslotRow.pkid_m.c_str(), mslotRow.slot_m, mslotRow.subunit_m);
  PutName("subunit");
  // A card of type 208 stored as sub-unit 1 is written with index "0", while a card type not in
  // the list keeps its stored "1".
  PutAttribute("index", numberedAsSubunitZero(mslotRow.tkmgcpvic_m)
                            ? std::string("0")
                            : stringFromLong(mslotRow.subunit_m));
  PutEnumeration<CXMLMGCPVicInfo>(*this, mslotRow.tkmgcpvic_m);
  CXMLMGCPEndpoints endpoints;
  // Endpoints are looked up with the stored sub-unit, not the printed 0, so they still match their
  // member rows.
  endpoints.BuildFromId(*mslotRow.fkmgcp_m, mslotRow.slot_m, mslotRow.subunit_m);
  PutChild(endpoints);
}
