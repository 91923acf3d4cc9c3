// The gateway API over the cluster gateway process.
#include "cluster/ClusterGWApiImpl.h"

#include <pthread.h>

#include "cluster/ClusterGW.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "runtime/SdlRouter.h"
#include "runtime/SdlService.h"
#include "servicecore/RARAClusterSigs.h"

namespace {

// Implements the gateway API. Each request operation takes mApiMutex, checks
// started-and-not-stopped through running(), builds one signal with the helpers below, and hands
// it to ClusterGW::post or postToAudit, which enqueue it in the gateway's name. start may create
// the gateway only once per object, and stop sends a stop request addressed to the gateway itself.
// The throttle and listen requests bypass both the lock and the gateway and go through the
// optional connection-manager function.
constexpr auto kDetail = SDI_TFTP_SERVE | SDI_LEVEL_DETAILED;
constexpr auto kError = SDI_TFTP_SERVE | SDI_LEVEL_ERROR;

// Copies the request into the signal's CSearchMsg payload, so the caller's CSearchReq is not
// referenced after sending.
template <class S>
S searchSignal(const CSearchReq& request) {
  S signal;
  signal.mSearchMsg = CSearchMsg(request);
  return signal;
}

// Assigns only the ClusterGWApiTftpPeer part of mTftpPeerMsg; any further fields of the message
// keep their defaults.
template <class S>
S peerSignal(const ClusterGWApiTftpPeer& peer) {
  S signal;
  static_cast<ClusterGWApiTftpPeer&>(signal.mTftpPeerMsg) = peer;
  return signal;
}

}  // namespace

int ClusterGWApiImpl::start(const std::list<ClusterGWApiTftpPeer>& peers, int connectionCntMax,
                            int connectionAttemptMax, int param, SearchRspCallback searchRspCb,
                            const AuditParams& auditParams) {
  std::scoped_lock guard(mApiMutex);
  // Once stopped, the object cannot be started again, so start succeeds at most once in its
  // lifetime.
  if (mStarted || mStopped) {
    return -1;
  }
  mStarted = true;
  // The HTTP server, which stands for the connection manager, is started by the service itself.
  ClusterGW::create(SdlProcessId(), peers, connectionCntMax, connectionAttemptMax, param,
                    searchRspCb, auditParams);
  return 0;
}

// The caller must hold mApiMutex. running() is checked again here because addTftpPeer, remTftpPeer
// and changeAuditParams rely on this check alone.
int ClusterGWApiImpl::postWhileRunning(const SdlSignal& signal, bool toAudit) {
  if (!running()) {
    return -1;
  }
  const bool sent = toAudit ? ClusterGW::postToAudit(signal) : ClusterGW::post(signal);
  return sent ? 0 : -1;
}

int ClusterGWApiImpl::searchReq(const CSearchReq& request) {
  const SDIScope scope("ClusterGWApi::searchReq", SDI_TFTP_SERVE);
  std::scoped_lock guard(mApiMutex);
  if (!running()) {
    return -1;
  }
  const auto signal = searchSignal<SearchReq>(request);
  tracef(kDetail, "Sending the SearchReq signal with trans ID [%d] to ClusterGW.",
         static_cast<int>(request.mTransId));
  return postWhileRunning(signal, false);
}

int ClusterGWApiImpl::serveReq(const CSearchReq& request) {
  const SDIScope scope("ClusterGWApi::serveReq", SDI_TFTP_SERVE);
  std::scoped_lock guard(mApiMutex);
  if (!running()) {
    return -1;
  }
  const auto signal = searchSignal<ServeReq>(request);
  tracef(kDetail, "Sending the ServeReq signal with trans ID [%d] to ClusterGW.",
         static_cast<int>(request.mTransId));
  return postWhileRunning(signal, false);
}

int ClusterGWApiImpl::addTftpPeer(const ClusterGWApiTftpPeer& peer) {
  const SDIScope scope("ClusterGWApi::addTftpPeer", SDI_TFTP_SERVE);
  std::scoped_lock guard(mApiMutex);
  return postWhileRunning(peerSignal<AddTftpPeer>(peer), false);
}

int ClusterGWApiImpl::remTftpPeer(const ClusterGWApiTftpPeer& peer) {
  std::scoped_lock guard(mApiMutex);
  return postWhileRunning(peerSignal<RemTftpPeer>(peer), false);
}

// params is only read; the audit update goes to Audit rather than ClusterMgr.
int ClusterGWApiImpl::changeAuditParams(AuditParams& params) {
  std::scoped_lock guard(mApiMutex);
  UpdateAuditParams signal;
  signal.auditParams = params;
  return postWhileRunning(signal, true);
}

int ClusterGWApiImpl::stop() {
  const SDIScope scope("ClusterGWApi::stop", SDI_TFTP_SERVE);
  std::scoped_lock guard(mApiMutex);
  // Stopping before start, or a second time, is a no-op that returns 0.
  if (!mStarted || mStopped) {
    return 0;
  }
  // mStopped is set before the gateway is looked up, so even a failed stop ends every later
  // request with -1.
  mStopped = true;
  ClusterGW* gateway = ClusterGW::instance();
  if (gateway == nullptr || SdlService::sdlRouter == nullptr) {
    tracef(kError, "Error while sending stop signal to ClusterGW.");
    return -1;
  }
  // From a foreign thread: stamped as the gateway's own, addressed to the gateway.
  ClusterGWStopReq stopReq;
  // Unlike postTo, no signal tag is stamped; only sender, destination and priority are set before
  // the router takes the copy.
  SdlSignal* copy = stopReq.createCopy();
  copy->mSenderPid = gateway->processId();
  copy->mDestinationPid = gateway->processId();
  copy->mPriority = kNormalPriority;
  SdlService::sdlRouter->enqueueSignal(copy);
  return 0;
}

int ClusterGWApiImpl::sendThrottleStateReq() {
  ThrottleStateReq signal;
  // No lock is taken. The result is 0 when no function was given or it refused the signal, and 1
  // when it was handed over.
  if (!m_connectionManager || !m_connectionManager(signal)) {
    tracef(kError,
           "TID[%08lx] Error sending throttle state ThrottleStateReq signal to the "
           "ConnectionManager process",
           static_cast<unsigned long>(pthread_self()));
    return 0;
  }
  return 1;
}

int ClusterGWApiImpl::sendListenStateReq() {
  ListenStateReq signal;
  if (!m_connectionManager || !m_connectionManager(signal)) {
    tracef(kError,
           "TID[%08lx] Error sending Listen state signal ListenStateReq to the ConnectionManager "
           "process",
           static_cast<unsigned long>(pthread_self()));
    return 0;
  }
  return 1;
}
