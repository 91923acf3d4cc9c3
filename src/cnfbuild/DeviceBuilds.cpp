// Device configuration builds: the selection, the rule each device's facts select, the files it
// builds, the signing decision and the hand-over to a request. Device files are never cached.
#include <exception>

#include "cnfbuild/BuildStatAlarm.h"
#include "cnfbuild/ConfigFileBuilder.h"
#include "cnfbuild/DeviceBuildDecision.h"
#include "cnfbuild/TFTPList.h"
#include "platform/odbc/SQLException.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/BuildStatistics.h"
#include "servicecore/ParameterSource.h"
#include "trust/EnvelopeWriter.h"

namespace {

constexpr SDI_SystemBitType kDetail = SDI_TFTP_BUILD | SDI_LEVEL_DETAILED;
constexpr SDI_SystemBitType kError = SDI_TFTP_BUILD | SDI_LEVEL_ERROR;
constexpr SDI_SystemBitType kSignificant = SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT;
// The first %d is the count of devices built so far, passed by abortForGroupChange.
constexpr const char* kDeviceAbortFormat =
    "Aborting Build After(%d) Devices, GROUP_BUILD in the Queue. Abort Count(%d)";
// All three buffers of a CNFFileBuffer share this one capacity.
constexpr long kCapacity = static_cast<long>(CNFFileBuffer::size);

// Gives each slot an empty name and the whole capacity as its length. The first content call
// writes into each slot with that length as its room.
BuildFileSet filesOver(CNFFileBuffer& buffers) {
  BuildFileSet files;
  files.cnf = {"", buffers.cnfbuf.get(), kCapacity};
  files.xml = {"", buffers.xmlbuf.get(), kCapacity};
  files.enc = {"", buffers.encbuf.get(), kCapacity};
  return files;
}

// A slot counts as present only when it has both a name and a positive length.
bool present(const BuildFile& file) { return !file.name.empty() && file.length > 0; }

// Writes only through out-pointers the caller supplied; a null pointer is skipped.
template <class T>
void setIfGiven(T* target, T value) {
  if (target != nullptr) {
    *target = value;
  }
}

}  // namespace

// A SIP text model gets its mini file in the cnf slot; any other model gets it in the xml slot.
// The other slot is cleared so only one mini file remains. The length is reset to the capacity
// because an earlier content call in the same build may have left it at that text's length.
void ConfigFileBuilder::getMinimeConfigFile(DeviceContent& content, BuildFileSet& files,
                                            int devicemodel) {
  if (isSipTextModel(devicemodel)) {
    files.xml.clear();
    files.cnf.length = kCapacity;
    content.GetCnfMinime(files.cnf.buffer, &files.cnf.length, files.cnf.name);
  } else {
    files.cnf.clear();
    files.xml.length = kCapacity;
    content.GetCnfMinime(files.xml.buffer, &files.xml.length, files.xml.name);
  }
}

// This relies on both lengths still holding the capacity set by filesOver. It writes the text file
// first, then the XML.
void ConfigFileBuilder::buildFullFiles(DeviceContent& content, BuildFileSet& files,
                                       int sslPortNumber) {
  content.GetCnf(files.cnf.buffer, &files.cnf.length, content.buildCnfType(), files.cnf.name);
  content.GetCnfXML(files.xml.buffer, &files.xml.length, files.xml.name, sslPortNumber);
}

// encryptConfigFile fills the enc slot from the files just built. On failure the enc slot is
// cleared, so no partly written encrypted file is handed on.
void ConfigFileBuilder::encryptOrDrop(const std::string& key, int authority, BuildFileSet& files,
                                      int model, EnvelopeWriter& env) {
  if (!encryptConfigFile(authority, key, files, model, env, 0)) {
    tracef(kDetail, "Encryption unable to encrypt config file");
    files.enc.clear();
  }
}

