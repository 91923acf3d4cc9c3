// The dynamic-file builder: creation, state table, the classification of a requested name
// (trust lists, "caconfig.json", soft-client and headset files, device files), the common
// lookup and the answers.
#include "http/ServeDynamicFile.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "http/DeviceConfigOnDemand.h"
#include "http/DynamicAnswer.h"
#include "http/DynamicFileServices.h"
#include "platform/AsciiCase.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "runtime/SdlExceptionStateMachine.h"
#include "runtime/SdlProcessControl.h"
#include "runtime/SdlService.h"
#include "runtime/SdlStartSig.h"
#include "runtime/SdlSystemLog.h"
#include "servicecore/ClusterServices.h"
#include "servicecore/FileBuilding.h"
#include "servicecore/RARAClusterSigs.h"
#include "servicecore/RequestedNameAnalysis.h"
#include "servicecore/RequestedNameValidator.h"
#include "servicecore/ServiceUtilities.h"

// The process type and its state table are shared by every builder. The table is filled once, by
// the first constructor.
SdlProcessType ServeDynamicFile::myType =
    SdlProcessControl::createProcessType("ServeDynamicFile", sizeof(ServeDynamicFile));
SdlStateMachine<ServeDynamicFile> ServeDynamicFile::FSM{myType.name(), myType.number(), 113};
SdlState ServeDynamicFile::wait{"wait"};
bool ServeDynamicFile::mInitialized = false;

