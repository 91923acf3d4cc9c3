// The facts that decide a device's files, gathered from its build list, and the decision.
#include "cnfbuild/DeviceBuildDecision.h"

#include <algorithm>
#include <iterator>

#include "cnfbuild/TFTPList.h"
#include "generated/imdb/emccdynamic.h"
#include "generated/imdb/securityprofile.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "trust/ITLRecord.h"
#include "xml/CDeviceVersionRecords.h"
#include "xml/CProductSupportsFeature.h"
#include "xml/CXMLStatic.h"
#include "xml/Global.h"

namespace {

// Trace masks for this file's build traces: detailed for progress, error for a security-profile
// row that cannot be found.
constexpr SDI_SystemBitType kDetail = SDI_TFTP_BUILD | SDI_LEVEL_DETAILED;
constexpr SDI_SystemBitType kError = SDI_TFTP_BUILD | SDI_LEVEL_ERROR;
// A device row with this model is a cross-cluster device; gatherDeviceFacts replaces its model,
// protocol and SIP OAuth flag with those of its cross-cluster row.
constexpr int kCrossClusterModel = 15;

// Asks the feature table whether the model has the feature under the given protocol.
bool supports(int model, int feature, int protocol) {
  return CProductSupportsFeature::ModelSupportsFeature(model, feature, protocol);
}

}  // namespace

// Only the two listed models qualify, whatever the protocol; the row overload below also requires
// SIP.
bool isSipTextModel(int model) {
  return model == CDeviceVersionRecords::kModelP405 || model == CDeviceVersionRecords::kModelP412;
}

bool isSipTextModel(const QTFTPDB_DEVICE& row) {
  return row.tkdeviceprotocol_m == CDeviceVersionRecords::kDeviceProtocolSip &&
         isSipTextModel(row.tkmodel_m);
}

// Text used in traces; a value outside the enum gives "?".
const char* ruleName(DeviceBuildRule rule) {
  switch (rule) {
    case DeviceBuildRule::Visiting:
      return "Visiting";
    case DeviceBuildRule::SipOAuth:
      return "SipOAuth";
    case DeviceBuildRule::CrossClusterEncryption:
      return "CrossClusterEncryption";
    case DeviceBuildRule::DeviceEncryption:
      return "DeviceEncryption";
    case DeviceBuildRule::Plain:
      return "Plain";
  }
  return "?";
}

// The checks run in a fixed order and the first match wins. For example, a visiting device whose
// profile also asks for encryption still gets Visiting. The model compared here is the one
// gatherDeviceFacts produced, which for a cross-cluster device is already its cross-cluster row's
// model.
DeviceBuildRule chooseDeviceBuildRule(const DeviceBuildFacts& f) {
  if (f.model != kCrossClusterModel && f.deviceClass != kClassVisitingExcluded && f.visiting) {
    return DeviceBuildRule::Visiting;
  }
  // A model in kSipOAuthExcludedModels skips SIP OAuth even when every flag is set.
  const bool excluded =
      std::find(std::begin(kSipOAuthExcludedModels), std::end(kSipOAuthExcludedModels), f.model) !=
      std::end(kSipOAuthExcludedModels);
  // SIP OAuth needs all four at once: a model that is not excluded, a non-zero cluster mode, the
  // device's flag and model feature 175.
  if (!excluded && f.clusterOAuthMode != 0 && f.sipOAuth && f.supportsSipOAuth) {
    return DeviceBuildRule::SipOAuth;
  }
  // This is tested before device encryption and needs a non-empty cross-cluster key. The
  // cross-cluster row is read for every device, not only model 15, so any device that has such a
  // row can reach this rule.
  if (f.secure && f.emccEncrypted && !f.emccPublicKey.empty() && f.supportsFileEncrypt) {
    return DeviceBuildRule::CrossClusterEncryption;
  }
  // No key is checked here; buildDeviceFiles handles an empty public key itself.
  if (f.secure && f.encryptedConfig && f.supportsFileEncrypt) {
    return DeviceBuildRule::DeviceEncryption;
  }
  return DeviceBuildRule::Plain;
}

// Only the exact text "F" counts; "f", "False" or an empty string do not.
bool rollBackFlag(const std::string& parameterText) { return parameterText == "F"; }

