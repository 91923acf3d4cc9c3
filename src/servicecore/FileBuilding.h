// What the serving areas and the service ask of the configuration-file builder: full and partial
// builds, one device's file built on request into buffers of the caller's, the default device
// file, encryption with a device's key, headset and soft-client files. The builder area
// implements FileBuilding; until it is installed, fileBuilding() is a stand-in that builds
// nothing (a device's file is "not built": lengths 0). Implementations are thread-safe: TFTP
// request workers and the HTTP dynamic-file builders call them at once, each with its own buffers.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "servicecore/RequestedNameAnalysis.h"

class FileResponseInfo;
class QTFTPDB_UCSERVICEPROFILEDETAIL;

// The build types.
enum Type {
  BUILD_ALL = 0,
  BUILD_SELECTED_DEVICES = 1,
  BUILD_DEVICE = 2,
  BUILD_UNIT = 3,
  BUILD_DIALPLAN = 4,
  BUILD_SOFTKEY_TEMPLATE = 5,
  BUILD_FEATURE_CONTROL_POLICY = 6,
  BUILD_NONCONFIGFILES = 7,
  BUILD_SERVICE_PROFILE = 8,
  BUILD_GLOBALSETTINGS = 9,
};

enum DbUpdateAction {
  DB_ADD_ENTRY = 0,
  DB_REMOVE_ENTRY = 1,
  DB_UPDATE_ENTRY = 2,
  DB_ENABLE_ENTRY = 3,
  DB_DISABLE_ENTRY = 4,
  CNF_DB_INVALID_ENTRY = 9999,
};

// One build request: a change event's row, or the device (or "XMLDefault") of a build on demand.
struct CNF_BUILD_INFO {
  std::string Pkid;
  int Model = -1;
  int Proto = -1;
  int DialPatternType = -1;
  DbUpdateAction action = CNF_DB_INVALID_ENTRY;
  int tableId = -1;
  int tkdeviceprofile = -1;
  bool isDynamicBuild = false;
};

// The three output buffers of one build (plain or legacy text, XML, encrypted), each `size`
// bytes. Whoever makes one owns it; not shared between threads.
struct CNFFileBuffer {
  static constexpr std::size_t size = 5120000;

  CNFFileBuffer();
  CNFFileBuffer(const CNFFileBuffer&) = delete;
  CNFFileBuffer& operator=(const CNFFileBuffer&) = delete;

  std::unique_ptr<unsigned char[]> cnfbuf;
  std::unique_ptr<unsigned char[]> xmlbuf;
  std::unique_ptr<unsigned char[]> encbuf;
  int m_hFile = -1;
};

// The builder's records of one device, selected by its key (the builder's build list, TFTPList,
// implements it). One list per build; one thread.
class DeviceBuildList {
 public:
  virtual ~DeviceBuildList() = default;
  // Loads the records of the device whose pkid is info.Pkid; false when there is none.
  virtual bool SelectByDeviceID(CNF_BUILD_INFO& info) = 0;
  // The device row's tkmodel, -1 before a selection.
  [[nodiscard]] virtual int GetModel() const = 0;
  // The device row's ecpublickeycurve: "" or "NULL" when the device's key is no EC key.
  [[nodiscard]] virtual std::string GetEcPublicKeyCurve() const = 0;
  // The device's SIP OAuth flag (model 15: its cross-cluster row's; else its security profile's).
  [[nodiscard]] virtual bool GetSipOauthMode(int model, const std::string& pkid) const = 0;
};
using DeviceBuildListPtr = std::unique_ptr<DeviceBuildList>;

class FileBuilding {
 public:
  virtual ~FileBuilding() = default;

  // Builds the files of one build type for what info designates into the file cache (update:
  // replace the records of the same key). false when a build step failed, true otherwise, also
  // when nothing was built. Configuration thread only.
  virtual bool BuildFiles(Type type, CNF_BUILD_INFO& info, bool update) = 0;

  // An empty record list for BuildDevices.
  [[nodiscard]] virtual DeviceBuildListPtr newTFTPList() = 0;

  // With BUILD_DEVICE and no update: builds the requested form of the device's file into
  // buffers, without touching the file cache. FILE_CNF: *sgnBuffLen bytes at cnfbuf. FILE_XML:
  // *sgnBuffLen bytes at xmlbuf. FILE_XML_SGN: the signed form, *sgnBuffLen bytes at
  // xmlbuf + *plainTxtLen. FILE_ENC_SGN: the encrypted and signed form, *encBuffLen bytes at
  // encbuf + *plainTxtLen (*encBuffLen 0 when the file is not encrypted). Both lengths 0 when
  // nothing was built. Database failures are handled inside. false only when the build gave way
  // to a pending group change (the request is then to be answered busy, so the phone asks again);
  // true otherwise. *miniConfigServed (when given) tells this request's answer whether the
  // reduced file was served because SIP OAuth asks for a bearer token.
  virtual bool BuildDevices(Type type, CNF_BUILD_INFO& info, bool update, CNFFileBuffer* buffers,
                            RequestedFileType fileType, long* sgnBuffLen, long* encBuffLen,
                            long* plainTxtLen, DeviceBuildList* list, int sslPortNumber,
                            bool serveFullConfig, bool* miniConfigServed) = 0;

  // Builds "XMLDefault.cnf.xml" into xmlbuf: *sgnBuffLen bytes from the start, or for
  // FILE_XML_SGN the signed form, *sgnBuffLen bytes at xmlbuf + *plainTxtLen. May throw the
  // database layer's SQLException.
  virtual void BuildDefaultXML(RequestedFileType& fileType, CNFFileBuffer* buffers,
                               long* sgnBuffLen, long* plainTxtLen) = 0;

  // Encrypts content with the device's key into out and signs it; *outLength is the length
  // written. Never writes more than out.size() bytes: false when the image would not fit or
  // encryption failed.
  virtual bool encryptConfigFile(int keySource, const std::string& publicKey,
                                 const std::string& fileName,
                                 std::span<const unsigned char> content,
                                 const std::string& encryptedName, std::span<unsigned char> out,
                                 long* outLength, int model) = 0;

  // The user's headset configuration (JSON) into info: status, cnfData and length.
  virtual void BuildHeadSetConfig(FileResponseInfo& info, const std::string& userid) = 0;

  // The soft-client configuration XML of row into xmlbuf; *xmlLen its length (0: none).
  virtual void BuildParlexConfig(CNFFileBuffer* buffers, long* xmlLen,
                                 const QTFTPDB_UCSERVICEPROFILEDETAIL& row) = 0;

  // Rebuilds "caconfig.json" (and its signed form) into the file cache: when the change
  // notification starts and when a certificate of the certificate-authority service changes.
  // Change-notification monitor thread. The stand-in builds nothing.
  virtual void BuildandInsertCAConfig() {}
};
using FileBuildingPtr = std::unique_ptr<FileBuilding>;

// The builder the service installed, or the stand-in that builds nothing. Any thread.
[[nodiscard]] FileBuilding& fileBuilding();
// Start-up, before serving begins: the builder area's implementation replaces the stand-in.
void installFileBuilding(FileBuildingPtr builder);
