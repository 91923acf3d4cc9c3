// The reduced document (SIP OAuth phones and the companion of an encrypted file) and the short
// document of a local phone whose user logged in on another cluster.
#include <cstdlib>

#include "generated/imdb/device.h"
#include "generated/imdb/devicepool.h"
#include "generated/imdb/processnode.h"
#include "generated/imdb/remotecluster.h"
#include "generated/imdb/securityprofile.h"
#include "generated/imdb/telvane.h"
#include "generated/imdb/telvanegroupmember.h"
#include "phonexml/CXMLCapfList.h"
#include "phonexml/CXMLIPPhone.h"
#include "phonexml/PhoneBuild.h"
#include "phonexml/PhoneFragments.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"
#include "tftp/NetworkService.h"
#include "xml/CDeviceVersionRecords.h"
#include "xml/CProductSupportsFeature.h"
#include "xml/Global.h"
#include "xml/TrustListHash.h"

namespace {

constexpr int kClassEmcc = 249;
constexpr int kModelEmcc = 15;
// Certificate operation value for which capfAuthMode is written as 0.
constexpr int kOperationNone = 1;
constexpr int kSupportsSecurityByDefault = 98;
constexpr int kSupportsMultiLevelVendorConfig = 91;
// Remote clusters whose major release is below this get encrConfig false.
constexpr int kFirstEncryptingRelease = 9;
constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// The call-control servers of the pool's group with their OAuth ports, ranked by priority.
void addOAuthServers(CXMLElement& members, const QTFTPDB_TELVANEGROUPMEMBER_LIST& list) {
  // ipv6Addr is written for each member only when cluster IPv6 is on.
  const bool ipv6 = serviceIpv6Enabled();
  // rank grows only for members whose telvane and process node were both found, so priorities stay
  // consecutive in list order: with three members and the second's telvane missing, the others get
  // 0 and 1.
  int rank = 0;
  for (const QTFTPDB_TELVANEGROUPMEMBER& m : list) {
    CXMLElement* member = members.NewChild();
    QTFTPDB_TELVANE server;
    if (!qtftpdb_get_telvane_row_given_telvane_pkid(*m.fktelvane_m, server)) {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
             "*** CXMLTelvane record not found (%s), Not Found ***", m.fktelvane_m->c_str());
      continue;
    }
    QTFTPDB_PROCESSNODE node;
    if (!qtftpdb_get_processnode_row_given_processnode_pkid(*server.fkprocessnode_m, node)) {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "*** CXMLTelvane::processnode(%s) Not Found ***",
             server.fkprocessnode_m->c_str());
      continue;
    }
    member->PutName("member");
    member->PutAttribute("priority", stringFromLong(rank++));
    CXMLElement* telvane = member->NewChild();
    telvane->PutName("telvane");
    if (ipv6) {
      telvane->PutChild("ipv6Addr", node.ipv6name_m);
    }
    // The process node name is passed through GetFQDN before it is written.
    telvane->PutChild("processNodeName", tftp::NetworkService::GetFQDN(node.name_m));
    CXMLElement* ports = telvane->NewChild();
    ports->PutName("ports");
    ports->PutChild("sipOAuthPort", stringFromLong(server.sipoauthport_m));
  }
}

// The decimal value of a release text up to its first "."; 0 when empty or not a number.
int majorRelease(const std::string& version) {
  // Example: "10.5.2" gives 10, "9" (no dot) gives 9, and "" or "abc" give 0, since strtol returns
  // 0 when there are no digits.
  const std::string major = version.substr(0, version.find('.'));
  return static_cast<int>(std::strtol(major.c_str(), nullptr, 10));
}

}  // namespace

