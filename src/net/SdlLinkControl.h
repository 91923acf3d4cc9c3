// The threaded process "SdlLinkControl" that owns this node's links to other runtime nodes:
// listens for link connections, checks each connecting peer by its first message, routes the
// replies, timers and data of the links to them, polls them, sends the runtime's signals for
// other nodes, and answers the administration (add, remove, start, stop, registered signal
// types) and the status queries. Its own reader thread runs the handlers; the administration,
// queries and send may be called from any thread, all under linkControlMutex.
#pragma once

#include <ace/INET_Addr.h>

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "net/SdlLink.h"
#include "net/SdlNetworkServiceSigs.h"
#include "runtime/SdlLinkId.h"
#include "runtime/SdlState.h"
#include "runtime/SdlStateMachine.h"
#include "runtime/SdlThreadedProcess.h"

struct SdlLinkIdLess {
  bool operator()(const SdlLinkId& a, const SdlLinkId& b) const {
    return a.nodeId != b.nodeId ? a.nodeId < b.nodeId : a.appId < b.appId;
  }
};

class SdlLinkControl : public SdlThreadedProcess {
 public:
  enum AdminState { Enabled = 0, Disabled = 1, NotProvisioned = 2 };
  enum ServiceState { InService = 0, OutOfService = 1, ServiceStateUnknown = 2 };
  enum RetCodes {
    Ok = 0,
    LocalLinkId = -1,
    ZeroLinkId = -2,
    DuplicateLinkId = -3,
    DuplicateNodeAddress = -4,
    NotFound = -5,
    InvalidNodeAddress = -6,
    CouldNotStart = -7,
    SendFailed = -8,
    AlreadyActive = -9,
    LinkControlNotActive = -10
  };
  struct SdlLinkElement {
    unsigned nodeid = 0;
    unsigned appid = 0;
    int port = 0;
    std::string nodename;
    AdminState linkAdminState = NotProvisioned;
    ServiceState linkServiceState = ServiceStateUnknown;
  };

  SdlLinkControl(const SdlProcessId& parent, const ACE_INET_Addr& linkAddress);
  ~SdlLinkControl() override;
  static SdlLinkControl* create(const SdlProcessId& parent, SdlProcessId& id,
                                const ACE_INET_Addr& linkAddress);

  void fireSignal(SdlSignal& signal) override { FSM.fire(*this, mCurrentState, signal); }
  void enqueueSignal(SdlSignal* signal);
  bool startAcceptor();
  int send(SdlSignal* signal);
  void closeConnection(const SdlProcessId& tcpPid);

  // Administration.
  int add(SdlNodeId node, SdlAppId app, const char* address, int port);
  int remove(SdlNodeId node, SdlAppId app);
  int startLink(SdlNodeId node, SdlAppId app);
  int stopLink(SdlNodeId node, SdlAppId app);
  bool startAllLinks();
  void stopAllLinks();
  // Admits signals of type `signalName` arriving over the link (none are admitted otherwise).
  int allowSignal(SdlNodeId node, SdlAppId app, const char* signalName);

  // Queries.
  ServiceState getLinkServiceState(SdlNodeId node, SdlAppId app, unsigned instance);
  AdminState getLinkAdminState(SdlNodeId node, SdlAppId app);
  void getAllLinks(std::list<SdlLinkElement>& links);
  void getRemoteHostname(SdlNodeId node, SdlAppId app, char* buffer, int length);
  int registerLinkStatus(const SdlProcessId& pid, const SdlLinkId& id);
  int unregisterLinkStatus(const SdlProcessId& pid, const SdlLinkId& id);
  void processStopped(const SdlProcessId& pid);
  static int validateNodeId(const SdlLinkId& id);
  static const char* returnCodeToString(int code);
  static const char* adminStateToString(int state);
  static const char* serviceStateToString(int state);

  // Handlers.
  void StartTransition(SdlSignal& signal);
  void wait_SdlListenRsp(SdlSignal& signal);
  void wait_SdlListenErrRsp(SdlSignal& signal);
  void wait_SdlListenTimer(SdlSignal& signal);
  void wait_SdlConnectionInd(SdlSignal& signal);
  void wait_SdlDataInd(SdlSignal& signal);
  void wait_SdlLinkDoSTimer(SdlSignal& signal);
  void wait_SdlCloseInd(SdlSignal& signal);
  void wait_SdlConnectRsp(SdlSignal& signal);
  void wait_SdlConnectErrRsp(SdlSignal& signal);
  void wait_SdlReConnectTimer(SdlSignal& signal);
  void wait_SdlPollReqTimer(SdlSignal& signal);
  void wait_SdlCloseRsp(SdlSignal& signal);
  void wait_SdlGetHostByNameRsp(SdlSignal& signal);
  void wait_SdlGetHostByNameErr(SdlSignal& signal);
  void wait_SdlGetHostByNameTimer(SdlSignal& signal);

  static SdlProcessType myType;
  static SdlStateMachine<SdlLinkControl> FSM;
  static SdlState wait;
  static bool mInitialized;

  std::atomic<unsigned long> totalNumSignalsSent{0};
  std::atomic<unsigned long> totalNumSignalsReceived{0};

 private:
  void initSdlStateMachine();
  void sendListenRequest();
  bool readConnectionAttempt(SdlConnectionInd& ind, SdlDataInd& data);
  SdlLink* findLink(const SdlLinkId& id);
  SdlLink* findByCorrelation(std::uint32_t correlation);
  bool watches(const SdlLinkId& selector, const SdlLinkId& id) const;

  ACE_INET_Addr serverAddress;
  std::atomic<bool> activeFlag{false};
  SdlProcessId mListenPID;
  SdlStringBuffer mIpAddress;
  SdlRecursiveMutex linkControlMutex;
  // All guarded by linkControlMutex.
  std::map<unsigned, SdlConnectionInd> mWaitingConnectionMap;
  std::map<SdlProcessId, SdlLink*> mTCPPid2SdlLinkMap;
  std::map<SdlLinkId, std::unique_ptr<SdlLink>, SdlLinkIdLess> sdlLinks;
  std::map<SdlProcessId, std::map<SdlLinkId, int, SdlLinkIdLess>> monitoringReq;
};
