// The full phone document's frame: the working values, the order of its forty rows, and the head
// rows from the root attributes down to the time-zone data.
#include "phonexml/CXMLIPPhone.h"

#include <cstdlib>
#include <memory>

#include "generated/imdb/processconfig.h"
#include "generated/imdb/processnode.h"
#include "phonexml/PhoneBuild.h"
#include "phonexml/PhoneRowOrder.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ClusterSecurity.h"
#include "servicecore/DaylightSaving.h"
#include "servicecore/ServiceUtilities.h"
#include "xml/CDeviceVersionRecords.h"
#include "xml/CProductSupportsFeature.h"
#include "xml/CXMLDefault.h"
#include "xml/CXMLStatic.h"
#include "xml/Utf8Cut.h"

namespace {

// Protocol value that marks a device as SIP; any other value is written as SCCP in deviceProtocol.
constexpr int kDeviceProtocolSip = 11;
// A device whose class is kClassEmcc or whose model is kModelEmcc counts as cross-cluster;
// BuildFromRecord and the PhoneBuild constructor each apply this same test.
constexpr int kClassEmcc = 249;
constexpr int kModelEmcc = 15;
// Feature id passed to CProductSupportsFeature::GetParam to choose which time-zone updater text
// the phone receives.
constexpr int kSupportsDstFormat = 100;
// Byte limit for the revealed SSH password; clearCredential cuts on a UTF-8 character boundary, so
// the result can be a few bytes shorter than this.
constexpr std::size_t kSshPasswordMax = 50;
constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Gives a copy of the row when the bundle has it and a default-constructed row otherwise, so
// callers can read fields without checking the presence flag again.
template <class Row>
Row rowIf(bool present, const Row& row) {
  return present ? row : Row();
}

}  // namespace

// Only the first row the portal-server filter returns is read, and `server` is written only on the
// success path.
bool getUserOptionsPortalDefaultServer(std::string& server) {
  QTFTPDB_PROCESSCONFIG match;
  QTFTPDB_PROCESSCONFIG_LIST configs;
  qtftpdb_get_processconfig_table().build_custom_list(match, configs, getPortalDefaultServerFunct,
                                                      nullptr, QTFTPDB_CLEAR);
  if (configs.empty()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "getUserOptionsPortalDefaultServer() QTFTPDB_PROCESSCONFIG_TABLE - returned no value");
    return false;
  }
  // The parameter value is used as a processnode pkid; an empty value switches to the first row
  // matched by the voice-publisher filter instead.
  const std::string& value = configs.begin()->paramvalue_m;
  QTFTPDB_PROCESSNODE node;
  if (value.empty()) {
    QTFTPDB_PROCESSNODE nodeMatch;
    QTFTPDB_PROCESSNODE_LIST nodes;
    qtftpdb_get_processnode_table().build_custom_list(nodeMatch, nodes, findVoicePublisherNodeFunct,
                                                      nullptr, QTFTPDB_CLEAR);
    if (nodes.empty()) {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
             "getUserOptionsPortalDefaultServer() QTFTPDB_PROCESSNODE_TABLE - returned no default "
             "value");
      return false;
    }
    node = *nodes.begin();
  } else if (!qtftpdb_get_processnode_row_given_processnode_pkid(value, node)) {
    tracef(
        SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
        "getUserOptionsPortalDefaultServer() QTFTPDB_PROCESSNODE_TABLE - returned no pkid value");
    return false;
  }
  server = node.name_m;
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
         "getUserOptionsPortalDefaultServer() - Default Server = (%s)", server.c_str());
  return true;
}

namespace {

// The clear text of a stored credential, cut to `max` bytes on a character boundary; empty when
// it does not decrypt. The text never reaches a trace.
std::string clearCredential(const std::string& stored, std::size_t max) {
  if (stored.empty()) {
    return std::string();
  }
  unsigned char* clear = nullptr;
  const bool ok =
      decryptCredentials(reinterpret_cast<const unsigned char*>(stored.c_str()), &clear);
  // The decrypted buffer is freed with std::free on every return below, including when decryption
  // reports failure but still hands back a pointer.
  const std::unique_ptr<unsigned char, decltype(&std::free)> owner(clear, &std::free);
  if (!ok || clear == nullptr) {
    return std::string();
  }
  std::string text(reinterpret_cast<const char*>(clear));
  return cutUtf8(text, max);
}

const char* boolText(bool value) { return value ? "true" : "false"; }

// A common device configuration status, or the parameter when there is none or it holds 2.
int cdcOrParam(const PhoneBuild& b, int column, const char* param) {
  // Example: with a common device configuration whose column holds 0 the result is 0; a column of
  // 2, or no configuration at all, reads the integer parameter instead.
  return !b.dRec.m_is_commondeviceconfig || column == 2 ? paramInt(param) : column;
}

}  // namespace

