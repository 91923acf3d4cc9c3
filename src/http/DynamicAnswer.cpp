// Answer records of the dynamic-file builders.
#include "http/DynamicAnswer.h"

// Each request flag is copied only when its bit is set in `copied` and the request had it; any
// other flag stays false. For example, `copied` = kCopyAuthReq | kCopyTokenPresent (12) carries
// those two flags, while isProxyReq and forceProxySearch stay false.
FileResponseInfo dynamicAnswer(const FileRequestInfo& request, const std::string& name,
                               FileStatus status, unsigned copied) {
  FileResponseInfo info;
  info.fileName = name;
  info.requestId = request.requestId;
  info.senderPID = request.senderPID;
  info.fileStatus = status;
  info.isProxyReq = (copied & kCopyProxyReq) != 0 && request.isProxyReq;
  info.forceProxySearch = (copied & kCopyForceProxySearch) != 0 && request.forceProxySearch;
  info.isAuthReq = (copied & kCopyAuthReq) != 0 && request.isAuthReq;
  info.tokenPresent = (copied & kCopyTokenPresent) != 0 && request.tokenPresent;
  return info;
}

// Builds a FILE_FOUND answer whose fileContentLength is always `length`. The bytes are copied into
// cnfData only for a positive length.
FileResponseInfo builtAnswer(const FileRequestInfo& request, const std::string& name,
                             const unsigned char* content, long length, unsigned copied) {
  FileResponseInfo info = dynamicAnswer(request, name, FILE_FOUND, copied);
  info.fileContentLength = length;
  // With a zero or negative length, cnfData stays empty, and `content` is never read, so it may be
  // null.
  if (length > 0) {
    info.cnfData.modifyDataBlock(static_cast<int>(length), reinterpret_cast<const char*>(content));
  }
  return info;
}
