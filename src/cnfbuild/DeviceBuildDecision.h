// Which files a device is given: the facts about one device that decide it (cluster security,
// the device's security profile, its model's features, cross-cluster and SIP OAuth settings),
// the rule they select (visiting device, SIP OAuth, cross-cluster encryption, device encryption,
// plain), and the content source the chosen rule builds from. The facts are gathered from a build
// list standing on the device; the decision itself is a pure function. Any thread.
#pragma once

#include <string>

class QTFTPDB_DEVICE;
class TFTPList;

// Models that never take the SIP OAuth rule, whatever their flags.
inline constexpr int kSipOAuthExcludedModels[] = {652, 503, 575, 562};
// The SIP phones whose configuration is the SIP text ".cnf" file.
[[nodiscard]] bool isSipTextModel(int model);
// A device of one of those models that speaks SIP.
[[nodiscard]] bool isSipTextModel(const QTFTPDB_DEVICE& row);

inline constexpr int kFeatureSecurityAuthentication = 38;
inline constexpr int kFeatureSecurityEncryption = 39;
inline constexpr int kFeatureFileEncrypt = 51;
inline constexpr int kFeatureSecurityByDefault = 98;
inline constexpr int kFeatureSipOAuth = 175;
inline constexpr int kClassVisitingExcluded = 249;

struct DeviceBuildFacts {
  std::string deviceId;
  std::string versionStamp;
  // The device row's, or for the cross-cluster model its cross-cluster row's.
  int model = 0;
  int protocol = 0;
  int deviceClass = 0;
  // The device's own key (empty for the cross-cluster model).
  std::string publicKey;
  int keyAuthority = 0;
  // The device's cross-cluster row.
  bool hasEmccRow = false;
  bool emccEncrypted = false;
  std::string emccPublicKey;
  int emccKeyAuthority = 0;
  // The security profile's "tftpencryptedflag".
  bool encryptedConfig = false;
  bool sipOAuth = false;
  // A cross-cluster login row of another cluster's device.
  bool visiting = false;
  int clusterOAuthMode = 0;
  // Security by default (trust list in recovery, or feature 98 with the roll-back flag and the
  // replication done) or the cluster's security mode.
  bool secure = false;
  bool securityByDefault = false;
  // The model's features for the protocol.
  bool supportsSipOAuth = false;
  bool supportsFileEncrypt = false;
  bool supportsSigning = false;  // feature 38 or 39
};

enum class DeviceBuildRule { Visiting, SipOAuth, CrossClusterEncryption, DeviceEncryption, Plain };

[[nodiscard]] const char* ruleName(DeviceBuildRule rule);

// The first rule that applies.
[[nodiscard]] DeviceBuildRule chooseDeviceBuildRule(const DeviceBuildFacts& facts);

// "RollBackToPreRookmoor" counts only when it is exactly "F".
[[nodiscard]] bool rollBackFlag(const std::string& parameterText);

// The facts of the device the list stands on (reads the cross-cluster and security-profile
// tables, the enterprise parameters and the feature table).
[[nodiscard]] DeviceBuildFacts gatherDeviceFacts(TFTPList& list, bool clusterIsSecure);

// The content builders a device's rule draws on. Each writes into buffer (length: the capacity
// on entry, the content's length on return, 0 for none) and names the file.
class DeviceContent {
 public:
  virtual ~DeviceContent() = default;
  virtual void GetCnfXML(unsigned char* buffer, long* length, std::string& name,
                         int sslPortNumber) = 0;
  // The legacy or SIP text file for the "BuildCNFType" setting.
  virtual void GetCnf(unsigned char* buffer, long* length, int buildCnfType, std::string& name) = 0;
  virtual void GetCnfMinime(unsigned char* buffer, long* length, std::string& name) = 0;
  [[nodiscard]] virtual int buildCnfType() const = 0;
};

// DeviceContent over a build list standing on the device.
class ListDeviceContent : public DeviceContent {
 public:
  ListDeviceContent(TFTPList& list, int buildCnfType)
      : m_list(list), m_buildCnfType(buildCnfType) {}

  // DeviceContent
  void GetCnfXML(unsigned char* buffer, long* length, std::string& name,
                 int sslPortNumber) override;
  void GetCnf(unsigned char* buffer, long* length, int buildCnfType, std::string& name) override;
  void GetCnfMinime(unsigned char* buffer, long* length, std::string& name) override;
  [[nodiscard]] int buildCnfType() const override { return m_buildCnfType; }

 private:
  TFTPList& m_list;
  const int m_buildCnfType;
};
