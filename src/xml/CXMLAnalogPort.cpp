// One analog gateway port element.
#include "xml/CXMLAnalogPort.h"

#include "servicecore/ServiceUtilities.h"
#include "xml/CXMLEnumerationInfo.h"
#include "xml/CXMLLine.h"
#include "xml/GatewayElements.h"

// Strict less-than on port number, usable as a sort ordering. Two equal port numbers compare as
// neither before the other.
bool analogAccessportCompFunc(const QTFTPDB_ANALOGACCESSPORT& a,
                              const QTFTPDB_ANALOGACCESSPORT& b) {
  return a.portnum_m < b.portnum_m;
}

std::string CXMLAnalogPort::numberOrEmpty(const std::string& number) {
  // Only the exact lowercase text "null" is blanked; "NULL" or an empty number passes through
  // unchanged.
  return number == "null" ? std::string() : number;
}

void CXMLAnalogPort::BuildFromRecord(const QTFTPDB_ANALOGACCESSPORT& aapRow) {
  PutName("port");
  PutAttribute("uuid", toMSString(aapRow.pkid_m));
  PutAttribute("portNumber", stringFromLong(aapRow.portnum_m));
  PutChild("attendantDN", numberOrEmpty(aapRow.attendantdn_m));
  PutChild("callerIdDN", numberOrEmpty(aapRow.calleriddn_m));
  PutChild("callerIdEnable", boolText(aapRow.inboundcalleridenable_m));
  PutEnumeration<CXMLCallingPartySelectionInfo>(*this, aapRow.tkcallingpartyselection_m);
  PutEnumeration<CXMLDigitSendingInfo>(*this, aapRow.tkdigitsending_m);
  PutChild("expectedDigits", stringFromLong(aapRow.expecteddigits_m));
  CXMLLine line;
  // The line is looked up by the owning device and this port's number, so it is the line on this
  // port.
  line.BuildFromId(*aapRow.fkdevice_m, aapRow.portnum_m);
  PutChild(line);
  PutChild("prefixDN", aapRow.prefixdn_m);
  PutEnumeration<CXMLSilenceSuppressionThresholdInfo>(*this,
                                                      aapRow.tksilencesuppressionthreshold_m);
  CXMLTrunkInfo trunk;
  trunk.BuildFromId(aapRow.tktrunk_m, aapRow.tktrunkdirection_m);
  PutChild(trunk);
  // The vendor configuration comes from the port row's own XML, not from the device's.
  PutVendorConfig(*this, *aapRow.xml_m);
}
