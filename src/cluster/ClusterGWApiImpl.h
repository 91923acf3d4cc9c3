// The gateway API: the service's one way into the off-cluster search. Each operation builds one
// signal and hands it to the runtime in the cluster gateway's name; answers come back later
// through the response callback given to start, on the gateway's or a writer's thread. Called
// from the engine, TFTP worker, HTTP and configuration threads; mApiMutex serialises them and
// is never held while an answer is delivered.
#pragma once

#include <functional>
#include <list>
#include <mutex>

#include "servicecore/ClusterServices.h"

class SdlSignal;

class ClusterGWApiImpl : public ClusterGWApi {
 public:
  // Hands the throttle and listen requests to the process that plays the connection manager
  // (the HTTP server); false when it does not run. None given: there is no such process.
  using ConnectionManagerPost = std::function<bool(SdlSignal& signal)>;

  ClusterGWApiImpl() = default;
  explicit ClusterGWApiImpl(ConnectionManagerPost connectionManager)
      : m_connectionManager(std::move(connectionManager)) {}

  // ClusterGWApi
  int start(const std::list<ClusterGWApiTftpPeer>& peers, int connectionCntMax,
            int connectionAttemptMax, int param, SearchRspCallback searchRspCb,
            const AuditParams& auditParams) override;
  int sendThrottleStateReq() override;
  int sendListenStateReq() override;
  int searchReq(const CSearchReq& request) override;
  int serveReq(const CSearchReq& request) override;
  int changeAuditParams(AuditParams& params) override;
  int addTftpPeer(const ClusterGWApiTftpPeer& peer) override;
  int remTftpPeer(const ClusterGWApiTftpPeer& peer) override;
  // 0 when the stop was sent or there was nothing to stop; -1 when no gateway exists.
  int stop();

 private:
  // Under the lock: -1 unless running and the gateway takes the signal.
  int postWhileRunning(const SdlSignal& signal, bool toAudit);
  bool running() const { return mStarted && !mStopped; }

  const ConnectionManagerPost m_connectionManager;
  std::mutex mApiMutex;
  bool mStarted = false;  // guarded by mApiMutex
  bool mStopped = false;  // guarded by mApiMutex
};
