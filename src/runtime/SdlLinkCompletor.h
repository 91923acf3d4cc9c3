// The admission check the link layer asks before it accepts a peer node's link. The base
// accepts every peer; SdlLinkCompletorImpl, this service's own, accepts peers whose application
// protocol version begins with "a". Called on the link-control thread.
#pragma once

class SdlLinkCompletor {
 public:
  virtual ~SdlLinkCompletor() = default;
  virtual bool allowLinkConnection(unsigned sdlNodeId, unsigned sdlAppId, const char* appVersion,
                                   const char* appProtocolVersion);
};

class SdlLinkCompletorImpl : public SdlLinkCompletor {
 public:
  // SdlLinkCompletor
  bool allowLinkConnection(unsigned sdlNodeId, unsigned sdlAppId, const char* appVersion,
                           const char* appProtocolVersion) override;
};
