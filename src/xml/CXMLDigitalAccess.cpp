// The digital access gateway device file.
#include "xml/CXMLDigitalAccess.h"

#include "generated/imdb/digitalaccessbri.h"
#include "generated/imdb/digitalaccesspri.h"
#include "generated/imdb/digitalaccesst1.h"
#include "generated/imdb/digitalaccesst1port.h"
#include "servicecore/ServiceUtilities.h"
#include "xml/CDeviceVersionRecords.h"
#include "xml/CXMLEnumerationInfo.h"
#include "xml/CXMLStatic.h"
#include "xml/CXMLT1Port.h"
#include "xml/CXMLT1Ports.h"
#include "xml/GatewayElements.h"
#include "xml/PhoneSections.h"

namespace {

// Fills `rows` with the table's rows for the device. The lookup's result is dropped, so callers
// just loop over whatever the list holds.
template <class List, class Table>
bool rowsOf(const Table& table, const std::string& devicePkid, List& rows) {
  return table.build_list_given_fkdevice(devicePkid, rows, nullptr, nullptr, QTFTPDB_CLEAR);
}

}  // namespace

// One builder serves both T1 and E1. Only E1 gets, for each interface row, the country element and
// the per-channel expected digits, and the xsi:type differs.
void CXMLDigitalAccess::buildT1(const std::string& devicePkid, int product, bool e1) {
  PutAttribute("xsi:type", e1 ? "dcx:XE1Gateway" : "dcx:XT1Gateway");
  QTFTPDB_DIGITALACCESST1_LIST interfaces;
  rowsOf(qtftpdb_get_digitalaccesst1_table(), devicePkid, interfaces);
  for (const QTFTPDB_DIGITALACCESST1& t1 : interfaces) {
    if (e1) {
      // A missing or non-positive DefaultNetworkLocale enterprise parameter leaves out the country
      // element.
      const int locale = CXMLStatic::XMLEnterpriseParamsCache.GetInt("DefaultNetworkLocale", 0);
      if (locale > 0) {
        phoneSections().country(*NewChild(), locale);
      }
    }
    PutEnumeration<CXMLTrunkSelectionOrderInfo>(*this, t1.tktrunkselectionorder_m);
    PutEnumeration<CXMLDigitSendingInfo>(*this, t1.tkdigitsending_m);
    PutEnumeration<CXMLEncodeInfo>(*this, t1.tkencode_m);
    // The max-ports enumeration is keyed by the device's product, not by a column of the interface
    // row.
    PutEnumeration<CXMLMaxPorts>(*this, product);
    if (e1) {
      QTFTPDB_DIGITALACCESST1PORT_LIST ports;
      // Ports are fetched by device pkid, not by interface, and sorted with
      // digitalAccesst1portCompFunc. Port 3 with 10 expected digits gives
      // <expecteddigits_Channel3>10</expecteddigits_Channel3>.
      rowsOf(qtftpdb_get_digitalaccesst1port_table(), devicePkid, ports);
      sortRows(ports, digitalAccesst1portCompFunc);
      for (const QTFTPDB_DIGITALACCESST1PORT& port : ports) {
        PutChild("expecteddigits_Channel" + stringFromLong(port.portnum_m),
                 stringFromLong(port.expecteddigits_m));
      }
    }
    // The channel list is built from the device pkid and deep-copied into this element, once for
    // each interface row.
    CXMLT1Ports channels;
    channels.BuildFromId(devicePkid);
    PutChild(channels);
  }
}

void CXMLDigitalAccess::buildPri(const std::string& devicePkid) {
  PutAttribute("xsi:type", "dcx:XPRIGateway");
  QTFTPDB_DIGITALACCESSPRI_LIST interfaces;
  rowsOf(qtftpdb_get_digitalaccesspri_table(), devicePkid, interfaces);
  // Each PRI row appends its full set of children to this element, one row after another.
  for (const QTFTPDB_DIGITALACCESSPRI& pri : interfaces) {
    PutChild("callerIDDN", pri.calleriddn_m);
    PutEnumeration<CXMLCallingPartySelectionInfo>(*this, pri.tkcallingpartyselection_m);
    PutChild("dChannelEnable", boolText(pri.dchannelenable_m));
    PutEnumeration<CXMLEncodeInfo>(*this, pri.tkencode_m);
    PutEnumeration<CXMLPriProtocolInfo>(*this, pri.tkpriprotocol_m);
    PutEnumeration<CXMLTrunkSelectionOrderInfo>(*this, pri.tktrunkselectionorder_m);
    PutChild("displayIE", boolText(pri.displayie_m));
    // The help URL comes from the shared URL cache, not from the PRI row.
    PutChild("helpURL", CXMLStatic::XMLURLCache.GetHelpURL());
  }
}

void CXMLDigitalAccess::buildBri(const std::string& devicePkid) {
  PutAttribute("xsi:type", "dcx:XBRIGateway");
  QTFTPDB_DIGITALACCESSBRI_LIST interfaces;
  rowsOf(qtftpdb_get_digitalaccessbri_table(), devicePkid, interfaces);
  for (const QTFTPDB_DIGITALACCESSBRI& bri : interfaces) {
    PutChild("dChannelEnable", boolText(bri.dchannelenable_m));
    PutEnumeration<CXMLEncodeInfo>(*this, bri.tkencode_m);
    PutEnumeration<CXMLBriProtocolInfo>(*this, bri.tkbriprotocol_m);
    PutChild("helpURL", CXMLStatic::XMLURLCache.GetHelpURL());
  }
}

// BuildCommon runs first, so the common gateway part and its attributes come before the network
// locale child. The protocol then picks the xsi:type and the interface rows. An unknown protocol
// gets the generic digital gateway type and no interface rows.
void CXMLDigitalAccess::BuildFromRecord(CDeviceVersionRecords& dRec, bool dp_flag) {
  BuildCommon(dRec, dp_flag, "");
  const QTFTPDB_DEVICE& device = dRec.m_deviceRow;
  phoneSections().deviceNetworkLocale(*NewChild(), dRec);
  switch (device.tkdeviceprotocol_m) {
    case kDeviceProtocolDigitalAccessT1:
      buildT1(device.pkid_m, device.tkproduct_m, false);
      break;
    case kDeviceProtocolDigitalAccessE1R2:
      buildT1(device.pkid_m, device.tkproduct_m, true);
      break;
    case kDeviceProtocolDigitalAccessPri:
      buildPri(device.pkid_m);
      break;
    case kDeviceProtocolDigitalAccessBri:
      buildBri(device.pkid_m);
      break;
    default:
      PutAttribute("xsi:type", "dcx:XDigitalGateway");
      break;
  }
}

void CXMLDigitalAccess::BuildFromId(const std::string& id, bool dp_flag) {
  loadAndBuild(*this, id, dp_flag, "CXMLDigitalAccess::BuildFromId()");
}
