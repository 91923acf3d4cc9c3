// The MGCP gateway document.
#include "xml/CXMLMGCP.h"

#include "generated/imdb/typeproduct.h"
#include "platform/trace/SDIScope.h"
#include "servicecore/ServiceUtilities.h"
#include "xml/CXMLEnumerationInfo.h"
#include "xml/CXMLMGCPAXG.h"
#include "xml/CXMLMGCPUnits.h"
#include "xml/CXMLStatic.h"
#include "xml/GatewayElements.h"
#include "xml/PhoneSections.h"

// When the row is missing, `name` and the element are left untouched.
void CXMLMGCP::BuildFromId(std::string& name, const std::string& id) {
  QTFTPDB_MGCP row;
  if (!qtftpdb_get_mgcp_row_given_mgcp_pkid(id, row)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "Not Found");
    return;
  }
  name = row.domainname_m;
  BuildFromRow(row);
}

// On a miss, `id` and `name` keep their old values and false is returned, so a caller walking idx
// upward knows where to stop.
bool CXMLMGCP::BuildFrom_ith_record(int idx, std::string& name, std::string& id) {
  QTFTPDB_MGCP row;
  if (!qtftpdb_get_mgcp_table().find_ith_record(idx, row)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "*** Not Found ***");
    return false;
  }
  id = row.pkid_m;
  name = row.domainname_m;
  BuildFromRow(row);
  return true;
}

void CXMLMGCP::BuildFromRow(const QTFTPDB_MGCP& mRow) {
  // For this product the element holds only the profile child. The return skips the mgcp name,
  // attributes and unit tree below.
  if (mRow.tkproduct_m == kProductAXG2400) {
    SDIScope scope("CXMLMGCP::BuildFromRow -> AXG", SDI_TFTP_BUILD);
    CXMLMGCPAXG profile;
    profile.BuildFromRow(mRow);
    PutChild(profile);
    return;
  }
  SDIScope scope("CXMLMGCP::BuildFromRow", SDI_TFTP_BUILD);
  PutName("mgcp");
  PutAttribute("xsi:type", "dcx:XMGCP");
  PutAttribute("uuid", toMSString(mRow.pkid_m));
  PutChild("domainName", mRow.domainname_m);
  PutChild("description", mRow.description_m);
  PutEnumeration<CXMLProductInfo>(*this, mRow.tkproduct_m);
  QTFTPDB_TYPEPRODUCT product;
  // An unknown product gives model 0, and that 0 feeds both the model enumeration and the default
  // load lookup further down.
  const int model = qtftpdb_get_typeproduct_row_given_typeproduct_enum(mRow.tkproduct_m, product)
                        ? product.tkmodel_m
                        : 0;
  PutEnumeration<CXMLModelInfo>(*this, model);
  PutFragment(*this, phoneSections().telvaneGroupXML(*mRow.fktelvanegroup_m));
  CXMLMGCPUnits units;
  units.BuildFromId(mRow.pkid_m);
  PutChild(units);
  // Scratch is left out when empty, unlike the other children, which are written even with empty
  // text.
  if (!mRow.scratch_m.empty()) {
    PutChild("scratch", mRow.scratch_m);
  }
  PutVendorConfig(*this, *mRow.xml_m);
  PutChild("versionStamp", mRow.versionstamp_m);
  // A special load on the row wins. Only when it is empty is the default load for the model, with
  // protocol unspecified, looked up.
  std::string load = mRow.specialloadinformation_m;
  if (load.empty()) {
    CXMLStatic::XMLDefaultsCache.GetLoadInformationFromIMDB(model, kDeviceProtocolNotSpecified,
                                                            load, true);
  }
  PutChild("loadInformation", load);
}
