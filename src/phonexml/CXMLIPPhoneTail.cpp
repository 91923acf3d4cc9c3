// The full phone document's tail rows: security mode and headset, SIP OAuth, service URLs,
// traffic classes, transport, dial tone, the inherited call features (DND, personalization,
// barge, join across lines), CAPF and encryption, mobility, user and owner, phone services,
// single sign-on, MRA.
#include "generated/imdb/enduser.h"
#include "generated/imdb/ucserviceprofile.h"
#include "phonexml/CXMLCapfList.h"
#include "phonexml/CXMLIPPhone.h"
#include "phonexml/CXMLMraServiceDomainInfo.h"
#include "phonexml/CXMLSSOSPServerInfo.h"
#include "phonexml/PhoneBuild.h"
#include "phonexml/PhoneFragments.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"
#include "xml/CDeviceVersionRecords.h"
#include "xml/CProductSupportsFeature.h"
#include "xml/Global.h"
#include "xml/TrustListHash.h"

namespace {

// Feature ids passed to CProductSupportsFeature; kOperationNone is the certificate operation value
// that writes capfAuthMode 0, and kBargeDefault is the barge value that falls back to the pool and
// then to the enterprise parameter.
constexpr int kSupportsIpPhoneServices = 1;
constexpr int kSupportsSecurityAuthentication = 38;
constexpr int kSupportsSecurityEncryption = 39;
constexpr int kSupportsFileEncrypt = 51;
constexpr int kSupportsJoinAcrossLines = 78;
constexpr int kSupportsSingleButtonBarge = 79;
constexpr int kSupportsSecurityByDefault = 98;
constexpr int kOperationNone = 1;
constexpr int kBargeDefault = 3;

const char* boolText(bool value) { return value ? "true" : "false"; }

// Models whose phone services element carries no useHTTPS attribute.
bool legacyServiceModel(int model) {
  // A linear scan of six fixed model numbers; every other model, unknown ones included, gets the
  // useHTTPS attribute.
  for (int m : {7, 8, 9, 431, 30008, 30019}) {
    if (m == model) {
      return true;
    }
  }
  return false;
}

// "userId"/"ownerId" of the end user `pkid`; false (empty value, no attribute) when missing.
bool putEndUser(CXMLElement& parent, const char* name, const std::string& pkid) {
  // The child is appended before the lookup, so a missing user still leaves a named, valueless
  // element in the document; callers only trace the false result.
  CXMLElement* e = parent.NewChild();
  e->PutName(name);
  QTFTPDB_ENDUSER user;
  if (!qtftpdb_get_enduser_row_given_enduser_pkid(pkid, user)) {
    return false;
  }
  e->PutValue(user.userid_m);
  const std::string& profile = *user.fkucserviceprofile_m;
  QTFTPDB_UCSERVICEPROFILE row;
  // An empty profile key, or a profile row flagged default, selects SPDefault.cnf.xml; a profile
  // whose row lookup fails falls to the keyed name, e.g. key abc gives SPabc.cnf.xml.
  const bool isDefault =
      profile.empty() ||
      (qtftpdb_get_ucserviceprofile_row_given_ucserviceprofile_pkid(profile, row) &&
       row.isdefault_m);
  e->PutAttribute("serviceProfileFile",
                  isDefault ? "SPDefault.cnf.xml" : "SP" + profile + ".cnf.xml");
  return true;
}

// Barge type and join-across-lines of the device or of the logged-in profile, with the pool's
// and the parameters' defaults.
void bargeAndJoin(const PhoneBuild& b, int& bargeType, int& jal) {
  // Marks whether the pool and parameter fallbacks below run; only the logged-in branch without a
  // dynamic device profile skips them.
  bool defaults = true;
  // There are three sources. With no login profile, the device row is used. With a dynamic
  // mobility device profile, the mobility values are used, each forced to 0 when the profile's
  // product lacks that feature. Otherwise both are 0.
  if (!b.loginProfile()) {
    bargeType = b.dev.tkbarge_m;
    jal = b.dev.tkstatus_joinacrosslines_m;
  } else if (b.dRec.m_is_extensionmobilitydynamic && b.dRec.m_is_deviceProfile) {
    QTFTPDB_DEVICE profile;
    if (qtftpdb_get_device_row_given_device_pkid(b.emProfile, profile)) {
      bargeType = CProductSupportsFeature::ProductSupportsFeature(
                      profile.tkproduct_m, kSupportsSingleButtonBarge, profile.tkdeviceprotocol_m)
                      ? b.em.tkbarge_m
                      : 0;
      jal = CProductSupportsFeature::ProductSupportsFeature(
                profile.tkproduct_m, kSupportsJoinAcrossLines, profile.tkdeviceprotocol_m)
                ? b.em.tkstatus_joinacrosslines_m
                : 0;
    } else {
      // A missing profile row gives 0 for both; the fallbacks still run but leave 0, since 0
      // matches neither 3 nor 2.
      bargeType = 0;
      jal = 0;
    }
  } else {
    bargeType = 0;
    jal = 0;
    defaults = false;
  }
  if (!defaults) {
    return;
  }
  // Barge 3 and join 2 mean "inherit": the pool's value is taken when a pool is present, and the
  // parameter is used if the result is still 3 or 2. E.g. device 3 and pool 1 give 1; device 3 and
  // pool 3 give the parameter.
  if (bargeType == kBargeDefault && b.dRec.m_is_devicepool) {
    bargeType = b.pool.tkbarge_m;
  }
  if (bargeType == kBargeDefault) {
    bargeType = paramInt("SingleButtonBargeCBargePolicy");
  }
  if (jal == 2 && b.dRec.m_is_devicepool) {
    jal = b.pool.tkstatus_joinacrosslines_m;
  }
  if (jal == 2) {
    jal = paramInt("JoinAcrossLinesPolicy");
  }
}

}  // namespace

