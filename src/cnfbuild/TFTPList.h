// A build list: the object every build of the configuration-file builder walks to reach the
// records it produces files for, and through which it gets each record's file name and content.
// One list serves one selection on one thread: the configuration thread's full, partial and
// group builds, or one request-time device build on a TFTP worker or an HTTP dynamic-file
// builder. Each list carries its own device bundle; nothing of a list is shared with another.
#pragma once

#include <list>
#include <string>

#include "phonexml/CXMLIPPhone.h"
#include "servicecore/FileBuilding.h"
#include "servicecore/ParameterSource.h"
#include "xml/CDeviceVersionRecords.h"

class QTFTPDB_DEVICE;
class QTFTPDB_EMCCDYNAMIC;
class QTFTPDB_CERTIFICATESERVICECERTIFICATEMAP;
class QTFTPDB_UCSERVICEPROFILEDETAIL;

namespace odbc {
class SQLException;
}

// What the service does with a group file's failure: it may end the process when configured
// to exit on exceptions.
class BuildFailureHandling {
 public:
  virtual ~BuildFailureHandling() = default;
  virtual void handleException(const odbc::SQLException& e) = 0;
  virtual void handleException() = 0;
};

// What a build list iterates.
enum RECORD_TYPE {
  REC_NONE = 0,
  REC_DEVICE = 1,
  REC_ALL_DEVICE = 2,
  REC_SELECTIVE_DEVICE = 3,
  REC_UNIT = 4,
  REC_DP_OTHER = 5,
  REC_SOFTKEY = 6,
  REC_FCP = 7,
  REC_SERVICEPROFILE = 8,
};

class TFTPList : public DeviceBuildList {
 public:
  // The certificate-authority service whose certificates go into "caconfig.json".
  static constexpr int kCertificateServiceCa = 67;
  static constexpr int kSupportsFeatureSupportsIpPhoneServices = 1;
  static constexpr int kSupportsFeatureMultiLevelVendorConfig = 91;
  // The cross-cluster device model: a visiting phone's file carries its own name and model.
  static constexpr int kCrossClusterModel = 15;

  // Group-file failures go to failures (the service's exception handling); the default one
  // only has the failure traced by the file operation itself.
  TFTPList();
  explicit TFTPList(BuildFailureHandling& failures);
  ~TFTPList() override;
  TFTPList(const TFTPList&) = delete;
  TFTPList& operator=(const TFTPList&) = delete;

  // Selections: each sets m_RecordType and the index of its kind; MoveNext yields the records.
  // DeviceBuildList: true when the device row exists (REC_DEVICE), else REC_NONE.
  bool SelectByDeviceID(CNF_BUILD_INFO& info) override;
  // A full build (empty Pkid) or the devices a changed row of table info.tableId affects.
  void SelectAllDevices(CNF_BUILD_INFO& info);
  void SelectAllUnits();
  void SelectAllDialplans();
  void SelectAllXMLDialplans(const std::string& pkid);
  void SelectAllSoftkeyTemplates(const std::string& pkid);
  void SelectAllFeatureControlPolicy(const std::string& pkid);
  void SelectAllServiceProfiles(const std::string& pkid);

  // Advances to the next record of the selected kind; false past the last (REC_NONE then).
  bool MoveNext();

  // The configuration formats the current device accepts (feature 65 of its product).
  CNF_FORMAT GetSupportsFMT();
  // Whether the current device's product supports phone services.
  bool SupportsIPPhoneServices();

  // Empties the group-level fragment caches before a full build; tableId is only traced.
  // Touches no list state, so a build may call it without a list.
  static void ClearTableCache(int tableId);

  // Device files of the current device. A length of 0 means no file; the buffer's capacity
  // comes in through length.
  void GetCnfXML(unsigned char* const& buffer, long* length, std::string& name, int sslPortNumber);
  void GetCnfMinime(unsigned char* const& buffer, long* length, std::string& name);
  // The legacy file (binary .cnf, or SIP text .cnf of models 7 and 8); the last argument is
  // unused.
  void GetCnf(unsigned char* const& buffer, long* length, CNF_BUILD_TYPE buildType,
              std::string& name, bool unused = false);
  std::string GetCNFFileName();
  // The XML file's name: the device's name and model (for the cross-cluster model those of its
  // visiting phone), gateway names cut, "/" made "_", then ".cnf.xml".
  std::string GetCnfXMLName();
  static void deviceName2FileName(int model, std::string& name);
  void GetEmccDeviceName(const std::string& pkid, std::string& name, int& model);