void CXMLIPPhone::BuildMinimeFromRecord(const CDeviceVersionRecords& dRec) {
  SDIScope scope("CXMLIPPhone::BuildMinimeFromRecord", SDI_TFTP_BUILD);
  const QTFTPDB_DEVICE& dev = dRec.m_deviceRow;
  // A default profile stands in when the device has none, so capfAuthMode and sipoauthflag_m read
  // default values.
  const QTFTPDB_SECURITYPROFILE sec =
      dRec.m_is_securityprofile ? dRec.m_securityprofileRow : QTFTPDB_SECURITYPROFILE();
  PutName("device");
  putDeviceAttributes(dRec);
  PutChild("fullConfig", "False");
  phonefragments::loadInformation(*this, dev.specialloadinformation_m, dev.tkmodel_m,
                                  dev.tkdeviceprotocol_m, false);
  // Same addressing-mode rule as putLocalIpv6Elements, without the IPv6 flags.
  const int mode =
      !serviceIpv6Enabled()
          ? 0
          : (dRec.m_is_commondeviceconfig ? dRec.m_commondeviceconfigRow.tkipaddressingmode_m : 2);
  PutChild("ipAddressMode", stringFromLong(mode));
  if (dev.tkcertificateoperation_m == kOperationNone) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CXMLIPPhone::BuildMinimeFromRecord(), Cert Operation[OPER_NONE]");
    PutChild("capfAuthMode", "0");
  } else {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CXMLIPPhone::BuildMinimeFromRecord(), authMode[%d]", sec.tkauthenticationmode_m);
    PutChild("capfAuthMode", stringFromLong(sec.tkauthenticationmode_m));
  }
  // The CAPF list is built from the database on each call.
  CXMLCapfList capf;
  capf.BuildFromDatabase();
  PutChild(capf);
  PutChild("certHash", dev.md5hash_m);
  // When the bundle has an emcc dynamic row, its flag overrides the security profile's.
  const bool oauth =
      dRec.m_is_emccdynamic ? dRec.m_emccdynamicRow.sipoauthflag_m : sec.sipoauthflag_m;
  // Without OAuth the document ends here with encrConfig true.
  if (!oauth) {
    PutChild("encrConfig", "true");
    PutChild("sipOAuthMode", "0");
    return;
  }
  PutChild("encrConfig", "false");
  PutChild("sipOAuthMode", "1");
  // devicePool, telvaneGroup and members are created before the lookups, so they stay in the
  // document, empty, when the pool or group is not found.
  CXMLElement* pool = NewChild();
  pool->PutName("devicePool");
  CXMLElement* group = pool->NewChild();
  group->PutName("telvaneGroup");
  CXMLElement* members = group->NewChild();
  members->PutName("members");
  QTFTPDB_DEVICEPOOL poolRow;
  // A failure here or in the next lookup returns at once, so the temporary TFTP rows, the tvs
  // group and mraTrustHash are also left out.
  if (!qtftpdb_get_devicepool_row_given_devicepool_pkid(*dev.fkdevicepool_m, poolRow)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "***devicepool Not Found ***");
    return;
  }
  QTFTPDB_TELVANEGROUPMEMBER_LIST list;
  if (!Global::Get_telvanegroupmember_List_given_fktelvanegroup(*poolRow.fktelvanegroup_m, list)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "***telvanegroup Not Found ***");
    return;
  }
  addOAuthServers(*members, list);
  // Cross-cluster devices get the temporary TFTP addresses after the server list; without a
  // remote-dynamic row they are written empty.
  if (dev.tkmodel_m == kModelEmcc || dev.tkclass_m == kClassEmcc) {
    const QTFTPDB_EMREMOTEDYNAMIC remote =
        dRec.m_is_emremotedynamic ? dRec.m_emremotedynamicRow : QTFTPDB_EMREMOTEDYNAMIC();
    PutChild("tempTFTP1v4", remote.temptftp1v4_m);
    PutChild("tempTFTP1v6", remote.temptftp1v6_m);
    PutChild("tempTFTP2v4", remote.temptftp2v4_m);
    PutChild("tempTFTP2v6", remote.temptftp2v6_m);
  }
  // An empty key is passed when the bundle has no device pool.
  const std::string& tvsGroupKey =
      dRec.m_is_devicepool ? *dRec.m_devicepoolRow.fktelvanegroup_m : std::string();
  putRaw(phonefragments::tvsGroup(tvsGroupKey));
  PutChild("mraTrustHash", TrustListHash::get());
}