// Precedence: a cluster mode of 0 forces 1, then a nonzero device mode wins, then global mode 2
// gives 2. Global mode 3 gives 3 with encryption support, 2 with authentication only, 0 with
// neither, and any other global value leaves 1. E.g. mode 0, global 3, authentication-only product
// gives 2.
int CXMLIPPhone::ResolveSecurityMode(const int& mode, const int& globalMode, const int& clusterMode,
                                     const int& product, const int& protocol) {
  int result = 1;
  if (clusterMode == 0) {
    result = 1;
  } else if (mode != 0) {
    result = mode;
  } else if (globalMode == 2) {
    result = 2;
  } else if (globalMode == 3) {
    if (CProductSupportsFeature::ProductSupportsFeature(product, kSupportsSecurityEncryption,
                                                        protocol)) {
      result = 3;
    } else if (CProductSupportsFeature::ProductSupportsFeature(
                   product, kSupportsSecurityAuthentication, protocol)) {
      result = 2;
    } else {
      result = 0;
    }
  }
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
         "CXMLIPPhone::ResolveSecurityMode(), Mode[%d], GlobalMode[%d], ClusterMode[%d], "
         "Product[%d], DeviceProtocol[%d], OUTPUT[%d]",
         mode, globalMode, clusterMode, product, protocol, result);
  return result;
}

void CXMLIPPhone::BuildHeadSetServiceURLs(int sslPortNumber) {
  CXMLElement* headset = NewChild();
  headset->PutName("headset");
  // Only SSL ports 6971 and 6972 produce an https config URL on that port; any other port yields
  // http on 6970. The braced placeholders are written as literal text.
  const bool tls = sslPortNumber == 6971 || sslPortNumber == 6972;
  headset->PutChild(
      "configURL",
      tls ? "https://{tftp}:" + stringFromLong(sslPortNumber) + "/headset/config/user/{userid}"
          : std::string("http://{tftp}:6970/headset/config/user/{userid}"));
  // These three URLs are fixed and do not depend on the port.
  headset->PutChild("inventoryPostURL", "https://{vexa}:9444/headset/inventory");
  headset->PutChild("serviceInfoURL", "https://{vexa}:9444/metricsinfo");
  headset->PutChild("discoveryURL", "https://{vexa}:9444/headset/{devicename}");
}

