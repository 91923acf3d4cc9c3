// Device configuration on demand: derivation, refusals, the full-configuration grant, the build
// under the one process-wide build mutex, and the answer from the build buffers.
#include "http/DeviceConfigOnDemand.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "http/DynamicAnswer.h"
#include "http/ServeDynamicFile.h"
#include "platform/AsciiCase.h"
#include "platform/odbc/SQLException.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/CNFFileBufferPool.h"

namespace {

constexpr SDI_SystemBitType kError = SDI_TFTP_SERVE | SDI_LEVEL_ERROR;
constexpr SDI_SystemBitType kDetail = SDI_TFTP_SERVE | SDI_LEVEL_DETAILED;
// Models whose files never carry the full configuration.
constexpr int kLimitedModels[] = {503, 562, 575, 652};

// One device build at a time across all builders.
std::mutex& listMutex() {
  // A function-local static, constructed once on first use even with concurrent callers, and
  // shared by every device build in the process.
  static std::mutex list_Mutex;
  return list_Mutex;
}

// The bytes [offset, offset + length) lie inside one build buffer.
bool inBuffer(long offset, long length) {
  // Negatives are refused first, then both values are added as unsigned long so the sum cannot
  // overflow a signed long. With offset 100, length size - 100 passes and size - 99 fails.
  return offset >= 0 && length >= 0 &&
         static_cast<unsigned long>(offset) + static_cast<unsigned long>(length) <=
             CNFFileBuffer::size;
}

}  // namespace

// Refusals come in a fixed order: an unknown name gives no answer, an invalid type or an
// activation-id device gives 404, the "XMLDefault" id takes the default build, and any other
// device takes the device build.
std::optional<FileResponseInfo> DeviceConfigOnDemand::serve(const FileRequestInfo& request,
                                                            const std::string& workingName) {
  const std::optional<Device> device = derive(workingName);
  if (!device) {
    return std::nullopt;
  }
  if (device->type == FILE_INVALID) {
    tracef(kError, "Invalid Request Type... Ignore build and return");
    return dynamicAnswer(request, workingName, FILE_NOT_FOUND, kCopyProxyReq);
  }
  // Checked before any buffers are leased or the build mutex is taken, so refused devices cost no
  // build.
  if (m_services.devices->activationIdEnabled(device->pkid)) {
    tracef(kError, "Device EnableActivationId set... Ignore http build and return");
    return dynamicAnswer(request, workingName, FILE_NOT_FOUND, kCopyProxyReq);
  }
  if (device->pkid == "XMLDefault") {
    return serveDefault(request, workingName, *device);
  }
  return serveDevice(request, workingName, *device);
}

// The name is lower-cased, its type is taken from the full name, and then it is cut down in place
// to the device name. On a miss, getUpdatedFileName may rewrite the name for one more lookup; a
// second miss gives nullopt.
std::optional<DeviceConfigOnDemand::Device> DeviceConfigOnDemand::derive(
    const std::string& workingName) {
  Device device;
  device.name = platform::asciiLower(workingName);
  tracef(kDetail, "Requested File is : [%s]", device.name.c_str());
  device.type = RequestedNameAnalysis::retrieveTypeOfRequest(device.name);
  tracef(kDetail, "Type of Request is : [%d]", device.type);
  RequestedNameAnalysis::getDeviceNameFromRequest(device.name);
  RequestedNameAnalysis analysis(*m_services.devices);
  device.pkid = analysis.getIDForRequest(device.name);
  if (device.pkid.empty() && RequestedNameAnalysis::getUpdatedFileName(device.name)) {
    device.pkid = analysis.getIDForRequest(device.name);
  }
  if (device.pkid.empty()) {
    return std::nullopt;
  }
  tracef(kDetail, "ID for the DeviceName [%s] is : [%s]", device.name.c_str(), device.pkid.c_str());
  return device;
}