// Returns false only for Plain and for a full SIP OAuth file. Every other rule returns true, even
// when it produced no encrypted file, for example with an empty key. miniConfigServed is set only
// on the SIP OAuth mini path.
bool ConfigFileBuilder::buildDeviceFiles(const DeviceBuildFacts& f, DeviceContent& content,
                                         BuildFileSet& files, EnvelopeWriter& env,
                                         int sslPortNumber, bool serveFullConfig,
                                         bool& miniConfigServed) {
  const char* id = f.deviceId.c_str();
  bool encryptionOn = true;
  switch (chooseDeviceBuildRule(f)) {
    case DeviceBuildRule::Visiting:
      tracef(kDetail, "[%s], Device in Visiting Cluster, turn off encryption for mini config", id);
      // With encryption on, the full XML is built and encrypted only if the device has its own
      // key. The mini file then replaces that plain text, leaving the full content only in the enc
      // slot.
      if (f.encryptedConfig) {
        tracef(kDetail, "Encryption enabled");
        if (!f.publicKey.empty()) {
          tracef(kDetail, "Public key non empty encrypt EMCC Mini config");
          content.GetCnfXML(files.xml.buffer, &files.xml.length, files.xml.name, 0);
          encryptOrDrop(f.publicKey, f.keyAuthority, files, f.model, env);
        }
        getMinimeConfigFile(content, files, f.model);
      } else {
        // A visiting device without encryption gets the full XML with port 0 and no text file.
        content.GetCnfXML(files.xml.buffer, &files.xml.length, files.xml.name, 0);
        tracef(kDetail, "Plain EMCC config file");
      }
      break;
    case DeviceBuildRule::SipOAuth:
      // A full file requires the caller's serveFullConfig; otherwise the device gets the mini
      // file.
      if (serveFullConfig) {
        files.enc.clear();
        tracef(kDetail,
               "SIPOauth enabled , file requested over HTTPS port and token presented, hence "
               "serving full config");
        buildFullFiles(content, files, sslPortNumber);
        encryptionOn = false;
      } else {
        tracef(kDetail,
               "SIPOauth enabled, either token not presented or file reqeusted over non-secure "
               "port, hence serving mini config file");
        miniConfigServed = true;
        getMinimeConfigFile(content, files, f.model);
      }
      break;
    case DeviceBuildRule::CrossClusterEncryption:
      tracef(kDetail, "[%s], EMCC device can be Encrypted", id);
      // The XML is encrypted with the cross-cluster row's key and authority. The plain XML stays
      // in the xml slot beside the encrypted copy.
      content.GetCnfXML(files.xml.buffer, &files.xml.length, files.xml.name, 0);
      encryptOrDrop(f.emccPublicKey, f.emccKeyAuthority, files, f.model, env);
      break;
    case DeviceBuildRule::DeviceEncryption:
      // An empty key produces no encrypted file; the device still gets the mini file below.
      if (f.publicKey.empty()) {
        tracef(kDetail, "[%s], No Public/Symmetric Key configured", id);
      } else {
        // The legacy text file is built only when the configured build type is not CNF_BUILD_NONE.
        if (content.buildCnfType() != CNF_BUILD_NONE) {
          content.GetCnf(files.cnf.buffer, &files.cnf.length, content.buildCnfType(),
                         files.cnf.name);
        }
        content.GetCnfXML(files.xml.buffer, &files.xml.length, files.xml.name, 0);
        encryptOrDrop(f.publicKey, f.keyAuthority, files, f.model, env);
      }
      tracef(kDetail, "Creating Minime Config file");
      // Runs even after successful encryption. The mini file replaces the plain full text in its
      // slot and clears the other slot, so the full content survives only in enc.
      getMinimeConfigFile(content, files, f.model);
      break;
    case DeviceBuildRule::Plain:
      files.enc.clear();
      tracef(kDetail, "[%s], Encryption is off", id);
      buildFullFiles(content, files, sslPortNumber);
      encryptionOn = false;
      break;
  }
  return encryptionOn;
}