namespace {

constexpr SDI_SystemBitType kError = SDI_TFTP_SERVE | SDI_LEVEL_ERROR;
constexpr SDI_SystemBitType kSignificant = SDI_TFTP_SERVE | SDI_LEVEL_SIGNIFICANT;
constexpr SDI_SystemBitType kArbitrary = SDI_TFTP_SERVE | SDI_LEVEL_ARBITRARY;
constexpr SDI_SystemBitType kDetail = SDI_TFTP_SERVE | SDI_LEVEL_DETAILED;

// A soft-client configuration name is served only to requests that arrived on this TLS port.
constexpr int kSoftClientPort = 6972;
constexpr int kUcServiceParlexConfiguration = 43;
// A soft-client name is at least 48 characters long and has ".cnf.xml" at positions 40 to 47. For
// a name of exactly 48 characters that is its last eight characters.
constexpr std::size_t kParlexMinimum = 48;
constexpr std::size_t kParlexSuffixAt = 40;
constexpr const char* kHeadsetFolder = "headset/config/user/";
// The envelope's header length: big-endian 16 bits at bytes 8 and 9 of a signed file.
constexpr std::size_t kEnvelopeLengthAt = 8;

// The strcasecmp family compares ignoring ASCII case. beginsWith and endsWith below compare
// exactly.
bool equalsAnyCase(const std::string& name, const char* text) {
  return strcasecmp(name.c_str(), text) == 0;
}
bool beginsAnyCase(const std::string& name, const char* prefix) {
  return strncasecmp(name.c_str(), prefix, std::strlen(prefix)) == 0;
}
bool beginsWith(const std::string& name, const char* prefix) { return name.rfind(prefix, 0) == 0; }
bool endsWith(const std::string& name, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
}
// "CTLKXP<device>.tlv": the per-device CTL is the cluster's CTL when the device is ours.
void mapPerDeviceCtl(std::string& working, const std::string& requested, DynamicFileCache& cache) {
  if (!endsWith(working, ".tlv")) {
    return;
  }
  const std::string device = working.substr(6, working.size() - 10);
  tracef(kDetail, "HandleCTL: [%s] is CTLKXPMac.tlv file, Searching[%s]", working.c_str(),
         device.c_str());
  if (cache.findMatching(device)) {
    working = "CTLFile.tlv";
    tracef(kDetail, "HandleCTL: Match[%s] Found, looking for [%s] to serve", device.c_str(),
           working.c_str());
  } else {
    working = requested;
    tracef(kDetail, "HandleCTL: Match[%s] Not found locally", device.c_str());
  }
}

// "ITLKXP<device>.tlv" / "ITLEXTKXP<device>.tlv": the cluster's ITL (extended over TLS).
void mapPerDeviceItl(std::string& working, const std::string& requested,
                     const FileRequestInfo& info, DynamicFileCache& cache) {
  if (!endsWith(working, ".tlv")) {
    return;
  }
  // The extended ITL is chosen either by the "ITLEXTKXP" prefix or by an HTTPS request. The prefix
  // length decides where the device part starts: 9 characters for "ITLEXTKXP", 6 for "ITLKXP".
  const bool overTls = info.requestType == HTTP && info.SSLInfo.isSSL;
  const bool extendedPrefix = beginsAnyCase(working, "ITLEXTKXP");
  const bool extended = extendedPrefix || overTls;
  const std::size_t prefix = extendedPrefix ? 9 : 6;
  const std::string device = working.substr(prefix, working.size() - prefix - 4);
  tracef(kDetail, "HandleITL: [%s] is ITLKXPMac.tlv file, Searching[%s]", working.c_str(),
         device.c_str());
  if (cache.findMatching(device)) {
    working = extended ? "ITLEXTFile.tlv" : "ITLFile.tlv";
    tracef(kDetail, "HandleITL: Match[%s] Found, looking for [%s] to serve", device.c_str(),
           working.c_str());
  } else {
    working = requested;
    tracef(kDetail, "HandleITL: Match[%s] Not found locally", device.c_str());
  }
  // When no local match restored a plain "ITLKXP" name and the request came over TLS, "EXT" goes
  // after "ITL", giving "ITLEXTKXP…". A name that already has "ITLEXTKXP" does not match "ITLKXP",
  // so it is never extended twice.
  if (info.SSLInfo.isSSL && beginsAnyCase(working, "ITLKXP")) {
    working.insert(3, "EXT");
  }
}

// A signed file served for its plain name goes without its envelope.
void skipEnvelope(CachedFile& file) {
  if (file.length < static_cast<int>(kEnvelopeLengthAt + 2)) {
    return;  // too short to name an envelope: served whole
  }
  const unsigned char* bytes = file.content.get();
  // The two bytes are read big-endian. For example, 0x01 and 0x20 give 288. A file of 1000 bytes
  // is then served from byte 288 with length 712. A header longer than the file leaves the file
  // whole.
  const int header = (bytes[kEnvelopeLengthAt] << 8) | bytes[kEnvelopeLengthAt + 1];
  if (header > file.length) {
    return;
  }
  tracef(kArbitrary, "Skipped envelope of size %d bytes", header);
  // The new pointer shares ownership of the original buffer while pointing inside it, so the
  // cached content stays alive as long as the answer refers to it.
  file.content = FileResponseInfo::SharedContent(file.content, bytes + header);
  file.length -= header;
}

}  // namespace

// True only for service value 43 together with an exact, case-sensitive match of the profile
// strings.
bool matchGivenParlexEnumAndUUID(int tkucservice, const std::string& fkucserviceprofile,
                                 const std::string& profileId) {
  return tkucservice == kUcServiceParlexConfiguration && fkucserviceprofile == profileId;
}

ServeDynamicFile::ServeDynamicFile(const SdlProcessId& parent)
    : SdlThreadedProcess(myType, parent, true, nullptr, nullptr, CodeYellowTypeNone) {
  // mInitialized is static, so only the first builder fills the shared state table. Builders made
  // through create are built under createMutex, one at a time.
  if (!mInitialized) {
    initSdlStateMachine();
    mInitialized = true;
  }
}

ServeDynamicFile::~ServeDynamicFile() = default;

// Building and starting happen under one static mutex. A state-table error is logged, when a
// system log exists, and turned into the null id instead of propagating.
SdlProcessId ServeDynamicFile::create(const SdlProcessId& parent) {
  static std::mutex createMutex;
  std::scoped_lock guard(createMutex);
  try {
    auto* builder = new ServeDynamicFile(parent);
    return builder->startProcess();
  } catch (const SdlExceptionStateMachine& e) {
    if (SdlService::sdlSystemLog != nullptr) {
      SdlService::sdlSystemLog->sdlError(e, SdlProcessId());
    }
    return SdlProcessId();
  }
}