std::optional<FileResponseInfo> DeviceConfigOnDemand::serveDefault(const FileRequestInfo& request,
                                                                   const std::string& workingName,
                                                                   const Device& device) {
  // The lease holds the buffers until this function returns, so answerFromBuffers still reads them
  // while they are held.
  CNFFileBufferLease buffers = CNFFileBufferPool::instance().lease();
  Lengths lengths;
  RequestedFileType type = device.type;
  try {
    fileBuilding().BuildDefaultXML(type, buffers.get(), &lengths.sgnBuffLen, &lengths.plainTxtLen);
  } catch (const odbc::SQLException&) {
    tracef(kError, "Setting DBDown flag to true since db is down");
    FileResponseInfo down = dynamicAnswer(request, workingName, FILE_NOT_FOUND, kCopyProxyReq);
    down.isDBDown = true;
    return down;
  }
  return answerFromBuffers(request, workingName, device.type, *buffers, lengths);
}

std::optional<FileResponseInfo> DeviceConfigOnDemand::serveDevice(const FileRequestInfo& request,
                                                                  const std::string& workingName,
                                                                  const Device& device) {
  CNFFileBufferLease buffers = CNFFileBufferPool::instance().lease();
  Lengths lengths;
  bool built = true;
  bool miniConfigServed = false;
  CNF_BUILD_INFO build;
  build.Pkid = device.pkid;
  // Every numeric key but pkid starts at zero, so the device is identified by pkid alone.
  build.Model = build.Proto = build.DialPatternType = build.tableId = build.tkdeviceprofile = 0;
  build.action = DB_ADD_ENTRY;
  build.isDynamicBuild = true;
  FileBuilding& builder = fileBuilding();
  {
    // The mutex covers list selection, the grant and the build; a refusal returned inside the
    // block releases it on return. The buffers are read after it is released, which works because
    // the lease, not the mutex, keeps them.
    std::scoped_lock guard(listMutex());
    DeviceBuildListPtr list = builder.newTFTPList();
    list->SelectByDeviceID(build);
    const int model = list->GetModel();
    tracef(kDetail, "Build Config file for Device [%s]", device.name.c_str());
    // A refusal from the grant ends the request before the HTTPS authorization check and before
    // any build.
    Grant grant = decideFullConfig(request, workingName, device, model, *list);
    if (grant.refusal) {
      return grant.refusal;
    }
    if (!ServeDynamicFile::authorizedForHTTPSConfig(request, list->GetEcPublicKeyCurve(),
                                                    grant.serveFullConfig)) {
      return dynamicAnswer(request, workingName, UN_AUTH, kCopyNone);
    }
    built = builder.BuildDevices(BUILD_DEVICE, build, false, buffers.get(), device.type,
                                 &lengths.sgnBuffLen, &lengths.encBuffLen, &lengths.plainTxtLen,
                                 list.get(), request.SSLInfo.sslPortNumber, grant.serveFullConfig,
                                 &miniConfigServed);
  }
  // A failed build with both lengths zero is read as the pending group rebuild; a failed build
  // that still left bytes falls through to the normal answer.
  if (!built && lengths.sgnBuffLen == 0 && lengths.encBuffLen == 0) {
    // Only the pending group rebuild kept the file back: busy (503), so the phone asks again.
    tracef(kError, "Group rebuild pending, answering busy");
    return dynamicAnswer(request, workingName, FILE_BUSY, kCopyProxyReq);
  }
  std::optional<FileResponseInfo> answer =
      answerFromBuffers(request, workingName, device.type, *buffers, lengths);
  if (answer) {
    // Set only on a real answer; when no answer comes back (a JSON trust list), there is nothing
    // to mark.
    answer->isMiniConfigServed = miniConfigServed;
  }
  return answer;
}

