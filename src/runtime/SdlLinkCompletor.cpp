/*
 * Decides whether a peer's link is admitted: the base agrees to every peer. The implementation
 * traces each request, admits only peers whose protocol version starts with "a", and traces each
 * refusal.
 */
#include "runtime/SdlLinkCompletor.h"

#include "runtime/SdlService.h"
#include "runtime/SdlSystemLog.h"

bool SdlLinkCompletor::allowLinkConnection(unsigned, unsigned, const char*, const char*) {
  return true;
}

bool SdlLinkCompletorImpl::allowLinkConnection(unsigned sdlNodeId, unsigned sdlAppId,
                                               const char* appVersion,
                                               const char* appProtocolVersion) {
  // Null versions become empty strings, so the traces can print them and an empty protocol is
  // refused.
  const char* version = appVersion != nullptr ? appVersion : "";
  const char* protocol = appProtocolVersion != nullptr ? appProtocolVersion : "";
  SdlSystemLog* log = SdlService::sdlSystemLog;
  if (log != nullptr) {
    // Tracing is skipped when no system log is set; the decision does not depend on it.
    log->appTracef(nullptr, 0xffff, 0x80000,
                   " SdlLinkCompletor::allowLinkConnection - RemoteNodeId: [%u], RemoteAppId: "
                   "[%u], RemoteAppVersion: %s, RemoteAppProtocolVersion: %s",
                   sdlNodeId, sdlAppId, version, protocol);
  }
  // Only the first character counts: "a", "a1" and "abc" pass, "b1" and "" are refused.
  if (protocol[0] == 'a') {
    return true;
  }
  if (log != nullptr) {
    log->appTracef(nullptr, 0xffff, 0x10000,
                   " [Sdl Link Connection Refused] - AppProtocol version mismatch. "
                   "RemoteAppProtocolVersion: %s, LocalAppProtocolVersion %s, RemoteNodeId: [%u], "
                   "RemoteAppId: [%u], RemoteAppVersion: %s",
                   protocol, "a", sdlNodeId, sdlAppId, version);
  }
  return false;
}