void ServeDynamicFile::fireSignal(SdlSignal& signal) { FSM.fire(*this, mCurrentState, signal); }

void ServeDynamicFile::initSdlStateMachine() {
  FSM.state(SdlState::start);
  FSM.input(SdlStartSig::myType.id);
  FSM.transition(&ServeDynamicFile::StartTransition, 1);
  FSM.state(wait);
  FSM.input(FileRequest::myType.id);
  FSM.transition(&ServeDynamicFile::wait_FileRequest, 1);
  FSM.state(SdlState::star);
  FSM.input(StopServiceReq::myType.id);
  FSM.transition(&ServeDynamicFile::star_StopServiceReq, 1);
  FSM.definitionDone();
}

void ServeDynamicFile::StartTransition(SdlSignal&) { nextState(wait); }

// The request is copied before the builders run. Exactly one FileResponse goes back to the sender,
// whether answerRequest returns normally or throws.
void ServeDynamicFile::wait_FileRequest(SdlSignal& signal) {
  const FileRequest request(static_cast<FileRequest&>(signal));
  FileResponseInfo answer;
  try {
    answer = answerRequest(request);
  } catch (...) {
    // The router counts on one answer per request, whatever a builder threw. The exception's
    // text stays out of the trace: a database error may carry the statement.
    tracef(kError, "Dynamic file %s not served", request.fileRequestInfo.fileName.c_str());
    answer = dynamicAnswer(request.fileRequestInfo, request.fileRequestInfo.fileName,
                           FILE_NOT_FOUND, kCopyNone);
  }
  sendResponse(answer, request.mSenderPid);
}

// The order of the tests matters. An HTTPS request for "ITLFile.tlv" is renamed before any test.
// "CTLCAPF" names are tried before "CTLKXP", and per-device ITL names before the plain ITL check.
// Everything not claimed by a test falls through to soft-client, headset and device files, and
// finally to a plain cache lookup.
FileResponseInfo ServeDynamicFile::answerRequest(const FileRequest& request) {
  const FileRequestInfo& info = request.fileRequestInfo;
  const std::string& requested = info.fileName;
  tracef(kDetail, "Received File request for the dynamic file %s", requested.c_str());
  // docs/design.md §7: every outside name passes the one validator before it is looked up or built.
  if (!isSafeRequestedName(requested)) {
    tracef(kError, "Refused unsafe requested name");
    return dynamicAnswer(info, requested, FILE_NOT_FOUND, kCopyNone);
  }
  DynamicFileServices& services = DynamicFileServices::current();
  std::string working = requested;
  if (equalsAnyCase(working, "ITLFile.tlv") && info.requestType == HTTP && info.SSLInfo.isSSL) {
    working = "ITLEXTFile.tlv";
    tracef(kDetail, "Client asking for %s over HTTPS, serve %s instead", requested.c_str(),
           working.c_str());
  }
  if (isCTLCAPFRequest(working)) {
    return serveOrNotFound(request, "CTLFile.tlv");
  }
  if (beginsAnyCase(working, "CTLKXP")) {
    mapPerDeviceCtl(working, requested, *services.cache);
    return serveOrNotFound(request, working);
  }
  if (beginsAnyCase(working, "ITLKXP") || beginsAnyCase(working, "ITLEXTKXP")) {
    mapPerDeviceItl(working, requested, info, *services.cache);
    return serveOrNotFound(request, working);
  }
  // Because of the HTTPS rename above, an HTTPS request for "ITLFile.tlv" reaches this check as
  // "ITLEXTFile.tlv". Both names are refused with a not-found answer that asks for a forced proxy
  // search while getAllOffclusterVerRsp is false.
  if ((equalsAnyCase(working, "ITLFile.tlv") || equalsAnyCase(working, "ITLEXTFile.tlv")) &&
      !clusterMgrState().getAllOffclusterVerRsp()) {
    tracef(kDetail, "denying request to %s", working.c_str());
    return dynamicAnswer(info, working, FILE_NOT_FOUND, kCopyProxyReq | kCopyForceProxySearch);
  }
  if (equalsAnyCase(working, "caconfig.json.sgn")) {
    return serveOrNotFound(request, working);
  }
  // The signed "caconfig.json.sgn" was already served to any request. The unsigned name goes only
  // over HTTPS and is otherwise answered UN_AUTH.
  if (equalsAnyCase(working, "caconfig.json")) {
    if (info.requestType == HTTP && info.SSLInfo.isSSL) {
      return serveOrNotFound(request, working);
    }
    tracef(kSignificant, "caconfig.json request did not come over HTTPS, hence un_auth");
    return dynamicAnswer(info, working, UN_AUTH, kCopyNone);
  }
  if (auto softClient = softClientConfig(info, working)) {
    return *softClient;
  }
  if (working.find(kHeadsetFolder) != std::string::npos) {
    return headsetConfig(info, working);
  }
  DeviceConfigOnDemand devices(services);
  if (auto device = devices.serve(info, working)) {
    return *device;
  }
  return serveOrNotFound(request, working);
}

