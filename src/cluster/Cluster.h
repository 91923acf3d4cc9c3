// The per-cluster process: stands for one peer cluster. It owns a pool of client connections
// (ClusterClient, connCntMax per peer address), hands each search or serve to an idle client
// that is connected, queues requests (up to kPendingMax of each kind) while none is, fails over
// to another address when a client reports a connection failure, a busy server or a read
// time-out, tracks which clients are up, reconnecting or down, raises "OFFClusternodedown" when
// an address goes down, and relays every final answer and version report to the manager. Router
// thread only; no lock of its own.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/SdlProcess.h"
#include "runtime/SdlProcessId.h"
#include "runtime/SdlState.h"
#include "runtime/SdlStateMachine.h"
#include "servicecore/RARAClusterSigs.h"

// What the per-cluster process needs from outside: its client connections (empty: the real
// ClusterClient) and the alarm (empty: a trace line only; the daemon raises the alarm). Tests
// put fakes in their place.
struct ClusterHooks {
  std::function<SdlProcessId(const SdlProcessId& parent, const std::string& address,
                             int connectAttemptMax)>
      createClient;
  // Raises "OFFClusternodedown" with "IpAddress" = address.
  std::function<void(const std::string& address)> raiseNodeDown;
};

class Cluster : public SdlProcess {
 public:
  using FreeClusterClients = std::map<SdlProcessId, int>;
  using SearchedPeers = std::map<std::string, std::string>;
  using Pid2IPAddrMap = std::map<SdlProcessId, std::string>;
  using Pid2SearchReqMap = std::map<SdlProcessId, SearchReq>;
  using Pid2ServeReqMap = std::map<SdlProcessId, ServeReq>;

  // Requests of one kind that may wait for an idle client; the next one is answered ic_Busy
  // at once, so a slow peer cannot make the queue grow without limit. The service serves at
  // most this many requests at a time (MaximumServingThreadCount's default).
  static constexpr std::size_t kPendingMax = 500;

  static SdlProcessId create(const SdlProcessId& parent, const ClusterGWApiTftpPeer& tftpPeer,
                             int searchReqMax, int connectCntMax, int connectAttemptMax);
  static void installHooks(ClusterHooks hooks);

  void fireSignal(SdlSignal& signal) override { FSM.fire(*this, mCurrentState, signal); }

  void StartTransition(SdlSignal& signal);
  void wait_SearchReq(SdlSignal& signal);
  void wait_ServeReq(SdlSignal& signal);
  void wait_SearchRsp(SdlSignal& signal);
  void wait_ServeRsp(SdlSignal& signal);
  void wait_RemotePeerUp(SdlSignal& signal);
  void wait_RemotePeerLost(SdlSignal& signal);
  void wait_RemotePeerUnreachable(SdlSignal& signal);
  void wait_VersionRsp(SdlSignal& signal);
  void wait_AddTftpPeer(SdlSignal& signal);
  void wait_RemTftpPeer(SdlSignal& signal);
  void wait_ClusterStopReq(SdlSignal& signal);
  void wait_ClusterClientStopRsp(SdlSignal& signal);

  static SdlProcessType myType;
  static SdlStateMachine<Cluster> FSM;
  static SdlState wait;
  static bool mInitialized;

 private:
  Cluster(const SdlProcessId& parent, const ClusterGWApiTftpPeer& tftpPeer, int searchReqMax,
          int connectCntMax, int connectAttemptMax);
  void initSdlStateMachine();

  void createClients(const std::string& address, bool raise);
  // Admission of a search (serve false) or serve.
  template <class Req, class Rsp>
  void admit(Req& request, std::deque<Req>& pending);
  template <class Req>
  void dispatch(const Req& request, const SdlProcessId& client, std::map<SdlProcessId, Req>& busy);
  template <class Req, class Rsp>
  void receive(Rsp& answer, std::map<SdlProcessId, Req>& busy, bool serve);
  void drainQueues();
  // Puts a client that answered back into the free set, unless it takes no request now.
  void release(const SdlProcessId& client);
  // The request answered ic_Error, its result and cluster id as they are.
  template <class Rsp>
  void answerError(const CSearchMsg& request);
  SdlProcessId takeLowestFree();
  SdlProcessId getNextServerClient(const SdlProcessId& current, bool down);
  void AddtoRemotePeerDown(const SdlProcessId& client, bool raise);
  void RemoveFromRemotePeerDown(const SdlProcessId& client);
  void clearAlarmFor(const std::string& address);
  void stopClient(const SdlProcessId& client);
  void updateConnectErr();
  static bool isUntrustedTrustList(const std::string& name);

  // Router thread only.
  ClusterGWApiTftpPeer mTftpPeer;
  const int mSearchReqMax;  // kept, not used
  const int mServeReqMax = 0;
  const int mConnectCntMax;
  const int mConnectAttemptMax;
  bool mRemoteCluster_ConnectErr = true;
  bool mStopping = false;
  std::deque<SearchReq> pendingSearchReq;
  std::deque<ServeReq> pendingServeReq;
  FreeClusterClients freeClusterClients;
  FreeClusterClients RemotePeerDown;
  std::vector<std::string> AlarmRemotePeer;
  SearchedPeers searchedPeers;
  Pid2IPAddrMap pid2ipaddrMap;
  Pid2SearchReqMap pid2SearchReqMap;
  Pid2ServeReqMap pid2ServeReqMap;
  // Clients sent ClusterClientStopReq: never free again, forgotten on their stop answer.
  std::set<SdlProcessId> mStoppingClients;
  // Clients whose connection went and that are making a new one: neither free (a request
  // handed to one would wait for the connection) nor down (requests wait for them in the
  // queue rather than failing), until they report up or unreachable.
  std::set<SdlProcessId> mReconnecting;
};
