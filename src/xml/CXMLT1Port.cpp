// One T1/E1 gateway channel element.
#include "xml/CXMLT1Port.h"

#include "servicecore/ServiceUtilities.h"
#include "xml/CXMLAnalogPort.h"
#include "xml/CXMLEnumerationInfo.h"
#include "xml/GatewayElements.h"

// Strict less-than on port number for sortRows: rows with equal port numbers compare equal, so
// neither is ordered before the other.
bool digitalAccesst1portCompFunc(const QTFTPDB_DIGITALACCESST1PORT& a,
                                 const QTFTPDB_DIGITALACCESST1PORT& b) {
  return a.portnum_m < b.portnum_m;
}

// Names this element `port` and gives it the row's uuid and port number as attributes. It then
// appends the children in call order, so moving a Put call moves its element in the output.
void CXMLT1Port::BuildFromRecord(const QTFTPDB_DIGITALACCESST1PORT& t1portRow) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLT1Port::BuildFromRecord()");
  PutName("port");
  PutAttribute("uuid", toMSString(t1portRow.pkid_m));
  PutAttribute("portNumber", stringFromLong(t1portRow.portnum_m));
  PutChild("attendantDN", CXMLAnalogPort::numberOrEmpty(t1portRow.attendantdn_m));
  PutChild("callerIdDN", CXMLAnalogPort::numberOrEmpty(t1portRow.calleriddn_m));
  PutEnumeration<CXMLCallingPartySelectionInfo>(*this, t1portRow.tkcallingpartyselection_m);
  PutEnumeration<CXMLDigitSendingInfo>(*this, t1portRow.tkdigitsending_m);
  PutChild("expectedDigits", stringFromLong(t1portRow.expecteddigits_m));
  PutChild("prefixDN", t1portRow.prefix_m);
  PutEnumeration<CXMLSilenceSuppressionThresholdInfo>(*this,
                                                      t1portRow.tksilencesuppressionthreshold_m);
  // The trunk element is built from both the trunk id and its direction, and is appended after the
  // silence-suppression threshold.
  CXMLTrunkInfo trunk;
  trunk.BuildFromId(t1portRow.tktrunk_m, t1portRow.tktrunkdirection_m);
  PutChild(trunk);
  PutVendorConfig(*this, *t1portRow.xml_m);
  PutEnumeration<CXMLCallerIdInfo>(*this, t1portRow.tkcallerid_m);
  PutChild("endpointId", t1portRow.endpointid_m);
}