// Only the exact text "T" enables IPv6; any other value, an empty one included, counts as
// disabled.
bool serviceIpv6Enabled() { return paramText("EnableIPV6") == "T"; }

int paramInt(const char* name) { return CXMLStatic::XMLEnterpriseParamsCache.GetInt(name, 0); }

std::string paramText(const char* name) {
  return CXMLStatic::XMLEnterpriseParamsCache.GetString(name);
}

// Absent rows come in default-constructed through rowIf, so the head, middle and tail can read
// cpc, cdc, pool, sec and em fields directly.
PhoneBuild::PhoneBuild(CDeviceVersionRecords& bundle)
    : dRec(bundle),
      dev(bundle.m_deviceRow),
      cpc(rowIf(bundle.m_is_commonphoneconfig, bundle.m_commonphoneconfigRow)),
      cdc(rowIf(bundle.m_is_commondeviceconfig, bundle.m_commondeviceconfigRow)),
      pool(rowIf(bundle.m_is_devicepool, bundle.m_devicepoolRow)),
      sec(rowIf(bundle.m_is_securityprofile, bundle.m_securityprofileRow)),
      em(rowIf(bundle.m_is_extensionmobilitydynamic, bundle.m_extensionmobilitydynamicRow)) {
  crossCluster = dev.tkmodel_m == kModelEmcc || dev.tkclass_m == kClassEmcc;
  const char* devId = dev.pkid_m.c_str();
  if (crossCluster) {
    // Only the first emcc dynamic row of the device is used; when there is none the emcc flags are
    // not set here and the trace is the only sign.
    QTFTPDB_EMCCDYNAMIC_LIST rows;
    qtftpdb_get_emccdynamic_table().build_list_given_fkdevice(dev.pkid_m, rows, nullptr, nullptr,
                                                              QTFTPDB_CLEAR);
    if (rows.empty()) {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
             "For DeviceId[%s] *** emccdynamic Record Not Found ***", devId);
    } else {
      emcc = *rows.begin();
      m_is_emccdynamic = true;
      const std::string& key = *emcc.fksecurityprofile_m;
      m_is_emccsecurityprofile =
          qtftpdb_get_securityprofile_row_given_securityprofile_pkid(key, emccSec);
      // A missing emcc security profile is reset to a default row so later reads see default
      // values; the error is traced only when the emcc row named a key.
      if (!m_is_emccsecurityprofile) {
        emccSec = QTFTPDB_SECURITYPROFILE();
        if (!key.empty()) {
          tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR,
                 "For DeviceId[%s] *** emcc securityprofile Record[%s] Not Found ***", devId,
                 key.c_str());
        }
      }
    }
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "Building emcc config for Device Id[%s] [%s]",
           devId, emcc.devicename_m.c_str());
  }
  if (bundle.m_is_extensionmobilitydynamic) {
    emProfile = *em.fkdevice_currentloginprofile_m;
  }
  // The login row's pkid is used while loginProfile() holds; GetMLPPValues and the device-pool
  // fragment receive it together with !loginProfile() so each knows which table to search.
  deviceRowPkid = loginProfile() ? em.pkid_m : dev.pkid_m;
  // model, product and protocol feed the feature checks and line builders; for a cross-cluster
  // device they come from the emcc row.
  if (crossCluster) {
    model = emcc.tkmodel_m;
    product = emcc.tkproduct_m;
    protocol = emcc.tkdeviceprotocol_m;
  } else {
    model = dev.tkmodel_m;
    product = dev.tkproduct_m;
    protocol = dev.tkdeviceprotocol_m;
  }
  // These follow m_is_emccdynamic, which this constructor sets only after an emcc row was found,
  // so they can differ from model, product and protocol; the missed-call and multi-level vendor
  // checks use them.
  rowModel = m_is_emccdynamic ? emcc.tkmodel_m : dev.tkmodel_m;
  rowProduct = m_is_emccdynamic ? emcc.tkproduct_m : dev.tkproduct_m;
  rowProtocol = m_is_emccdynamic ? emcc.tkdeviceprotocol_m : dev.tkdeviceprotocol_m;
  isSIP = protocol == kDeviceProtocolSip;

  // Example: a cluster that is not secure plus digest credentials excluded gives includeSSHID
  // false, and then includeDIGEST is false whatever digestauthall_m holds.
  const QTFTPDB_SECURITYPROFILE& own = crossCluster ? emccSec : sec;
  encryptConfig = own.tftpencryptedflag_m;
  includeSSHID =
      (clusterSecurity().clusterIsSecure() && encryptConfig) || !own.excludedigestcredflag_m;
  // The emcc profile's flag counts only for a cross-cluster device whose emcc profile was found;
  // otherwise the device profile's flag counts, and only when that profile exists.
  const bool digestAll = m_is_emccsecurityprofile && crossCluster
                             ? emccSec.digestauthall_m
                             : bundle.m_is_securityprofile && sec.digestauthall_m;
  includeDIGEST = includeSSHID && digestAll;
}

