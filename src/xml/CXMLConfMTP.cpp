// The conference bridge and media termination point device file.
#include "xml/CXMLConfMTP.h"

#include "generated/imdb/mediamixer.h"
#include "servicecore/ServiceUtilities.h"
#include "xml/CXMLStatic.h"
#include "xml/GatewayElements.h"
#include "xml/Global.h"
#include "xml/PhoneSections.h"

namespace {

// Streams a media resource mixes when it has no mixer row.
constexpr int kDefaultMaxStreams = 48;

// Only the device's first mixer row counts; a device with no mixer row reports 48 streams.
int maxStreams(const std::string& devicePkid) {
  QTFTPDB_MEDIAMIXER_LIST mixers;
  if (!qtftpdb_get_mediamixer_table().build_list_given_fkdevice(devicePkid, mixers, nullptr,
                                                                nullptr, QTFTPDB_CLEAR)) {
    return kDefaultMaxStreams;
  }
  return mixers.begin()->maxstreams_m;
}

}  // namespace

// Unlike the gateway files, this method always writes the device pool fragment. Calling search
// space, location and process node are written only when set.
void CXMLConfMTP::BuildFromRow(const QTFTPDB_DEVICE& dRow) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLConfMTP::BuildFromRow()");
  PhoneSections& sections = phoneSections();
  PutName("device");
  PutAttribute("xsi:type", "dcx:XDevice");
  PutAttribute("ctiid", stringFromLong(dRow.ctiid_m));
  PutAttribute("uuid", toMSString(dRow.pkid_m));
  PutDeviceIdentity(*this, dRow);
  PutFragment(*this, sections.devicePoolXML(*dRow.fkdevicepool_m, *dRow.fkcommondeviceconfig_m,
                                            dRow.pkid_m, true, std::string()));
  if (!dRow.fkcallingsearchspace_m->empty()) {
    PutFragment(*this, sections.callingSearchSpaceXML(*dRow.fkcallingsearchspace_m));
  }
  if (!dRow.fklocation_m->empty()) {
    PutFragment(*this, sections.locationXML(*dRow.fklocation_m));
  }
  if (!dRow.fkprocessnode_m->empty()) {
    // The node's name is read from the process node cache by its pkid.
    PutChild("processNodeName", CXMLStatic::XMLProcessNodeCache.GetName(*dRow.fkprocessnode_m));
  }
  sections.loadInformation(*NewChild(), dRow.specialloadinformation_m, dRow.tkmodel_m,
                           kDeviceProtocolNotSpecified, false);
  PutChild("dialPlanWizardGenId", stringFromLong(dRow.dialplanwizardgenid_m));
  // The mixer table is queried once for each build.
  PutChild("maxStreams", stringFromLong(maxStreams(dRow.pkid_m)));
  PutVendorConfig(*this, Global::Get_device_xml_given_device_pkid(dRow.pkid_m));
  // The version stamp is taken straight from the device row.
  PutChild("versionStamp", dRow.versionstamp_m);
  PutChild("helpURL", CXMLStatic::XMLURLCache.GetHelpURL());
}

// A pkid with no device row is traced at significant level, and nothing is written, not even the
// element name.
void CXMLConfMTP::BuildFromId(const std::string& id) {
  QTFTPDB_DEVICE row;
  if (!qtftpdb_get_device_row_given_device_pkid(id, row)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "CXMLConfMTP::BuildFromId(%s) *** Record Not Found ***", id.c_str());
    return;
  }
  BuildFromRow(row);
}