  // DeviceBuildList
  [[nodiscard]] int GetModel() const override;
  [[nodiscard]] std::string GetEcPublicKeyCurve() const override;
  [[nodiscard]] bool GetSipOauthMode(int model, const std::string& deviceId) const override;

  // Default and stand-alone files (no record needed). Failures reach the caller.
  static void GetCnfXMLDefault(unsigned char* buffer, long* length);
  static void GetFcpXMLDefault(unsigned char* buffer, long* length, std::string& filetoken);
  static void GetAppDialRuleXml(unsigned char* buffer, long* length);
  static void GetDirLookupDialRuleXml(unsigned char* buffer, long* length);
  static std::string GetDefaultSipCnfName(int model);
  // The first cross-cluster row standing for the device; false when there is none.
  static bool FirstEmccRow(const std::string& pkid, QTFTPDB_EMCCDYNAMIC& row);
  void GetDefaultSipCnf(unsigned char* const& buffer, long* length, int model);

  // Group files: the row id, or (empty id) the row at this list's index of the kind, whose
  // pkid id then receives. Failures give length 0 and go to the failure handling.
  void GetSoftkeyTemplateXML(unsigned char* const& buffer, long* length, std::string& name,
                             std::string& id);
  void GetDialplanXML(unsigned char* const& buffer, long* length, std::string& name,
                      std::string& id);
  void GetFeatureControlPolicyXML(unsigned char* const& buffer, long* length, std::string& name,
                                  std::string& id);
  void GetServiceProfileXML(unsigned char* const& buffer, long* length, std::string& name,
                            std::string& id);
  void GetGlobalSettingsXML(unsigned char* const& buffer, long* length, std::string& filename);
  // The MGCP gateway unit file (row id, or this list's unit index), repeated elements removed.
  void GetUnitCnfXML(unsigned char*& buffer, long* length, std::string& name, std::string& id);

  static void RemoveDuplicatetags(std::string& buffer, const std::string& tag);

  // "caconfig.json" into buffer (capacity in *length; 0 when the certificate-authority service
  // has no certificate), setting TrustListHash.
  void GetCaConfig(unsigned char* buffer, long* length) const;
  // TrustListHash becomes the digest of length bytes at buffer; unchanged when it fails.
  void GenerateTrustSHA(const unsigned char* buffer, long length) const;

  // The soft-client configuration of a service-profile detail row into buffer (capacity in
  // *length); the buffer's overflow reaches the caller.
  static void GetParlexConfig(unsigned char* buffer, long* length,
                              const QTFTPDB_UCSERVICEPROFILEDETAIL& spdRow);

  // The builds read the current device and its formats directly.
  CDeviceVersionRecords m_deviceRecords;
  std::list<std::string> m_devPkidList;
  std::list<std::string>::iterator m_devPkidItr;
  int m_deviceIdx = 0;
  int m_unitIdx = 0;
  int m_softkeyIdx = 0;
  int m_dialruleIdx = 0;
  int m_fcpIdx = 0;
  int m_serviceprofileIdx = 0;
  RECORD_TYPE m_RecordType = REC_NONE;
  CNF_FORMAT m_cnfFormat = NO_FMT;

 private:
  // Loads the device at the iterator and recomputes its formats.
  void loadCurrentDevice();
  void Clear();

  BuildFailureHandling& m_failures;
};

// Whether a device gets a configuration file at all (by its class, device profile, model and
// protocol).
bool isDeviceNeedConfigFile(int deviceClass, CNF_BUILD_INFO& info);

// Device-table scan callback: appends the row's pkid to the std::list<std::string> behind list
// when its product supports multi-level vendor configuration; copies no row.
bool checkGroupVendorConfigSupport(const QTFTPDB_DEVICE& row, bool& quit, void* list);

// Custom-scan match: the certificates of the certificate-authority service.
bool matchCertsWithGdsService(const QTFTPDB_CERTIFICATESERVICECERTIFICATEMAP& row,
                              const QTFTPDB_CERTIFICATESERVICECERTIFICATEMAP& match, bool& quit,
                              void* appObject);