void CXMLIPPhone::putDeviceAttributes(const CDeviceVersionRecords& dRec) {
  PutAttribute("xsi:type", "dcx:XIPPhone");
  PutAttribute("ctiid", stringFromLong(dRec.m_deviceRow.ctiid_m));
  PutAttribute("uuid", toMSString(dRec.m_deviceRow.pkid_m));
}

void CXMLIPPhone::putRaw(const std::string& text) { NewChild()->PutXML(text); }

void CXMLIPPhone::putLocalIpv6Elements(const CDeviceVersionRecords& dRec) {
  const bool hasCdc = dRec.m_is_commondeviceconfig;
  const QTFTPDB_COMMONDEVICECONFIG cdc = rowIf(hasCdc, dRec.m_commondeviceconfigRow);
  // 0 when cluster IPv6 is off; otherwise the common device configuration's mode, or 2 when the
  // device has none.
  const int mode = !serviceIpv6Enabled() ? 0 : (hasCdc ? cdc.tkipaddressingmode_m : 2);
  PutChild("ipAddressMode", stringFromLong(mode));
  // Same rule as cdcOrParam, but working from the bundle, because BuildEMCCMiniFromRecord calls
  // this without a PhoneBuild.
  const auto flag = [&](int column, const char* param) {
    return !hasCdc || column == 2 ? paramInt(param) : column;
  };
  // allowAutoConfig and dadEnable are true for any nonzero value, while redirectEnable and
  // echoMultiEnable need exactly 1.
  PutChild("allowAutoConfig", boolText(flag(cdc.tkstatus_allowipv6autoconfigforphones_m,
                                            "AllowAutoConfigurationForPhones") != 0));
  PutChild("dadEnable", boolText(flag(cdc.tkstatus_allowipv6duplicateaddressdetection_m,
                                      "AllowDuplicateAddressDetection") != 0));
  PutChild("redirectEnable", boolText(flag(cdc.tkstatus_ipv6acceptredirectmessages_m,
                                           "AcceptRedirectMessages") == 1));
  PutChild("echoMultiEnable", boolText(flag(cdc.tkstatus_ipv6replymulticastechorequest_m,
                                            "ReplyMulticastEchoRequest") == 1));
}

