// The answers of the dynamic-file builders: a FileResponseInfo for one request with the status,
// the name answered for and the request flags that the case copies (all others false), and the
// copy of built content into the answer. Used by ServeDynamicFile and DeviceConfigOnDemand on a
// builder's thread; stateless.
#pragma once

#include <string>

#include "servicecore/FileSignals.h"

// Request flags an answer carries over.
enum CopiedFlag : unsigned {
  kCopyNone = 0,
  kCopyProxyReq = 1,
  kCopyForceProxySearch = 2,
  kCopyAuthReq = 4,
  kCopyTokenPresent = 8,
};

FileResponseInfo dynamicAnswer(const FileRequestInfo& request, const std::string& name,
                               FileStatus status, unsigned copied);

// FILE_FOUND with a copy of `length` bytes owned by the answer (cnfData).
FileResponseInfo builtAnswer(const FileRequestInfo& request, const std::string& name,
                             const unsigned char* content, long length, unsigned copied);