// std::nullopt means the name is not a soft-client name, and answerRequest goes on to its next
// test. Any answer returned here, including UN_AUTH and not found, ends the classification.
std::optional<FileResponseInfo> ServeDynamicFile::softClientConfig(const FileRequestInfo& info,
                                                                   const std::string& name) {
  if (!beginsWith(name, "PLX_") || name.size() < kParlexMinimum ||
      name.compare(kParlexSuffixAt, 8, ".cnf.xml") != 0) {
    return std::nullopt;
  }
  if (info.SSLInfo.sslPortNumber != kSoftClientPort) {
    tracef(kError, "Not authorised to serve Parlex config file");
    return dynamicAnswer(info, name, UN_AUTH, kCopyNone);
  }
  std::string profileId = platform::asciiLower(name);
  tracef(kDetail, "Requested File is : [%s]", profileId.c_str());
  tracef(kDetail, "Type of Request is : [%d]",
         RequestedNameAnalysis::retrieveTypeOfRequest(profileId));
  RequestedNameAnalysis::getDeviceNameFromRequest(profileId);
  DynamicFileServices& services = DynamicFileServices::current();
  CNFFileBuffer buffers;
  const std::optional<long> built = services.softClients->buildParlexConfig(profileId, buffers);
  if (!built) {
    tracef(kError, "Invalid Request Type for Parlex... Ignore build and return, send 404");
    return dynamicAnswer(info, name, FILE_NOT_FOUND, kCopyProxyReq | kCopyForceProxySearch);
  }
  long length = *built;
  // A negative length, or one larger than CNFFileBuffer::size, is answered as an empty file.
  if (length < 0 || static_cast<unsigned long>(length) > CNFFileBuffer::size) {
    length = 0;  // a length the buffer cannot hold is never read past it
  }
  tracef(kDetail, "File Found - 200 - Success. Size of  buffer = %ld", length);
  return builtAnswer(info, name, buffers.xmlbuf.get(), length, kCopyProxyReq);
}

FileResponseInfo ServeDynamicFile::headsetConfig(const FileRequestInfo& info,
                                                 const std::string& name) {
  // answerRequest found the folder anywhere in the name. Here the part up to the last slash must
  // be exactly the folder, so "x/headset/config/user/a" gets a not-found answer with a forced
  // proxy search.
  const std::size_t lastSlash = name.rfind('/');
  if (name.compare(0, lastSlash + 1, kHeadsetFolder) != 0) {
    return dynamicAnswer(info, name, FILE_NOT_FOUND, kCopyProxyReq | kCopyForceProxySearch);
  }
  // The answer starts as not found with proxy flags, and BuildHeadSetConfig may change it. It
  // receives only the part after the last slash.
  FileResponseInfo answer = dynamicAnswer(info, name, FILE_NOT_FOUND, kCopyProxyReq);
  fileBuilding().BuildHeadSetConfig(answer, name.substr(lastSlash + 1));
  return answer;
}

