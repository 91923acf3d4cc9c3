// The cluster manager: one per-cluster process for every peer cluster. It routes each search to
// the peer clusters one after the other until one has the file, folds their answers into one
// result, routes each serve to the cluster that had the file, follows the peer list as it
// changes, and keeps track of the peer with the highest software version (ring lists come only
// from it). Runs on the router thread; what other threads read is published through
// clusterMgrState() and the locked version statics below.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>

#include "runtime/SdlProcess.h"
#include "runtime/SdlProcessId.h"
#include "runtime/SdlState.h"
#include "runtime/SdlStateMachine.h"
#include "servicecore/ClusterServices.h"
#include "servicecore/RARAClusterSigs.h"

// How the manager creates its children: the per-cluster processes and the writer manager. A
// function left empty is the real one; tests put scripted processes in their place.
struct ClusterMgrChildren {
  std::function<SdlProcessId(const SdlProcessId& parent, const ClusterGWApiTftpPeer& peer,
                             int searchReqMax, int connectCntMax, int connectAttemptMax)>
      createCluster;
  std::function<SdlProcessId(const SdlProcessId& parent, SearchRspCallback searchRspCb)>
      createWriterMgr;
};

class ClusterMgr : public SdlProcess {
 public:
  using Pid2ClusterIdMap = std::map<SdlProcessId, std::string>;
  using ClusterId2PidMap = std::map<std::string, SdlProcessId>;

  static SdlProcessId create(const SdlProcessId& parent,
                             const std::list<ClusterGWApiTftpPeer>& tftpPeers,
                             SearchRspCallback searchRspCb, int connectCntMax,
                             int connectAttemptMax);
  // Start-up (before the first manager is created) or tests.
  static void installChildren(ClusterMgrChildren children);

  void fireSignal(SdlSignal& signal) override { FSM.fire(*this, mCurrentState, signal); }

  void StartTransition(SdlSignal& signal);
  void wait_SearchReq(SdlSignal& signal);
  void wait_ServeReq(SdlSignal& signal);
  void wait_SearchRsp(SdlSignal& signal);
  void wait_ServeRsp(SdlSignal& signal);
  void wait_VersionRsp(SdlSignal& signal);
  void wait_AddTftpPeer(SdlSignal& signal);
  void wait_RemTftpPeer(SdlSignal& signal);
  void wait_ClusterMgrStopReq(SdlSignal& signal);
  void wait_ClusterStopRsp(SdlSignal& signal);
  void wait_WriterMgrStopRsp(SdlSignal& signal);

  // The result an answer's mIcResult stands for.
  [[nodiscard]] static SearchResult determineResult(IntraClusterResult icResult);
  // The two numbers of a version text read as "%d %*[-] %d" after its dots are removed, a
  // missing number counting 0. false when a number does not fit a signed 32-bit integer: such
  // a text (a peer's claim) takes no part in the version selection.
  [[nodiscard]] static bool readVersion(const std::string& text, int& major, int& minor);
  // The highest version seen (dots removed once a peer's is taken) and the cluster that runs it
  // (empty while this node's own is the highest). Any thread.
  [[nodiscard]] static std::string hVer();
  [[nodiscard]] static std::string gethVerClusterId();

  static SdlProcessType myType;
  static SdlStateMachine<ClusterMgr> FSM;
  static SdlState wait;
  static bool mInitialized;  // the table is filled; the manager's own start is published

 private:
  ClusterMgr(const SdlProcessId& parent, const std::list<ClusterGWApiTftpPeer>& tftpPeers,
             SearchRspCallback searchRspCb, int connectCntMax, int connectAttemptMax);
  void initSdlStateMachine();

  bool getCluster(const std::string& clusterId, SdlProcessId& pid) const;
  void addCluster(const SdlProcessId& pid, const std::string& clusterId);
  void remCluster(const SdlProcessId& pid, const std::string& clusterId);
  void createCluster(const ClusterGWApiTftpPeer& tftpPeer);
  // Asks the first live cluster of the answer's mSearchClusterIds, dropping the ids that are
  // gone on the way; false when none is left.
  bool sendSearchToNextLive(CSearchMsg& record);
  // Passes an answer up to the gateway.
  void passUp(SdlSignal& answer);
  // Answers a request that no live cluster can take: its result rises to at least `floor`.
  template <class Rsp>
  void answerUnrouted(const CSearchMsg& request, SearchResult floor);
  void finishStopWhenDone();
  static void sethVer(const std::string& version, const std::string& clusterId);

  // Router thread only.
  std::list<ClusterGWApiTftpPeer> mTftpPeers;
  const SearchRspCallback mSearchRspCb;
  const int mSearchReqMax;
  const int mConnectCntMax;
  const int mConnectAttemptMax;
  std::list<std::string> mClusterIds;  // live clusters in creation order: the search order
  bool mStopping = false;
  Pid2ClusterIdMap pid2ClusterIdMap;
  ClusterId2PidMap clusterId2PidMap;
  SdlProcessId mWriterMgr;

  static std::mutex sVersionLock;
  static std::string sHVer;           // guarded by sVersionLock
  static std::string sHVerClusterId;  // guarded by sVersionLock
};