void CXMLIPPhone::BuildEMCCMiniFromRecord(const CDeviceVersionRecords& dRec,
                                          const QTFTPDB_EMREMOTEDYNAMIC& emremotedynamicRow,
                                          CNF_FORMAT cnfFmt) {
  const QTFTPDB_DEVICE& dev = dRec.m_deviceRow;
  // Rows follow the head order of buildHead: declaration, attributes, temporary TFTP rows,
  // logouturi, then the IPv6 data.
  if (cnfFmt == UTF8_XML_FMT) {
    PutHeader(kXmlDeclaration);
  }
  PutName("device");
  putDeviceAttributes(dRec);
  PutChild("fullConfig", "false");
  PutChild("tempTFTP1v4", emremotedynamicRow.temptftp1v4_m);
  PutChild("tempTFTP1v6", emremotedynamicRow.temptftp1v6_m);
  PutChild("tempTFTP2v4", emremotedynamicRow.temptftp2v4_m);
  PutChild("tempTFTP2v6", emremotedynamicRow.temptftp2v6_m);
  PutChild("logouturi", emremotedynamicRow.emuri_m);
  putLocalIpv6Elements(dRec);
  // The tvs group is added only for models with security by default; without a device pool its key
  // is empty.
  if (CProductSupportsFeature::ModelSupportsFeature(dev.tkmodel_m, kSupportsSecurityByDefault,
                                                    dev.tkdeviceprotocol_m)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "For DeviceId[%s] *** Supports Security by Default ***", dev.pkid_m.c_str());
    const std::string& key =
        dRec.m_is_devicepool ? *dRec.m_devicepoolRow.fktelvanegroup_m : std::string();
    putRaw(phonefragments::tvsGroup(key));
  }
  CXMLElement* vendor = NewChild();
  vendor->PutName("vendorConfig");
  vendor->NewChild()->PutXML(Global::Get_device_xml_given_device_pkid(dev.pkid_m));
  // commonConfig and enterpriseConfig follow vendorConfig only for products with multi-level
  // vendor configuration.
  if (CProductSupportsFeature::ProductSupportsFeature(
          dev.tkproduct_m, kSupportsMultiLevelVendorConfig, dev.tkdeviceprotocol_m)) {
    putVendorConfigGroups(dRec);
  }

  QTFTPDB_REMOTECLUSTER_LIST clusters;
  qtftpdb_get_remotecluster_table().build_list_given_clusterid(
      emremotedynamicRow.remoteclusterid_m, clusters, nullptr, nullptr, QTFTPDB_CLEAR);
  // Only the first row for the remote cluster id is read; none gives an empty version, hence major
  // 0 and encrConfig false.
  const std::string version = clusters.empty() ? std::string() : clusters.begin()->version_m;
  // Example: "8.6" gives 8, below kFirstEncryptingRelease, so false; "11.5" gives 11 and the
  // remote phone's security profile decides.
  if (majorRelease(version) < kFirstEncryptingRelease) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "Remote Cluster version lesser than 9.x set encryption to false");
    PutChild("encrConfig", "false");
  } else {
    QTFTPDB_DEVICE phone;
    // The remote phone's encryption flag comes from its own security profile; a missing device row
    // gives false.
    if (!qtftpdb_get_device_row_given_device_pkid(*emremotedynamicRow.fkdevice_m, phone)) {
      PutChild("encrConfig", "false");
    } else {
      QTFTPDB_SECURITYPROFILE profile;
      // When the profile row is not found, no encrConfig element is written.
      if (qtftpdb_get_securityprofile_row_given_securityprofile_pkid(*phone.fksecurityprofile_m,
                                                                     profile)) {
        PutChild("encrConfig", profile.tftpencryptedflag_m ? "true" : "false");
      }
    }
  }
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
         "CXMLIPPhone::BuildEMCCMiniFromRecord(), built vCluster mini for device %s id %s",
         dev.name_m.c_str(), dev.pkid_m.c_str());
}
