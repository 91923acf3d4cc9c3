// The protocol interface's default answers to requests a protocol does not serve.
#include "net/SdlSocketProtocol.h"

#include <cstdio>
#include <cstring>

#include "runtime/SdlService.h"
#include "runtime/SdlSystemLog.h"

namespace {

// The name is formatted into a 1024-byte line, and snprintf cuts off anything longer. The line
// goes out as an error trace, and nothing happens when there is no system log.
void notSupported(const char* format, const char* name) {
  char line[1024];
  std::snprintf(line, sizeof line, format, name);
  if (SdlService::sdlSystemLog != nullptr) {
    SdlService::sdlSystemLog->sdlErrorTrace(line, nullptr, nullptr);
  }
}

}  // namespace

SdlSocketProtocolFactory::SdlSocketProtocolFactory(const char* name) {
  // At most 254 characters are copied. The array starts zeroed, so its last byte stays the
  // terminator, and a null name gives an empty name.
  std::strncpy(mSocketProtocolName, name != nullptr ? name : "", sizeof mSocketProtocolName - 1);
}

// This default only reports the request. A protocol that does not override it leaves the request
// unanswered.
void SdlSocketProtocol::handleReadReq(SdlReadReq&) {
  notSupported("ReadReq not supported by this SocketProtocol(%s)", getSocketProtocolName());
}

void SdlSocketProtocol::handleSendfileReq(SdlSendfileReq&) {
  notSupported("SdlSendfileReq not supported by this SocketProtocol(%s)", getSocketProtocolName());
}
