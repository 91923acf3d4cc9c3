// The two file signals' records and trace texts; their type objects are registered with the
// rest of the catalog, in catalog order, by RARAClusterSigs.cpp.
#include "servicecore/FileSignals.h"

#include <cstdio>
#include <utility>

#include "runtime/SdlDumpDataBuffer.h"

namespace {

// The range offsets are 64-bit positions, always shown in decimal.
void addOffset(SdlDumpDataBuffer& line, long long offset) {
  // The longest long long in decimal, "-9223372036854775808", takes 20 characters plus the
  // terminator, so 24 bytes are never truncated.
  char text[24];
  std::snprintf(text, sizeof text, "%lld", offset);
  line.addData(text);
}

}  // namespace

// fileData is moved into the record, so the response shares the owner's content without copying
// its bytes. clientIP, forceProxySearch, tokenPresent, isAuthReq, offClusterIp, openedFile and
// staticFileRange keep their defaults.
FileResponseInfo::FileResponseInfo(const std::string& requestedFileName,
                                   std::uint32_t fileRequestId, bool isFstatic,
                                   std::int64_t fileLength, SharedContent fileData,
                                   FileStatus fStatus, bool isFromProxy, const SdlProcessId& pid,
                                   bool isSkipEnv, bool proxyReq, bool dbDown)
    : fileName(requestedFileName),
      requestId(fileRequestId),
      isStatic(isFstatic),
      fileContentLength(fileLength),
      fileBuffer(std::move(fileData)),
      fileStatus(fStatus),
      isFileFromProxy(isFromProxy),
      senderPID(pid),
      isSkipEnvelope(isSkipEnv),
      isProxyReq(proxyReq),
      isDBDown(dbDown) {}

// This constructor delegates first, so every other field is set exactly as in the constructor
// without a range, and then it assigns the range.
FileResponseInfo::FileResponseInfo(const std::string& requestedFileName,
                                   std::uint32_t fileRequestId, bool isFstatic,
                                   std::int64_t fileLength, SharedContent fileData,
                                   FileStatus fStatus, bool isFromProxy, const SdlProcessId& pid,
                                   const FileRange& fRange, bool isSkipEnv, bool proxyReq,
                                   bool dbDown)
    : FileResponseInfo(requestedFileName, fileRequestId, isFstatic, fileLength, std::move(fileData),
                       fStatus, isFromProxy, pid, isSkipEnv, proxyReq, dbDown) {
  staticFileRange = fRange;
}

// The fields are written in a fixed order inside brackets, with the status as its integer value.
// For example: "TransactionId:[7] FileStatus:[1] FileName:[a.cnf.xml] Client IP Address:[...]
// Length:[...]", and so on up to RangeBytes.
void FileResponseInfo::dumpData(SdlDumpDataBuffer& line) const {
  line.addData("TransactionId:[");
  line.addData(requestId);
  line.addData("] FileStatus:[");
  line.addData(static_cast<int>(fileStatus));
  line.addData("] FileName:[");
  line.addData(fileName);
  line.addData("] Client IP Address:[");
  line.addData(clientIP);
  line.addData("] Length:[");
  line.addData(fileContentLength);
  line.addData("] ProxyFile:[");
  line.addData(isFileFromProxy);
  line.addData("] ForceProxySearch:[");
  line.addData(forceProxySearch);
  line.addData("] RangeHeaderPresent:[");
  line.addData(staticFileRange.mRangeHeaderPresent);
  line.addData("] StartRange:[");
  // The offsets go through addOffset, so each is written as a 64-bit decimal text rather than
  // through an addData overload.
  addOffset(line, staticFileRange.mStartRange);
  line.addData("] EndRange:[");
  addOffset(line, staticFileRange.mEndRange);
  line.addData("] RangeBytes:[");
  line.addData(static_cast<std::uint32_t>(staticFileRange.mRangeBytes));
  line.addData("]");
}

// A request's trace shows only its transaction id, file name, client address and force-proxy flag.
// It has no status, length or range.
void FileRequest::dumpData(SdlDumpDataBuffer& line) {
  line.addData("TransactionId:[");
  line.addData(fileRequestInfo.requestId);
  line.addData("] FileName:[");
  line.addData(fileRequestInfo.fileName);
  line.addData("] Client IP Address:[");
  line.addData(fileRequestInfo.clientIP);
  line.addData("] ForceProxySearch:[");
  line.addData(fileRequestInfo.forceProxySearch);
  line.addData("]");
}
