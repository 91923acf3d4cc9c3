// The state machine of one link's connection: connect (or wait for the peer), connection
// attempt and version exchange, polling, in service, closing and reconnecting; and the
// marshalling of the signals that travel over it. Only the configured peer is accepted: its
// address on accepted connections, its ids in every message, and only the signal types
// registered for the link. Called by the link control's thread, and by sending threads
// through SdlLinkControl::send, always under the link control's lock.
#pragma once

#include <set>
#include <string>

#include "net/SdlLinkMessages.h"
#include "net/SdlNetworkServiceSigs.h"
#include "net/SdlResolverSigs.h"
#include "runtime/SdlProcessId.h"

class SdlLink;
class SdlProcessBase;

class SdlLinkHandler {
 public:
  enum LinkState {
    NotStarted = 0,
    Connecting = 1,
    Connected = 2,
    InService = 3,
    Closing = 4,
    CloseComplete = 5
  };

  SdlLinkHandler(SdlLink* link, SdlNodeId remoteNodeId, SdlAppId remoteAppId,
                 const char* remoteHostName, int remotePortNumber, bool serverFlag,
                 SdlProcessBase* parent);

  void start();
  void process(SdlGetHostByNameRsp& rsp);
  void process(SdlGetHostByNameErr& err);
  void processGetHostByNameTimer();
  bool process(SdlConnectRsp& rsp);
  void process(SdlConnectErrRsp& rsp);
  void processReconnectTimer();
  bool acceptConnectionAttempt(SdlConnectionInd& ind);
  void process(SdlDataInd& ind);
  void processPollTick();
  // Marshals and sends `signal` when in service (the handler then owns it); false otherwise.
  bool enqueue(SdlSignal* signal);
  void process(SdlCloseInd& ind);
  void deleteLink();
  void closeConnection(const char* reason, bool adminClose);

  LinkState getLinkState() const { return linkState; }
  bool isServer() const { return serverFlag; }
  void allowSignal(const std::string& name) { mAllowedSignals.insert(name); }

  // Marshalled signal image; 0 when it does not fit `bufferSize`.
  static int toByteStream(SdlSignal* signal, char* buffer, int bufferSize);
  // A new signal (the caller owns it), or null for a malformed image or an unknown type.
  static SdlSignal* fromByteStream(const char* buffer, int length);

 private:
  void connectToPeer();
  void startBackoffTimer();
  void resolveFailed();
  void waitForConnection();
  void enterConnected(const SdlProcessId& tcpPid);
  void enterConnecting();
  void sendBytes(const std::string& bytes);
  void sendPollRequest();
  void attemptToSetLinkInService();
  bool fromPeer(const char* data, size_t size) const;
  void receiveSignal(const char* body, int size);
  void receiveVersion(const char* data, size_t size);

  const std::string pollReqMsg;
  const std::string pollRspMsg;
  const std::string connectionAttemptMsg;
  const std::string versionInfoMsg;
  int pollReqSent = 0;
  int pollRspReceived = 0;
  bool initialLocalPollCompleted = false;
  bool initialRemotePollCompleted = false;
  int messagesSent = 0;
  long totalBytesSent = 0;
  bool activeSinceLastPoll = false;
  SdlProcessId mTCPPid;
  std::string peerIPAddress;
  unsigned peerPort = 0;
  unsigned localPort = 0;
  LinkState linkState = NotStarted;
  SdlLink* sdlLink;
  SdlNodeId remoteNodeId;
  SdlAppId remoteAppId;
  std::string remoteHostName;
  std::string remoteIPAddr;
  int remotePortNumber;
  bool serverFlag;
  SdlProcessBase* mParent;
  unsigned mGetHostByNameBackoffTimer = 1;
  std::set<std::string> mAllowedSignals;
};
