// The configuration-file builder: the build driver that fills the file cache (full build and
// one kind of file), the group and default files it caches, the device files built for one
// request (never cached) and the common step that signs each file and puts it into the cache.
// The service installs it as the process's FileBuilding. BuildFiles and the group and default
// builders run on the configuration thread only and share the builder's own buffers; BuildDevices,
// BuildDefaultXML and encryptConfigFile also run on TFTP request workers and HTTP dynamic-file
// builders at once, each call with the caller's buffers, list and envelope writer.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "cnfbuild/BuildHost.h"
#include "cnfbuild/DeviceBuildDecision.h"
#include "servicecore/FileBuilding.h"

class EnvelopeWriter;
class TFTPList;

// One file of a build: its name (empty: no such file), where its content starts and its length
// (the buffer's capacity before the content build).
struct BuildFile {
  std::string name;
  unsigned char* buffer = nullptr;
  long length = 0;

  void clear() {
    name.clear();
    length = 0;
  }
};

// The three files of one build: the legacy or SIP text ".cnf", the XML (or JSON) file and the
// encrypted file.
struct BuildFileSet {
  BuildFile cnf;
  BuildFile xml;
  BuildFile enc;
};

// How the common step treats one set of files.
struct WorkerOptions {
  std::string deviceid;  // the cache record's key (may be empty)
  bool update = false;   // remove the record of the same identity first
  bool signFile = false;
  bool cacheUpdate = false;
  int devicemodel = 0;
  int deviceprot = 0;
  int sslPortNumber = 0;
  bool servePlainConfig = false;
  // The elapsed milliseconds of the content build, recorded with the cache record.
  unsigned long buildTime = 0;
  long* sgnBuffLen = nullptr;  // receives the signed XML length
  long* encBuffLen = nullptr;  // receives the signed encrypted length
  // Only the encrypted file is wanted: the XML file is signed only when it cannot be.
  bool encryptedFormOnly = false;
};

class ConfigFileBuilder : public FileBuilding {
 public:
  // Signing needs the plain content below this size and writes at most this much.
  static constexpr long kSignLimit = 1024000;

  explicit ConfigFileBuilder(BuildHostPtr host);
  ~ConfigFileBuilder() override;
  ConfigFileBuilder(const ConfigFileBuilder&) = delete;
  ConfigFileBuilder& operator=(const ConfigFileBuilder&) = delete;

  // FileBuilding
  bool BuildFiles(Type type, CNF_BUILD_INFO& info, bool update) override;
  [[nodiscard]] DeviceBuildListPtr newTFTPList() override;
  bool BuildDevices(Type type, CNF_BUILD_INFO& info, bool update, CNFFileBuffer* cnfBuff,
                    RequestedFileType fileType, long* sgnBuffLen, long* encBuffLen,
                    long* plainTxtLen, DeviceBuildList* ptrDevList, int sslPortNumber,
                    bool serveFullConfig, bool* miniConfigServed) override;
  void BuildDefaultXML(RequestedFileType& reqType, CNFFileBuffer* cnfBuff, long* sgnBuffLen,
                       long* plainTxtLen) override;
  bool encryptConfigFile(int keySource, const std::string& publicKey, const std::string& fileName,
                         std::span<const unsigned char> content, const std::string& encryptedName,
                         std::span<unsigned char> out, long* outLength, int model) override;
  void BuildHeadSetConfig(FileResponseInfo& info, const std::string& userid) override;
  void BuildParlexConfig(CNFFileBuffer* buffers, long* xmlLen,
                         const QTFTPDB_UCSERVICEPROFILEDETAIL& row) override;
  void BuildandInsertCAConfig() override;

  // The common step: signs the XML and encrypted files when asked (each below kSignLimit; the
  // signed form is written right behind the plain content in the same buffer), removes the
  // record of the same identity when updating and inserts the record when caching. Files of
  // length 0 count as absent; with none left nothing happens.
  void BuildFilesWorker(EnvelopeWriter& env, BuildFileSet& files, const WorkerOptions& options);

