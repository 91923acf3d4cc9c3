// One unit element of an MGCP gateway.
#include "xml/CXMLMGCPUnit.h"

#include "servicecore/ServiceUtilities.h"
#include "xml/CXMLEnumerationInfo.h"
#include "xml/CXMLMGCPSubUnits.h"
#include "xml/GatewayElements.h"

// The index comes from the row's slot, while sub-units are looked up by the `slot` argument.
// CXMLMGCPUnits passes the row's own slot for both.
void CXMLMGCPUnit::BuildFromRecord(const QTFTPDB_MGCPSLOTCONFIG& mslotRow, long slot) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLMGCPUnit::BuildFromRecord(), Slot(%d)",
         mslotRow.slot_m);
  PutName("unit");
  PutAttribute("index", stringFromLong(mslotRow.slot_m));
  // The module comes from this row alone. After the sort, that is the slot's row with the lowest
  // sub-unit.
  PutEnumeration<CXMLMGCPSlotModuleInfo>(*this, mslotRow.tkmgcpslotmodule_m);
  CXMLMGCPSubUnits subunits;
  subunits.BuildFromId(*mslotRow.fkmgcp_m, slot);
  PutChild(subunits);
}