// Builds one device's files into the caller's buffers, records statistics, decides signing and
// hands the result to the worker or the caller according to request.fileType.
BuildFileSet ConfigFileBuilder::buildOneDevice(const DeviceBuildFacts& f, DeviceContent& content,
                                               CNFFileBuffer& buffers, const DeviceRequest& request,
                                               bool& miniConfigServed) {
  BuildFileSet files = filesOver(buffers);
  miniConfigServed = false;
  EnvelopeWriter env;
  // The timing covers content building only; signing and encryption by the worker come afterwards.
  const unsigned long start = GetTickCount();
  const bool encryptionOn = buildDeviceFiles(f, content, files, env, request.sslPortNumber,
                                             request.serveFullConfig, miniConfigServed);
  const unsigned long elapsed = elapsedTicks(start, GetTickCount());
  // Any slot with a length of 0 or less is cleared, so neither the worker nor present() treats it
  // as a file.
  for (BuildFile* file : {&files.cnf, &files.xml, &files.enc}) {
    if (file->length <= 0) {
      file->clear();
    }
  }
  // A build counts as new only when it is not an update and produced a plain XML or text file.
  BuildStatistics::instance().record(
      BuildStatistics::Kind::Devices, elapsed,
      !request.update && (files.xml.length != 0 || files.cnf.length != 0));

  // Signing requires a secure device. It then needs either an XML file on a model with feature 38
  // or 39, or an encrypted file. For example, a secure device on a model without either feature
  // but with an enc file is still signed.
  const bool signFile =
      f.secure && ((present(files.xml) && f.supportsSigning) || present(files.enc));
  tracef(SDI_TFTP_SYSTEM | SDI_LEVEL_DETAILED, "build - itlrecoveryflag:%d, signFile: %d",
         f.securityByDefault ? 1 : 0, signFile ? 1 : 0);
  tracef(kSignificant,
         "cnf[%s], len[%ld], xml[%s], len[%ld], enc[%s], len[%ld], device[%s], versionstamp[%s] "
         "m[%d], p[%d], sign[%d]",
         files.cnf.name.c_str(), files.cnf.length, files.xml.name.c_str(), files.xml.length,
         files.enc.name.c_str(), files.enc.length, f.deviceId.c_str(), f.versionStamp.c_str(),
         f.model, f.protocol, signFile ? 1 : 0);

  WorkerOptions options;
  options.deviceid = f.deviceId;
  options.update = request.update;
  options.signFile = signFile;
  options.devicemodel = f.model;
  options.deviceprot = f.protocol;
  options.sslPortNumber = request.sslPortNumber;
  options.buildTime = elapsed;
  switch (request.fileType) {
    case FILE_XML_SGN:
      // plainTxtLen receives the unsigned XML length before the worker changes the buffers.
      setIfGiven(request.plainTxtLen, files.xml.length);
      tracef(kDetail, "XML buffer Length before = %ld", files.xml.length);
      options.sgnBuffLen = request.sgnBuffLen;
      options.servePlainConfig = request.serveFullConfig;
      BuildFilesWorker(env, files, options);
      tracef(kDetail, "XML buffer Length after = %ld", files.xml.length);
      tracef(kDetail, "Signed buffer Length = %ld",
             request.sgnBuffLen != nullptr ? *request.sgnBuffLen : 0L);
      break;
    case FILE_ENC_SGN:
      setIfGiven(request.plainTxtLen, files.enc.length);
      options.sgnBuffLen = request.sgnBuffLen;
      options.encBuffLen = request.encBuffLen;
      // Only the encrypted form is produced for this request; the caller's lengths come back
      // through sgnBuffLen and encBuffLen.
      options.encryptedFormOnly = true;
      BuildFilesWorker(env, files, options);
      if (request.encBuffLen != nullptr) {
        // When the rule left encryption off, the encrypted length is forced to 0, whatever the
        // worker wrote.
        if (!encryptionOn) {
          *request.encBuffLen = 0;
          tracef(kDetail, "Set the Encrypted Signed buffer Length to 0. *encBuffLen = %ld",
                 *request.encBuffLen);
        } else {
          tracef(kDetail, "Encrypted Signed buffer Length = %ld", *request.encBuffLen);
        }
      }
      break;
    // A raw text request calls no worker; the content stays in the caller's buffer and its length
    // goes through sgnBuffLen.
    case FILE_CNF:
      if (request.sgnBuffLen != nullptr) {
        *request.sgnBuffLen = files.cnf.length;
        tracef(kDetail, "CNF buffer Length = %ld", files.cnf.length);
      } else {
        tracef(kError, "sgnBuffLen is NULL... Cannot update CNF buffer length");
      }
      break;
    // A raw XML request likewise calls no worker and reports the XML length through sgnBuffLen.
    case FILE_XML:
      if (request.sgnBuffLen != nullptr) {
        *request.sgnBuffLen = files.xml.length;
        tracef(kDetail, "XML Buffer Length = %ld", files.xml.length);
      } else {
        tracef(kError, "sgnBuffLen is NULL... Cannot update XML buffer length");
      }
      break;
    default:
      tracef(kError, "Not a .sgn file... Call to BuildFilesWorker ignored");
      break;
  }
  return files;
}