void CXMLIPPhone::buildTail(PhoneBuild& b, int sslPortNumber) {
  const QTFTPDB_DEVICE& dev = b.dev;
  // deviceSecurityMode is written only for products with authentication or encryption support, and
  // headset URLs only for SIP devices among those.
  if (CProductSupportsFeature::ProductSupportsFeature(b.product, kSupportsSecurityAuthentication,
                                                      b.protocol) ||
      CProductSupportsFeature::ProductSupportsFeature(b.product, kSupportsSecurityEncryption,
                                                      b.protocol)) {
    int mode = 1;
    // A nonzero cluster mode takes the mode from the mobility cross-cluster row when dynamic, else
    // from the security row. Otherwise the security row's mode is used only when cluster SIP OAuth
    // mode is 1 and that row's OAuth flag is set. Failing both, the mode stays 1.
    if (paramInt("clusterSecuritymode") != 0) {
      mode = b.m_is_emccdynamic ? b.emcc.tkdevicesecuritymode_m : b.sec.tkdevicesecuritymode_m;
    } else if (paramInt("ClusterSIPOAuthMode") == 1 && b.sec.sipoauthflag_m) {
      mode = b.sec.tkdevicesecuritymode_m;
    }
    PutChild("deviceSecurityMode", stringFromLong(mode));
    if (b.isSIP) {
      BuildHeadSetServiceURLs(sslPortNumber);
    }
  }
  if (b.isSIP) {
    // Uses the same source choice as the transport below: the dynamic mobility cross-cluster row,
    // else the security row.
    const bool oauth = b.m_is_emccdynamic ? b.emcc.sipoauthflag_m : b.sec.sipoauthflag_m;
    PutChild("sipOAuthMode", oauth ? "1" : "0");
  }
  // The check uses the row's product and protocol rather than b.product and b.protocol.
  if (CProductSupportsFeature::ProductSupportsFeature(b.rowProduct, kSupportsIpPhoneServices,
                                                      b.rowProtocol)) {
    phonefragments::phoneServiceUrls(*this, dev.pkid_m, dev.tkmodel_m);
  }
  PutChild("dscpForSCCPPhoneConfig", paramText("dscpforsccpphoneconfig"));
  PutChild("dscpForSCCPPhoneServices", paramText("dscpforsccpphoneservices"));
  PutChild("dscpForVx2Dvce", paramText("dscpforvx2dvce"));
  PutChild("transportLayerProtocol",
           stringFromLong(b.m_is_emccdynamic ? b.emcc.tktransport_m : b.sec.tktransport_m));
  if (b.isSIP) {
    PutChild("dialToneSetting", stringFromLong(paramInt("AlwaysUseDialtoneSetting")));
  }
  // A DND setting of 0 falls back to the common phone config row, which is read here without
  // checking that one was found.
  int dnd = b.loginProfile() ? b.em.tkringsetting_dnd_m : dev.tkringsetting_dnd_m;
  if (dnd == 0) {
    dnd = b.cpc.tkringsetting_dnd_m;
  }
  PutChild("dndCallAlert", stringFromLong(dnd));
  int personalization = dev.tkphonepersonalization_m;
  // A value of 3 means inherit: the common phone config is used when present, then the enterprise
  // parameter if the result is still 3.
  if (personalization == 3 && b.dRec.m_is_commonphoneconfig) {
    personalization = b.cpc.tkphonepersonalization_m;
  }
  if (personalization == 3) {
    personalization = paramInt("PhonePersonalization");
  }
  PutChild("phonePersonalization", stringFromLong(personalization));
  PutChild("rollover", stringFromLong(dev.tkoutboundcallrollover_m));
  int bargeType = 0;
  int jal = 0;
  bargeAndJoin(b, bargeType, jal);
  PutChild("singleButtonBarge", stringFromLong(bargeType));
  PutChild("joinAcrossLines", stringFromLong(jal));
  // Only the exact text "T" enables auto pickup; any other value, empty included, writes false.
  PutChild("autoCallPickupEnable", boolText(paramText("AutoCallPickupEnabled") == "T"));
  // A value of 2 defers to the enterprise parameter; any other value is written as stored.
  const int idle = dev.tkstatus_audiblealertingidle_m == 2
                       ? paramInt("BLFAudibleAlertSettingIdleStation")
                       : dev.tkstatus_audiblealertingidle_m;
  const int busy = dev.tkstatus_audiblealertingbusy_m == 2
                       ? paramInt("BLFAudibleAlertSettingBusyStation")
                       : dev.tkstatus_audiblealertingbusy_m;
  PutChild("blfAudibleAlertSettingOfIdleStation", stringFromLong(idle));
  PutChild("blfAudibleAlertSettingOfBusyStation", stringFromLong(busy));

  // With no pending certificate operation, the auth mode is forced to 0 whatever the security row
  // holds.
  if (dev.tkcertificateoperation_m == kOperationNone) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "Security - Certificate Operation[OPER_NONE]");
    PutChild("capfAuthMode", "0");
  } else {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "authMode[%d]", b.sec.tkauthenticationmode_m);
    PutChild("capfAuthMode", stringFromLong(b.sec.tkauthenticationmode_m));
  }
  // The CAPF list is rebuilt from the database on each build.
  CXMLCapfList capf;
  capf.BuildFromDatabase();
  PutChild(capf);
  PutChild("certHash", b.m_is_emccdynamic ? b.emcc.md5hash_m : dev.md5hash_m);
  // Overwrites the builder's shared encryptConfig, so anything reading b afterward sees the
  // dynamic row's flag.
  if (b.m_is_emccdynamic) {
    b.encryptConfig = b.emcc.tftpencryptedflag_m;
  }
  // All three must hold: the model supports security by default, encryption is requested, and the
  // model supports file encryption.
  const bool encrypted = CProductSupportsFeature::ModelSupportsFeature(
                             dev.tkmodel_m, kSupportsSecurityByDefault, dev.tkdeviceprotocol_m) &&
                         b.encryptConfig &&
                         CProductSupportsFeature::ModelSupportsFeature(
                             dev.tkmodel_m, kSupportsFileEncrypt, dev.tkdeviceprotocol_m);
  PutChild("encrConfig", boolText(encrypted));
  PutChild("advertiseG722Codec", stringFromLong(paramInt("advertiseG722Codec")));
  // Dual-mode devices get the per-device mobility fragment; others get the system-wide one.
  putRaw(dev.isdualmode_m ? phonefragments::deviceMobility(dev.pkid_m)
                          : phonefragments::mobility());
  PutChild("TLSResumptionTimer", paramText("TLSResumptionTimer"));

  // userId follows the login profile's end user when logged in, while ownerId always comes from
  // the device's own end user.
  const std::string& user = b.loginProfile() ? *b.em.fkenduser_m : *dev.fkenduser_m;
  if (!putEndUser(*this, "userId", user)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "CXMLIPPhone::BuildFromRecord(), Pkid[%s], Name[%s], *** No enduser Record Found***",
           dev.pkid_m.c_str(), dev.name_m.c_str());
  }
  // Cross-cluster builds write an empty ownerId without a lookup.
  if (b.crossCluster) {
    PutChild("ownerId", "");
  } else if (!putEndUser(*this, "ownerId", *dev.fkenduser_m)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "CXMLIPPhone::BuildFromRecord(), Pkid[%s], Name[%s], *** No owner user Record Found***",
           dev.pkid_m.c_str(), dev.name_m.c_str());
  }

  CXMLElement* services = NewChild();
  services->PutName("phoneServices");
  // Outside the legacy models, useHTTPS is true unless the rollback flag is set.
  if (!legacyServiceModel(dev.tkmodel_m)) {
    services->PutAttribute("useHTTPS", Global::getRollbackToPreRookmoorFlag() ? "false" : "true");
  }
  // Uses the same inherit-on-3 chain as personalization: common phone config first, then the
  // enterprise parameter.
  int provisioning = dev.tkphoneservicedisplay_m;
  if (provisioning == 3 && b.dRec.m_is_commonphoneconfig) {
    provisioning = b.cpc.tkphoneservicedisplay_m;
  }
  if (provisioning == 3) {
    provisioning = paramInt("PhoneServiceDisplay");
  }
  services->PutChild("provisioning", stringFromLong(provisioning));
  // Subscribed services are keyed by the mobility profile when logged in, else by the device.
  phonefragments::enterprisePhoneServices(*services, b.loginProfile() ? b.emProfile : dev.pkid_m);
  // Single sign-on info is added for SIP only; the MRA section and its trust hash are written for
  // every device.
  if (b.isSIP) {
    CXMLSSOSPServerInfo sso;
    sso.BuildFromRecord();
    PutChild(sso);
  }
  CXMLMraServiceDomainInfo mra;
  mra.BuildFromRecord(dev.pkid_m, *dev.fkmraservicedomain_m, *dev.fkdevicepool_m);
  PutChild(mra);
  PutChild("mraTrustHash", TrustListHash::get());
  PutChild("allowMraMode", boolText(dev.allowmramode_m));
}