// The not-found answer names the requested name, not the mapped one (such as "CTLFile.tlv"), and
// carries the auth flag along with the proxy flags.
FileResponseInfo ServeDynamicFile::serveOrNotFound(const FileRequest& request,
                                                   const std::string& name) {
  if (auto found = lookup(request, name)) {
    return *found;
  }
  tracef(kError, "ID not found for the request... Sending File Not Found");
  return dynamicAnswer(request.fileRequestInfo, request.fileRequestInfo.fileName, FILE_NOT_FOUND,
                       kCopyProxyReq | kCopyForceProxySearch | kCopyAuthReq);
}

// "CTLFile.tlv" comes from the binary cache and "Version.txt" from the cluster's version text. Any
// other name is looked up as it stands. When that misses and handleUnSigned yields another name,
// the lookup is repeated under that name and the result is served without its envelope.
std::optional<FileResponseInfo> ServeDynamicFile::lookup(const FileRequest& request,
                                                         const std::string& name) {
  DynamicFileCache& cache = *DynamicFileServices::current().cache;
  std::optional<CachedFile> found;
  if (name == "CTLFile.tlv") {
    found = cache.binFileCacheFind(name);
  } else if (name == "Version.txt") {
    CachedFile version;
    version.content = getVersionInfo(version.length);
    if (version.content) {
      found = version;
    }
  } else {
    found = cache.find(name);
    std::string signedName = name;
    if (!found && handleUnSigned(signedName)) {
      found = cache.find(signedName);
      if (found) {
        skipEnvelope(*found);
      }
    }
  }
  if (!found) {
    tracef(kDetail, "File Not Found - 404 - Failure");
    return std::nullopt;
  }
  const FileRequestInfo& info = request.fileRequestInfo;
  tracef(kDetail, "File Found - 200 - Success");
  tracef(kDetail, "ServeDynamicFile::wait_dynamicFileRequest [FileName:(%s),Content Length:(%d)]",
         name.c_str(), found->length);
  tracef(kDetail, "Request ID : %u", info.requestId);
  // The answer always carries the requested file name, whatever name the content was found under.
  FileResponseInfo answer = dynamicAnswer(info, info.fileName, FILE_FOUND, kCopyNone);
  answer.fileBuffer = found->content;
  answer.fileContentLength = found->length;
  return answer;
}

// A response is sent only on a hit. On false the caller still owes the requester an answer.
bool ServeDynamicFile::FindAndServe(const FileRequest& request, const std::string& name) {
  std::optional<FileResponseInfo> found = lookup(request, name);
  if (found) {
    sendResponse(*found, request.mSenderPid);
  }
  return found.has_value();
}

// The stop answer goes to the process named "ServeFile" rather than to the signal's sender, and
// the builder stops after sending it.
void ServeDynamicFile::star_StopServiceReq(SdlSignal&) {
  tracef(kDetail,
         "ServeDynamicFile::star_StopServiceReq - Recieved a StopServiceReq in wait state");
  tracef(kDetail,
         "ServeDynamicFile::star_StopServiceReq - Sending StopServiceRsp to the parent (i.e., "
         "ServeFile)");
  StopServiceRsp rsp;
  output(rsp, SdlProcessId("ServeFile"), kNormalPriority);
  stopProcess();
}

void ServeDynamicFile::sendResponse(const FileResponseInfo& info, const SdlProcessId& destination) {
  FileResponse response(info);
  output(response, destination, kNormalPriority);
}