// Rows are written in a fixed order and buildMiddle and buildTail append after them, so moving a
// row here changes where phones find it.
void CXMLIPPhone::buildHead(PhoneBuild& b, CNF_FORMAT cnfFmt) {
  if (cnfFmt == UTF8_XML_FMT) {
    PutHeader(kXmlDeclaration);
  }
  PutName("device");
  putDeviceAttributes(b.dRec);
  PutChild("fullConfig", "true");
  std::string server;
  // When no portal server is found the element is left out entirely.
  if (getUserOptionsPortalDefaultServer(server)) {
    PutChild("portalDefaultServer", server);
  }
  PutChild("deviceProtocol", b.isSIP ? "SIP" : "SCCP");
  if (b.crossCluster) {
    // Without a remote-dynamic row these temporary TFTP rows and logouturi are written empty.
    const QTFTPDB_EMREMOTEDYNAMIC remote =
        rowIf(b.dRec.m_is_emremotedynamic, b.dRec.m_emremotedynamicRow);
    PutChild("tempTFTP1v4", remote.temptftp1v4_m);
    PutChild("tempTFTP1v6", remote.temptftp1v6_m);
    PutChild("tempTFTP2v4", remote.temptftp2v4_m);
    PutChild("tempTFTP2v6", remote.temptftp2v6_m);
    PutChild("logouturi", remote.emuri_m);
  }
  if (b.includeSSHID) {
    // The common phone configuration supplies both user and password only when the device's own
    // user id is empty; the password always comes from the same row as the user, never mixed.
    const bool fromCommon = b.dev.sshuserid_m.empty() && b.dRec.m_is_commonphoneconfig;
    const std::string& user = fromCommon ? b.cpc.sshuserid_m : b.dev.sshuserid_m;
    const std::string& stored = fromCommon ? b.cpc.sshpassword_m : b.dev.sshpassword_m;
    PutChild("sshUserId", user);
    // design.md §7: the clear password goes only into the document, never into a trace.
    PutChild("sshPassword", clearCredential(stored, kSshPasswordMax));
  }
  // A cross-cluster device takes its addressing mode and IPv6 flags straight from the emcc row,
  // with the same true/false rules as putLocalIpv6Elements.
  if (b.crossCluster) {
    PutChild("ipAddressMode", stringFromLong(b.emcc.tkipaddressingmode_m));
    PutChild("allowAutoConfig", boolText(b.emcc.tkstatus_allowipv6autoconfigforphones_m != 0));
    PutChild("dadEnable", boolText(b.emcc.tkstatus_allowipv6duplicateaddressdetection_m != 0));
    PutChild("redirectEnable", boolText(b.emcc.tkstatus_ipv6acceptredirectmessages_m == 1));
    PutChild("echoMultiEnable", boolText(b.emcc.tkstatus_ipv6replymulticastechorequest_m == 1));
  } else {
    putLocalIpv6Elements(b.dRec);
  }
  PutChild("ipPreferenceModeControl",
           stringFromLong(cdcOrParam(b, b.cdc.tkipaddressingmodeprefcontrol_m,
                                     "IPAddressingModePrefControl")));
  // The media preference always comes from the enterprise parameter, with no per-device override.
  const int media = paramInt("IPAddressingModePrefMedia");
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "IPAddressingModePrefMedia[%d]", media);
  PutChild("ipMediaAddressFamilyPreference", stringFromLong(media));

  const TimeZoneFiles dst = daylightSaving().current();
  const std::string dstFormat =
      CProductSupportsFeature::GetParam(b.product, b.model, kSupportsDstFormat, b.protocol);
  // Example: "1" selects the lodown updater; "", "0" or text that does not parse (strtol gives 0)
  // selects the regular one.
  const bool lodown = !dstFormat.empty() && std::strtol(dstFormat.c_str(), nullptr, 10) == 1;
  CXMLElement* tz = NewChild();
  tz->PutName("tzdata");
  tz->PutChild("tzolsonversion", dst.m_sTzolsonVersion);
  tz->PutChild("tzupdater", lodown ? dst.m_sTzupdaterLodown : dst.m_sTzupdater);
}

void CXMLIPPhone::BuildFromRecord(CDeviceVersionRecords& dRec, CNF_FORMAT cnfFmt,
                                  int sslPortNumber) {
  SDIScope scope("CXMLIPPhone::BuildFromRecord()", SDI_TFTP_BUILD);
  const QTFTPDB_DEVICE& dev = dRec.m_deviceRow;
  // Must match the crossCluster test in PhoneBuild; only a device that is not cross-cluster and
  // has a remote-login row gets the short document.
  const bool crossCluster = dev.tkmodel_m == kModelEmcc || dev.tkclass_m == kClassEmcc;
  if (!crossCluster && dRec.m_is_emremotedynamic) {
    BuildEMCCMiniFromRecord(dRec, dRec.m_emremotedynamicRow, cnfFmt);
    return;
  }
  // One PhoneBuild serves all three parts, so values derived in its constructor are shared by
  // head, middle and tail.
  PhoneBuild b(dRec);
  buildHead(b, cnfFmt);
  buildMiddle(b);
  buildTail(b, sslPortNumber);
}
