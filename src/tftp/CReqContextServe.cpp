// Producing what a routed request sends and starting its transfer: a device's configuration
// file built for this one request, a shared file from the file cache, a static file of the TFTP
// folder. Runs on the request worker that routes the request (and, for a file fetched from
// another cluster, on the cluster thread that delivers it).
#include "tftp/CReqContext.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "platform/AsciiCase.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/CNFFileBufferPool.h"
#include "servicecore/FileBuilding.h"
#include "servicecore/PerfMonCache.h"
#include "servicecore/RequestedNameAnalysis.h"
#include "servicecore/ServiceUtilities.h"
#include "tftp/ProtocolEngine.h"
#include "tftp/RoutingServices.h"
#include "tftp/SendContent.h"
#include "tftp/TFTPCache.h"
#include "tftp/TFTPEngine.h"
#include "tftp/TftpPacket.h"

namespace tftp {
namespace {

constexpr auto kServe = SDI_TFTP_SERVE;
constexpr const char* kDefaultDeviceId = "XMLDefault";
// The answer to an encrypted file asked for by a device whose key is an elliptic-curve key.
constexpr int kEcKeyRefusal = kAccessViolation;

// The requested form's bytes in the build buffers; empty when the kind has no form to send or
// the lengths point outside the buffers.
std::shared_ptr<const unsigned char> copyBuilt(const CNFFileBuffer& buffers, RequestedFileType type,
                                               long length, long encLength, long plainLength,
                                               long* copied) {
  const unsigned char* from = nullptr;
  long count = 0;
  switch (type) {
    case FILE_ENC_SGN:
      from = buffers.encbuf.get() + std::max(plainLength, 0L);
      count = encLength;
      break;
    case FILE_XML:
    case FILE_XML_SGN:
      from = buffers.xmlbuf.get() + std::max(plainLength, 0L);
      count = length;
      break;
    case FILE_CNF:
      from = buffers.cnfbuf.get();
      plainLength = 0;
      count = length;
      break;
    default:
      return nullptr;
  }
  if (count < 0 || plainLength < 0 ||
      static_cast<std::size_t>(plainLength) + static_cast<std::size_t>(count) >
          CNFFileBuffer::size) {
    return nullptr;
  }
  auto bytes = std::make_shared<unsigned char[]>(std::max<std::size_t>(count, 1));
  std::memcpy(bytes.get(), from, static_cast<std::size_t>(count));
  *copied = count;
  return {bytes, bytes.get()};
}

}  // namespace

CReqContext::BuildOutcome CReqContext::BuildConfigFileOnFly() {
  SDIScope scope("CReqContext::BuildConfigFileOnFly", kServe);
  std::string name = platform::asciiLower(m_szFileName);
  tracef(kServe | SDI_LEVEL_DETAILED, "Requested File is : [%s]", name.c_str());
  RequestedFileType type = RequestedNameAnalysis::retrieveTypeOfRequest(name);
  tracef(kServe | SDI_LEVEL_DETAILED, "Type of Request is : [%d]", static_cast<int>(type));
  RequestedNameAnalysis analysis(routingServices().devices());
  RequestedNameAnalysis::getDeviceNameFromRequest(name);
  std::string id = analysis.getIDForRequest(name);
  if (id.empty() && RequestedNameAnalysis::getUpdatedFileName(name)) {
    id = analysis.getIDForRequest(name);
  }
  if (id.empty()) {
    return BuildOutcome::kNoDeviceFile;
  }
  tracef(kServe | SDI_LEVEL_DETAILED, "ID for the DeviceName [%s] is : [%s]", name.c_str(),
         id.c_str());
  CNF_BUILD_INFO info;
  info.Pkid = id;
  long length = 0;
  long encLength = 0;
  long plainLength = 0;
  bool gaveWayToGroupChange = false;
  CNFFileBufferLease buffers = CNFFileBufferPool::instance().lease();
  try {
    if (id == kDefaultDeviceId) {
      fileBuilding().BuildDefaultXML(type, buffers.get(), &length, &plainLength);
    } else {
      if (routingServices().activationIdEnabled(id)) {
        tracef(kServe | SDI_LEVEL_ERROR,
               "Device EnableActivationId set... Ignore tftp build and return");
        sendNAK(kFileNotFound);
        return BuildOutcome::kRefused;
      }
      DeviceBuildListPtr list = fileBuilding().newTFTPList();
      list->SelectByDeviceID(info);
      const std::string curve = list->GetEcPublicKeyCurve();
      if (type == FILE_ENC_SGN && !curve.empty() && curve != "NULL") {
        tracef(kServe | SDI_LEVEL_ERROR, "EC key unauthorized");
        sendNAK(kEcKeyRefusal);
        return BuildOutcome::kRefused;
      }
      gaveWayToGroupChange =
          !fileBuilding().BuildDevices(BUILD_DEVICE, info, false, buffers.get(), type, &length,
                                       &encLength, &plainLength, list.get(), 0, false, nullptr);
      tracef(kServe | SDI_LEVEL_DETAILED, "Signed buffer Length = %ld", length);
    }
  } catch (const std::exception& ex) {
    // A database failure inside the builder: nothing was built for this request.
    tracef(kServe | SDI_LEVEL_ERROR, "CReqContext::BuildConfigFileOnFly[%s] exception(%s)",
           m_CorrelationTagBuff.c_str(), ex.what());
    length = encLength = 0;
  }
  if (length == 0 && encLength == 0) {
    // Only the pending group rebuild kept the file back: busy, so the phone asks again instead
    // of falling back to a default file.
    if (gaveWayToGroupChange) {
      tracef(kServe | SDI_LEVEL_ERROR,
             "CReqContext::BuildConfigFileOnFly[%s] group rebuild pending, answering busy",
             m_CorrelationTagBuff.c_str());
      sendNAK(kServerBusy);
      return BuildOutcome::kRefused;
    }
    sendNAK(kFileNotFound);
    return BuildOutcome::kRefused;
  }
  long copied = 0;
  auto built = copyBuilt(*buffers, type, length, encLength, plainLength, &copied);
  if (!built) {
    return BuildOutcome::kNoDeviceFile;
  }
  m_BuildOnDemand = true;
  m_cachePtr = std::move(built);
  m_dynBufLen = copied;
  return BuildOutcome::kBuilt;
}

int CReqContext::FindAndServe(bool confCache) {
  tracef(kServe | SDI_LEVEL_DETAILED, "CReqContext::FindAndServe SignFileFlag[%d]", m_signFile);
  TFTPCache& cache = routingServices().cache();
  const char* tag = m_CorrelationTagBuff.c_str();
  if (::strncasecmp(m_szFileName.c_str(), "CTL", 3) == 0) {
    int length = 0;
    if (auto whole = cache.BinFileCacheFind(m_szFileName.c_str(), length)) {
      tracef(kServe | SDI_LEVEL_DETAILED,
             "CReqContext::FindAndServe(%d)[%s],[(%s),(%d),(%p)] found in bin cache", confCache,
             tag, m_szFileName.c_str(), length, static_cast<const void*>(whole.get()));
      m_cachePtr = std::move(whole);
      m_dynBufLen = length;
      return serve() ? 1 : 0;
    }
  }
  if (confCache) {
    switch (BuildConfigFileOnFly()) {
      case BuildOutcome::kBuilt:
        return serve() ? 1 : 0;
      case BuildOutcome::kRefused:
        return 0;
      case BuildOutcome::kNoDeviceFile:
        break;
    }
    bool goOn = false;
    const int served = fromConfigCache(goOn);
    if (!goOn) {
      return served;
    }
    if (served == 1) {
      // The record names the file on disk: no look in the list of files on disk.
      return openAndServe();
    }
  }
  if (m_szFileName.find("..") != std::string::npos) {
    tracef(kServe | SDI_LEVEL_ERROR,
           "CReqContext::FindAndServe(%d)[%s],[%s] Not a valid file request", confCache, tag,
           m_szFileName.c_str());
    sendNAK(kFileNotFound);
    return 0;
  }
  std::string onDisk = m_szFileName;
  if (!cache.getNameOnDisk(onDisk)) {
    return -1;
  }
  tracef(kServe | SDI_LEVEL_DETAILED,
         "CReqContext::FindAndServe(%d)[%s],Ignoring Case, Requested[%s], Served[%s]", confCache,
         tag, m_szFileName.c_str(), onDisk.c_str());
  m_szFileName = onDisk;
  return openAndServe();
}

// The configuration-file records. goOn false: the answer is the result; goOn true with result
// 1: the record's file is on disk under the (now working) name; goOn true with result 0: no
// record, look on disk.
int CReqContext::fromConfigCache(bool& goOn) {
  TFTPCache& cache = routingServices().cache();
  const char* tag = m_CorrelationTagBuff.c_str();
  constexpr auto kNoRecord = static_cast<E_RecordState>(-1);
  int length = 0;
  std::string key;
  std::string realName;
  E_RecordState state = kNoRecord;
  auto buffer = cache.Find(m_szFileName.c_str(), length, key, state, &realName);
  goOn = true;
  if (state == kNoRecord) {
    return 0;
  }
  goOn = false;
  if (state != RECORD_IN_USE) {
    tracef(kServe | SDI_LEVEL_DETAILED,
           "CReqContext::FindAndServe(%d)[%s], Record State[%d], Not Ready to Serve", 1, tag,
           static_cast<int>(state));
    sendNAK(kServerBusy);
    return 0;
  }
  if (!key.empty() && routingServices().HasWaitingEvent(key)) {
    tracef(kServe | SDI_LEVEL_DETAILED,
           "CReqContext::FindAndServe(%d)[%s],[%s] has waiting change notification", 1, tag,
           key.c_str());
    sendNAK(kServerBusy);
    return 0;
  }
  if (buffer) {
    if (m_signFile) {
      // Files of the configuration-file records are never signed on the fly.
      tracef(kServe | SDI_LEVEL_DETAILED,
             "CReqContext::FindAndServe(%d)[%s],Not signing[%s], on fly", 1, tag,
             m_szFileName.c_str());
      sendNAK(kFileNotFound);
      return 0;
    }
    tracef(kServe | SDI_LEVEL_DETAILED,
           "CReqContext::FindAndServe(%d)[%s],[(%s),(%d),(%p)] found in config cache", 1, tag,
           m_szFileName.c_str(), length, static_cast<const void*>(buffer.get()));
    m_cachePtr = std::move(buffer);
    m_dynBufLen = length;
    return serve() ? 1 : 0;
  }
  tracef(kServe | SDI_LEVEL_DETAILED,
         "CReqContext::FindAndServe(%d)[%s],ignoring case, [%s]requested, [%s]found", 1, tag,
         m_szFileName.c_str(), realName.c_str());
  m_szFileName = realName;
  if (m_szFileName.find("..") != std::string::npos) {
    sendNAK(kFileNotFound);
    return 0;
  }
  goOn = true;
  return 1;
}

int CReqContext::openAndServe() {
  char path[kGetNameBufferSize] = {};
  GetName(path, m_szFileName.c_str());
  m_szFilePath = path;
  const int code = validateAccess(m_szFilePath);
  if (code != 0) {
    sendNAK(code);
    return 0;
  }
  tracef(kServe | SDI_LEVEL_DETAILED,
         "CReqContext::FindAndServe[%s], File[%s], Code(%d), m_fd(%d), m_dynBufLen(%ld)",
         m_CorrelationTagBuff.c_str(), path, code, m_fd, m_dynBufLen);
  return serve() ? 1 : 0;
}

bool CReqContext::serve() {
  SDIScope scope("CReqContext::serve", kServe);
  SendContent content;
  content.content = m_cachePtr ? m_cachePtr : m_dynBufPtr;
  content.length = content.content ? m_dynBufLen : 0;
  if (!content.content) {
    content.fd = m_fd;
    m_fd = -1;  // the send preparation takes the file over
  }
  content.fileName = m_szFileName;
  content.skipEnvelope = m_skipEnvelope;
  content.signFile = m_signFile;
  content.encryptFile = m_encryptFile;
  content.tag = m_CorrelationTagBuff;
  m_source = prepareSendContent(content, &m_offset);
  if (!m_source) {
    sendNAK(kFileNotFound);
    return false;
  }
  m_Tx.fillCurrent(*m_source);
  TFTPEngine* engine = m_engine.get();
  if (engine == nullptr || !engine->startAsyncIO()) {
    tracef(kServe | SDI_LEVEL_ERROR, "Failed to start AsyncIO");
    PerfMonCache::add(PERF_REQUESTS_ABORTED, 1, true);
    return false;
  }
  m_transferOwned = true;
  if (!engine->asyncWrite(false)) {
    tracef(kServe | SDI_LEVEL_ERROR, "Failed to send file[%s], error(%d)", m_szFileName.c_str(),
           errno);
    PerfMonCache::add(PERF_REQUESTS_ABORTED, 1, true);
    return false;
  }
  return true;
}

}  // namespace tftp