// The text is cut to kVersionInfoSize. The shared buffer is also kept in versionInfo, so it stays
// referenced by the builder until the next call replaces it. The null pointer means the cluster
// gave no version text.
FileResponseInfo::SharedContent ServeDynamicFile::getVersionInfo(int& bufLength) {
  std::string text;
  if (!DynamicFileServices::current().cluster->versionInformation(text)) {
    return nullptr;
  }
  if (text.size() > kVersionInfoSize) {
    text.resize(kVersionInfoSize);  // the longest version text this builder answers
  }
  auto holder = std::make_shared<const std::string>(std::move(text));
  versionInfo = FileResponseInfo::SharedContent(
      holder, reinterpret_cast<const unsigned char*>(holder->data()));
  bufLength = static_cast<int>(holder->size());
  tracef(kDetail, "bufLength of version = %d", bufLength);
  tracef(kDetail, "versionInfo = %s", holder->c_str());
  return versionInfo;
}

// The prefix test is case-sensitive, unlike the other name tests in answerRequest. The characters
// after "CTLCAPF" are read as hex up to the first non-hex character. For example,
// "CTLCAPF0A000001.tlv" gives 0x0A000001, which must equal the active node's address. No hex
// digits give 0.
bool ServeDynamicFile::isCTLCAPFRequest(const std::string& name) {
  if (!beginsWith(name, "CTLCAPF")) {
    tracef(kDetail, "[%s] is Not a CTLCAPF File", name.c_str());
    return false;
  }
  if (!endsWith(name, ".tlv")) {
    tracef(kDetail, "file - %s, Invalid CTLCAPF file Extension", name.c_str());
    return false;
  }
  const unsigned long ip = std::strtoul(name.c_str() + 7, nullptr, 16);
  const std::uint32_t capfIp = DynamicFileServices::current().cluster->activeCapfNodeIp();
  if (ip == capfIp) {
    tracef(kDetail, "file - %s, ip[%lx] == capfIp[%x]", name.c_str(), ip, capfIp);
    return true;
  }
  tracef(kDetail, "file - %s, ip[%lx] != capfIp[%x]", name.c_str(), ip, capfIp);
  return false;
}

// True means the request may have the file. Only names ending ".cnf.xml.enc.sgn" are checked, or
// ".cnf.xml.sgn" on port 6971 when plain configuration is not served. Off port 6971, a file with
// no EC curve (empty or "NULL") passes too.
bool ServeDynamicFile::authorizedForHTTPSConfig(const FileRequestInfo& info,
                                                const std::string& ecPublicKeyCurve,
                                                bool servePlainConfig) {
  const std::string name = platform::asciiLower(info.fileName);
  const int port = info.SSLInfo.sslPortNumber;
  const bool strictPort = port == 6971;
  const bool applies = endsWith(name, ".cnf.xml.enc.sgn") ||
                       (endsWith(name, ".cnf.xml.sgn") && strictPort && !servePlainConfig);
  if (!applies) {
    return true;
  }
  if (!strictPort && (ecPublicKeyCurve.empty() || ecPublicKeyCurve == "NULL")) {
    return true;
  }
  tracef(kSignificant, "Requested config file over HTTPS secure port or an EC Based config File");
  tracef(kSignificant, "SSL Info %s", info.SSLInfo.isSSL ? "true" : "false");
  if (info.requestType != HTTP || !info.SSLInfo.isSSL) {
    tracef(kSignificant, "Request did not come over HTTPS, hence 401");
    return false;
  }
  if (!info.SSLInfo.isClientCertPresent || info.SSLInfo.sslVerifyCode != 0) {
    tracef(kSignificant, "Request did not present a trusted client certificate, hence 401");
    return false;
  }
  // The device part is the lowered name up to its first dot, so "dev1.cnf.xml.sgn" gives "dev1".
  // It must appear in the lowered client certificate name.
  const std::string device = name.substr(0, name.find('.'));
  // An empty device part would be found in every certificate's name.
  if (!device.empty() &&
      platform::asciiLower(info.SSLInfo.clientCN).find(device) != std::string::npos) {
    return true;
  }
  tracef(kSignificant, "Client's certificate is not authorized to download this file");
  return false;
}