// Returns false only when a pending group change aborts the build; a failure still returns true.
// Without cnfBuff, the builder's own buffers are used. A given list is used only for BUILD_DEVICE,
// with its current selection; any other type always selects every device afresh.
bool ConfigFileBuilder::BuildDevices(Type type, CNF_BUILD_INFO& info, bool update,
                                     CNFFileBuffer* cnfBuff, RequestedFileType fileType,
                                     long* sgnBuffLen, long* encBuffLen, long* plainTxtLen,
                                     DeviceBuildList* ptrDevList, int sslPortNumber,
                                     bool serveFullConfig, bool* miniConfigServed) {
  bool miniServed = false;
  CNFFileBuffer* buffers = cnfBuff;
  if (buffers != nullptr) {
    tracef(kDetail, "CNFFileBuffer Passed is not NULL, so setting the right pointers");
  } else {
    buffers = m_fileBuffer.get();
  }
  tracef(kDetail, "Pkid[%s], Type[%d], Model[%d], Proto[%d]", info.Pkid.c_str(),
         static_cast<int>(type), info.Model, info.Proto);
  BuildStatistics& statistics = BuildStatistics::instance();
  int deviceCount = 0;
  try {
    std::unique_ptr<TFTPList> ownList;
    // A DeviceBuildList that is not a TFTPList counts as no list.
    auto* list = dynamic_cast<TFTPList*>(ptrDevList);
    const unsigned long selectStart = GetTickCount();
    if (type == BUILD_DEVICE && list == nullptr) {
      ownList = std::make_unique<TFTPList>(*m_host);
      list = ownList.get();
      list->SelectByDeviceID(info);
    } else if (type != BUILD_DEVICE) {
      ownList = std::make_unique<TFTPList>(*m_host);
      list = ownList.get();
      // Device statistics restart only during a build of everything.
      if (m_host->inBuildAll()) {
        statistics.reset(BuildStatistics::Kind::Devices);
      }
      list->SelectAllDevices(info);
    }
    tracef(kSignificant, "Select of Devices() took[%lu] milliseconds",
           elapsedTicks(selectStart, GetTickCount()));
    // One content source and one request serve every device of the selection.
    ListDeviceContent content(*list, m_host->buildCnfType());
    DeviceRequest request{fileType,      sgnBuffLen,      encBuffLen, plainTxtLen,
                          sslPortNumber, serveFullConfig, update};
    // The abort check runs before each device. On abort, miniConfigServed is reported as false.
    while (list->MoveNext()) {
      if (abortForGroupChange(kDeviceAbortFormat,
                              statistics.count(BuildStatistics::Kind::Devices))) {
        setIfGiven(miniConfigServed, false);
        return false;
      }
      const DeviceBuildFacts facts = gatherDeviceFacts(*list, m_host->clusterIsSecure());
      // miniServed is overwritten for each device, so the caller sees the last device's value.
      buildOneDevice(facts, content, *buffers, request, miniServed);
      statistics.addBuilt();
      ++deviceCount;
    }
  } catch (...) {
    reportBuildFailure();
    setIfGiven(miniConfigServed, miniServed);
    return true;
  }
  setIfGiven(miniConfigServed, miniServed);
  // A second check catches a group change that arrived while the last device was being built.
  if (abortForGroupChange(kDeviceAbortFormat, statistics.count(BuildStatistics::Kind::Devices))) {
    return false;
  }
  // A build of everything (empty pkid) that found no device still adds one to the built count.
  if (deviceCount == 0 && info.Pkid.empty()) {
    tracef(kError, "Record set empty, No Devices found");
    statistics.addBuilt();
  }
  return true;
}