// Reads the row the list currently stands on, so the caller must have positioned it with MoveNext
// first.
DeviceBuildFacts gatherDeviceFacts(TFTPList& list, bool clusterIsSecure) {
  const CDeviceVersionRecords& records = list.m_deviceRecords;
  const QTFTPDB_DEVICE& device = records.m_deviceRow;
  DeviceBuildFacts f;
  f.deviceId = device.pkid_m;
  f.versionStamp = device.versionstamp_m;
  f.deviceClass = device.tkclass_m;
  f.model = device.tkmodel_m;
  f.protocol = device.tkdeviceprotocol_m;
  f.visiting = records.m_is_emremotedynamic;
  QTFTPDB_EMCCDYNAMIC emcc;
  // When there is no row, every emcc field keeps its default: false, an empty key and authority 0.
  f.hasEmccRow = TFTPList::FirstEmccRow(f.deviceId, emcc);
  if (!f.hasEmccRow) {
    tracef(kDetail, "For DeviceId[%s]emccdynamic Record Not Found", f.deviceId.c_str());
  } else {
    f.emccEncrypted = emcc.tftpencryptedflag_m;
    f.emccPublicKey = emcc.publickey_m;
    f.emccKeyAuthority = emcc.tkkeyauthority_m;
  }
  // For a cross-cluster device, model and protocol become 0 without a row, and publicKey stays
  // empty. encryptedConfig comes only from the row's own security profile, so it stays false when
  // the row has no profile or the profile cannot be found.
  if (device.tkmodel_m == kCrossClusterModel) {
    f.model = f.hasEmccRow ? emcc.tkmodel_m : 0;
    f.protocol = f.hasEmccRow ? emcc.tkdeviceprotocol_m : 0;
    f.sipOAuth = f.hasEmccRow && emcc.sipoauthflag_m;
    if (f.hasEmccRow && emcc.fksecurityprofile_m != nullptr) {
      QTFTPDB_SECURITYPROFILE profile;
      if (qtftpdb_get_securityprofile_row_given_securityprofile_pkid(*emcc.fksecurityprofile_m,
                                                                     profile)) {
        f.encryptedConfig = profile.tftpencryptedflag_m;
      } else {
        tracef(kError, "For DeviceId[%s]emcc securityprofile Record[%s] Not Found",
               f.deviceId.c_str(), emcc.fksecurityprofile_m->c_str());
      }
    }
    tracef(kDetail, "done getting emcc params device Id[%s] [%s]", f.deviceId.c_str(),
           f.hasEmccRow ? emcc.pkid_m.c_str() : "");
  } else {
    // Other devices use their own key and the bundle's security profile; with no profile row,
    // encryptedConfig stays false.
    f.publicKey = device.publickey_m;
    f.keyAuthority = device.tkkeyauthority_m;
    f.encryptedConfig =
        records.m_is_securityprofile && records.m_securityprofileRow.tftpencryptedflag_m;
    f.sipOAuth = list.GetSipOauthMode(f.model, f.deviceId);
  }
  // The value defaults to 0 when the enterprise parameter is absent, which turns the SIP OAuth
  // rule off.
  f.clusterOAuthMode = CXMLStatic::XMLEnterpriseParamsCache.GetInt("ClusterSIPOAuthMode", 0);
  const bool rollBack =
      rollBackFlag(CXMLStatic::XMLEnterpriseParamsCache.GetString("RollBackToPreRookmoor"));
  // Trust-list recovery alone is enough. Otherwise three things must all hold: feature 98 on the
  // model (already replaced for model 15), the roll-back flag, and finished replication.
  f.securityByDefault = ITLRecord::itlrecoveryflag.load() ||
                        (supports(f.model, kFeatureSecurityByDefault, f.protocol) && rollBack &&
                         Global::dbreplication_done.load());
  tracef(SDI_TFTP_SYSTEM | SDI_LEVEL_DETAILED,
         "build - itlrecoveryflag:%d , securityDefaultModel: %d",
         ITLRecord::itlrecoveryflag.load() ? 1 : 0, f.securityByDefault ? 1 : 0);
  // A device counts as secure when either security by default applies or the cluster itself is
  // secure.
  f.secure = f.securityByDefault || clusterIsSecure;
  f.supportsSipOAuth = supports(f.model, kFeatureSipOAuth, f.protocol);
  f.supportsFileEncrypt = supports(f.model, kFeatureFileEncrypt, f.protocol);
  // Signing is possible when the model has either the encryption feature or the authentication
  // feature.
  f.supportsSigning = supports(f.model, kFeatureSecurityEncryption, f.protocol) ||
                      supports(f.model, kFeatureSecurityAuthentication, f.protocol);
  return f;
}

void ListDeviceContent::GetCnfXML(unsigned char* buffer, long* length, std::string& name,
                                  int sslPortNumber) {
  m_list.GetCnfXML(buffer, length, name, sslPortNumber);
}

void ListDeviceContent::GetCnf(unsigned char* buffer, long* length, int buildCnfType,
                               std::string& name) {
  m_list.GetCnf(buffer, length, static_cast<CNF_BUILD_TYPE>(buildCnfType), name);
}

void ListDeviceContent::GetCnfMinime(unsigned char* buffer, long* length, std::string& name) {
  m_list.GetCnfMinime(buffer, length, name);
}
