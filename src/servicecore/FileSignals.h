// The two signals that carry one HTTP file request through the serving processes: FileRequest
// (HTTP connection -> file-serving router -> static-file process or dynamic-file builder) and
// FileResponse (back the same way), with their records. Part of the service signal catalog
// (RARAClusterSigs.h); needs the byte-range record of the network services. A signal belongs
// to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/FileRange.h"
#include "net/OpenedFile.h"
#include "runtime/SdlDataBuffer.h"
#include "runtime/SdlProcessId.h"
#include "servicecore/RARAClusterSigs.h"
#include "servicecore/ServiceSignalPayloads.h"

class FileRequestInfo {
 public:
  std::string fileName;
  std::string clientIP;
  // The HTTP connection process numbers its requests and never uses 0.
  std::uint32_t requestId = 0;
  SdlProcessId senderPID;
  RequestType requestType = TFTP;
  HTTP_X_SSL_INFO SSLInfo;
  bool isProxyReq = false;
  bool forceProxySearch = false;
  bool tokenPresent = false;
  bool isAuthReq = false;
  FileRange staticFileRange;
};

// The content of a response is either built for it (cnfData, owned and copied with the
// record) or shared with its owner, a cache (fileBuffer): docs/design.md §7, the content stays
// valid for as long as any copy of the response still holds it, whatever the cache does.
class FileResponseInfo {
 public:
  using SharedContent = std::shared_ptr<const unsigned char>;

  FileResponseInfo() = default;
  FileResponseInfo(const std::string& requestedFileName, std::uint32_t fileRequestId,
                   bool isFstatic, std::int64_t fileLength, SharedContent fileData,
                   FileStatus fStatus, bool isFromProxy, const SdlProcessId& pid, bool isSkipEnv,
                   bool proxyReq, bool dbDown);
  FileResponseInfo(const std::string& requestedFileName, std::uint32_t fileRequestId,
                   bool isFstatic, std::int64_t fileLength, SharedContent fileData,
                   FileStatus fStatus, bool isFromProxy, const SdlProcessId& pid,
                   const FileRange& fRange, bool isSkipEnv, bool proxyReq, bool dbDown);

  // "TransactionId:[7] FileStatus:[1] FileName:[a.cnf.xml] ..." (see the .cpp).
  void dumpData(SdlDumpDataBuffer& line) const;

  std::string fileName;
  std::string clientIP;
  std::uint32_t requestId = 0;
  bool isStatic = false;
  // Files on disk of 2 GiB and more are served: 64 bits, as the sendfile range.
  std::int64_t fileContentLength = 0;
  SharedContent fileBuffer;
  FileStatus fileStatus = FILE_NOT_FOUND;
  bool isFileFromProxy = false;
  SdlProcessId senderPID;
  SdlDataBuffer cnfData;
  bool isSkipEnvelope = false;
  bool isProxyReq = false;
  bool isDBDown = false;
  bool forceProxySearch = false;
  bool tokenPresent = false;
  bool isAuthReq = false;
  // The answer is a device's reduced file, served because SIP OAuth asks for a bearer token;
  // set by the build of this request (never shared between requests).
  bool isMiniConfigServed = false;
  std::string offClusterIp;
  FileRange staticFileRange;
  // The file on disk the answer names, opened by the process that found it; fileContentLength
  // is this file's length, and the connection sends from it without opening fileName again.
  // Null when the connection is to open fileName itself. Not on the wire.
  SharedOpenedFile openedFile;
};

class FileRequest : public ServiceSignal<FileRequest> {
 public:
  void dumpData(SdlDumpDataBuffer& line) override;
  using SdlSignal::dumpData;

  FileRequestInfo fileRequestInfo;

  static SdlSignalTypeOf<FileRequest> myType;
};

class FileResponse : public ServiceSignal<FileResponse> {
 public:
  FileResponse() = default;
  explicit FileResponse(const FileResponseInfo& info) { fileResponseInfo = info; }
  void dumpData(SdlDumpDataBuffer& line) override { fileResponseInfo.dumpData(line); }
  using SdlSignal::dumpData;

  FileResponseInfo fileResponseInfo;

  static SdlSignalTypeOf<FileResponse> myType;
};

using FileRequestType = SdlSignalTypeOf<FileRequest>;
using FileResponseType = SdlSignalTypeOf<FileResponse>;