  // Encrypts the device's plain file (the ".cnf" of models 7 and 8, else the XML file) into the
  // encrypted buffer (files.enc.length: its capacity on entry). Success names the encrypted file
  // after the plain one with ".enc" and clears the plain file. An absent plain file: true, no
  // change. Failure: false, every name as it was.
  bool encryptConfigFile(int publickeyfrom, const std::string& publickey, BuildFileSet& files,
                         int devicemodel, EnvelopeWriter& env, int sslPortNumber);

  // The group files: one (type is the builder's own kind) or all of the kind. false only after
  // a group-change abort.
  bool BuildUnits(Type type, const std::string& pPkid, bool update);
  bool BuildSoftkeyTemplates(Type type, CNF_BUILD_INFO& info, bool update);
  bool BuildServiceProfile(Type type, CNF_BUILD_INFO& info, bool update);
  bool BuildDialplans(Type type, CNF_BUILD_INFO& info, bool update);
  bool BuildFeatureControlPolicy(Type type, CNF_BUILD_INFO& info, bool update);
  bool BuildGlobalSettings(Type type, CNF_BUILD_INFO& info, bool update);
  bool BuildNonConfigFiles(Type type, CNF_BUILD_INFO& info, bool update);
  // The default files of a full build, into the cache.
  void BuildDefaults();

  // What a request (or the driver) wants back from one device's build.
  struct DeviceRequest {
    RequestedFileType fileType = FILE_INVALID;
    long* sgnBuffLen = nullptr;
    long* encBuffLen = nullptr;
    long* plainTxtLen = nullptr;
    int sslPortNumber = 0;
    bool serveFullConfig = false;
    bool update = false;
  };
  // One device's files by the rule its facts select, built from content into buffers, signed as
  // the device's security says and handed over by request.fileType. Returns the files as handed
  // over (names and lengths after signing); miniConfigServed tells whether the reduced file was
  // served because SIP OAuth was required.
  BuildFileSet buildOneDevice(const DeviceBuildFacts& facts, DeviceContent& content,
                              CNFFileBuffer& buffers, const DeviceRequest& request,
                              bool& miniConfigServed);

  BuildHost& host() { return *m_host; }

  // One kind of group file: its single type, statistics, signing, selection and content.
  struct GroupKind;

 private:
  bool buildGroupFiles(const GroupKind& kind, Type type, const std::string& pkid, bool update);
  bool runChain(CNF_BUILD_INFO& info, bool update);
  void loadTrustLists();
  // A set of files over the builder's own buffers, every length at the capacity.
  BuildFileSet ownFiles();
  // The legacy ".cnf" defaults of a full build (phone, media termination and conference bridge
  // share one content; analog and digital gateways have their own).
  void buildLegacyDefaults(EnvelopeWriter& env, WorkerOptions options);
  bool abortForGroupChange(const char* format, int countSoFar);
  // Inside a catch block: traces the exception in flight and hands it to the service's
  // handling (which may end the process when it is configured to exit on exceptions).
  void reportBuildFailure();
  // The rule's files (before signing); returns whether encryption is on.
  bool buildDeviceFiles(const DeviceBuildFacts& facts, DeviceContent& content, BuildFileSet& files,
                        EnvelopeWriter& env, int sslPortNumber, bool serveFullConfig,
                        bool& miniConfigServed);
  void getMinimeConfigFile(DeviceContent& content, BuildFileSet& files, int devicemodel);
  void buildFullFiles(DeviceContent& content, BuildFileSet& files, int sslPortNumber);
  void encryptOrDrop(const std::string& key, int authority, BuildFileSet& files, int model,
                     EnvelopeWriter& env);

  // Constant after construction.
  const BuildHostPtr m_host;
  // The configuration thread's buffers (BuildFiles and the builders it calls).
  const std::unique_ptr<CNFFileBuffer> m_fileBuffer;
};