// Limited models, clusters or devices without SIP OAuth, and plain or tokenless requests all get a
// grant with neither field set: partial configuration, no refusal. Only a valid token whose user
// matches the device gives full configuration; a missing or invalid token gives 401, a user
// mismatch 403.
DeviceConfigOnDemand::Grant DeviceConfigOnDemand::decideFullConfig(const FileRequestInfo& request,
                                                                   const std::string& workingName,
                                                                   const Device& device, int model,
                                                                   const DeviceBuildList& list) {
  Grant grant;
  if (std::find(std::begin(kLimitedModels), std::end(kLimitedModels), model) !=
      std::end(kLimitedModels)) {
    return grant;
  }
  // Looked up before the cluster mode is tested, so this device query runs even when the cluster
  // mode is off.
  const bool deviceOAuth = list.GetSipOauthMode(model, device.pkid);
  if (m_services.devices->clusterSipOAuthMode() == 0 || !deviceOAuth) {
    return grant;
  }
  if (!request.SSLInfo.isSSL || !request.tokenPresent) {
    return grant;
  }
  // A missing token map is treated like an unknown request id: an empty token, then 401.
  const std::string token = m_services.requestToTokenMap != nullptr
                                ? m_services.requestToTokenMap->getFromMap(request.requestId)
                                : std::string();
  if (token.empty()) {
    tracef(kError, "Request ID not found - [%u]", request.requestId);
    grant.refusal = dynamicAnswer(request, workingName, UN_AUTH, kCopyTokenPresent);
    return grant;
  }
  std::string user;
  const int result = m_services.tokens->token_Validate(token, user);
  tracef(kDetail, "token validate response is [%d]", result);
  if (result != TokenDecryptor::kTokenValid) {
    grant.refusal = dynamicAnswer(request, workingName, UN_AUTH, kCopyTokenPresent);
    return grant;
  }
  // Compared with the device name that derive already lower-cased and cut down, so user "Phone1"
  // matches device name "phone1".
  const std::string lowerUser = platform::asciiLower(user);
  if (lowerUser != device.name) {
    tracef(kDetail, "Userid [%s] does not match with devicename [%s], deny access",
           lowerUser.c_str(), device.name.c_str());
    grant.refusal = dynamicAnswer(request, workingName, ACCESS_FORBIDDEN, kCopyNone);
    return grant;
  }
  grant.serveFullConfig = true;
  return grant;
}

// The signed XML and encrypted parts start after the plain text in their buffers, at offset
// plainTxtLen, while the binary file starts at 0. With plain 400 and sgn 1200, xmlbuf bytes 400 to
// 1599 are served if 1600 fits the buffer size.
std::optional<FileResponseInfo> DeviceConfigOnDemand::answerFromBuffers(
    const FileRequestInfo& request, const std::string& workingName, RequestedFileType type,
    const CNFFileBuffer& buffers, const Lengths& lengths) {
  const long sgn = lengths.sgnBuffLen;
  const long enc = lengths.encBuffLen;
  const long plain = lengths.plainTxtLen;
  // Checked before the type, so a type with no content gives 404 here instead of the empty result
  // of the default case.
  if (sgn == 0 && enc == 0) {
    tracef(kError, "Invalid Request Type or Length is 0, Sending 404");
    return dynamicAnswer(request, workingName, FILE_NOT_FOUND, kCopyProxyReq);
  }
  const unsigned char* content = nullptr;
  long length = 0;
  switch (type) {
    case FILE_ENC_SGN:
      tracef(kDetail, "Set the ENC buffer to FileResponseInfo");
      tracef(kDetail, "Size of ENCSGN buffer = %ld", enc);
      // The max keeps the pointer inside the buffer even for a negative plain length; inBuffer
      // then rejects that length.
      content = buffers.encbuf.get() + std::max(plain, 0L);
      length = inBuffer(plain, enc) ? enc : -1;
      break;
    case FILE_XML:
    case FILE_XML_SGN:
      tracef(kDetail, "Set the XML buffer to FileResponseInfo");
      tracef(kDetail, "Size of SGN buffer = %ld", sgn);
      tracef(kDetail, "Size of Plain text length = %ld", plain);
      content = buffers.xmlbuf.get() + std::max(plain, 0L);
      length = inBuffer(plain, sgn) ? sgn : -1;
      break;
    case FILE_CNF:
      tracef(kDetail, "Set the CNF buffer to FileResponseInfo");
      tracef(kDetail, "Size of CNF buffer = %ld", sgn);
      content = buffers.cnfbuf.get();
      // The binary file's length is sgnBuffLen and it starts at offset 0.
      length = inBuffer(0, sgn) ? sgn : -1;
      break;
    default:  // the JSON trust lists are served from the file cache
      return std::nullopt;
  }
  if (length < 0) {
    // A length outside the buffer is never read past it.
    tracef(kError, "Invalid Request Type or Length is 0, Sending 404");
    return dynamicAnswer(request, workingName, FILE_NOT_FOUND, kCopyProxyReq);
  }
  // content points into the leased buffers, which stay valid until the calling serve function
  // returns.
  return builtAnswer(request, workingName, content, length, kCopyNone);
}
