// The cluster client process.
#include "cluster/ClusterClient.h"

#include <algorithm>
#include <atomic>

#include "cluster/StartProcess.h"
#include "net/SdlDefaultSocketProtocol.h"
#include "net/SdlNetworkService.h"
#include "net/SdlNetworkServiceSigs.h"
#include "platform/PlatformPath.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "runtime/SdlProcessControl.h"
#include "runtime/SdlStartSig.h"
#include "servicecore/RequestedNameValidator.h"

namespace {

constexpr auto kDetail = SDI_TFTP_SERVE | SDI_LEVEL_DETAILED;
constexpr auto kError = SDI_TFTP_SERVE | SDI_LEVEL_ERROR;
constexpr auto kAllDetail = SDI_TFTP_ALL | SDI_LEVEL_DETAILED;
constexpr const char* kFetchFolder = "/usr/local/vx/tftp/tftpcache";
constexpr const char* kVersionName = "Version.txt";
constexpr const char* kHeartBeatName = "HEART_BEAT";
constexpr int kFamilyIpv4 = 2;
constexpr int kProtocolTcp = 6;

// The factory that connections of the clients are made with; registered by every client (a name
// already registered is left alone).
SdlDefaultSocketProtocolFactory& defaultProtocolFactory() {
  static SdlDefaultSocketProtocolFactory factory("DefaultSocketProtocol");
  return factory;
}

// The number of a new fetch: unique in the process, so the writers never mistake one fetch's
// pieces for another's.
std::uint64_t nextFetchId() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

// The name's last path component.
std::string lastComponent(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

SdlProcessType ClusterClient::myType =
    SdlProcessControl::createProcessType("ClusterClient", sizeof(ClusterClient));
SdlStateMachine<ClusterClient> ClusterClient::FSM{myType.name(), myType.number(), 113};
bool ClusterClient::mInitialized = false;
SdlState ClusterClient::wait{"wait"};
SdlState ClusterClient::connecting{"connecting"};
SdlState ClusterClient::searching{"searching"};
SdlState ClusterClient::closing{"closing"};

SdlProcessId ClusterClient::create(const SdlProcessId& parent, const std::string& dstIpAddrStr,
                                   int connectAttemptMax, const ClusterClientOptions& options) {
  return startClusterProcess<ClusterClient>(
      [&] { return new ClusterClient(parent, dstIpAddrStr, connectAttemptMax, options); });
}

ClusterClient::ClusterClient(const SdlProcessId& parent, const std::string& dstIpAddrStr,
                             int connectAttemptMax, const ClusterClientOptions& options)
    : SdlProcess(myType, parent),
      mDstIpAddrStr(dstIpAddrStr),
      mConnectAttemptMax(connectAttemptMax),
      mOptions(options) {
  if (!mInitialized) {
    initSdlStateMachine();
    mInitialized = true;
  }
  SdlNetworkService::addProtocolFactory(&defaultProtocolFactory());
}

ClusterClient::~ClusterClient() = default;

void ClusterClient::initSdlStateMachine() {
  using Handler = void (ClusterClient::*)(SdlSignal&);
  struct Row {
    const SdlState* state;
    SdlSignalId signal;
    Handler handler;
  };
  // Stale timers (one that expired while its stop was on the way) are dropped in the states
  // that do not expect them, never saved for a later state.
  // clang-format off
  const Row rows[] = {
      {&SdlState::start, SdlStartSig::myType.id,       &ClusterClient::StartTransition},
      {&connecting, SdlConnectRsp::myType.id,          &ClusterClient::connecting_SdlConnectRsp},
      {&connecting, SdlConnectErrRsp::myType.id,       &ClusterClient::connecting_SdlConnectErrRsp},
      {&connecting, RetryConnectTimer::myType.id,      &ClusterClient::connecting_RetryConnectTimer},
      {&connecting, SdlCloseInd::myType.id,            &ClusterClient::connecting_SdlCloseInd},
      {&connecting, HBTimer::myType.id,                &ClusterClient::connecting_HBTimer},
      {&connecting, SearchReq::myType.id,              &ClusterClient::connecting_SearchReq},
      {&connecting, ServeReq::myType.id,               &ClusterClient::connecting_ServeReq},
      {&connecting, SdlCloseRsp::myType.id,            &ClusterClient::connecting_SdlCloseRsp},
      {&connecting, SdlReadRsp::myType.id,             &ClusterClient::connecting_SdlReadRsp},
      {&connecting, ReadReqTimer::myType.id,           &ClusterClient::consumeSignal},
      {&wait, SearchReq::myType.id,                    &ClusterClient::wait_SearchReq},
      {&wait, ServeReq::myType.id,                     &ClusterClient::wait_ServeReq},
      {&wait, SdlCloseInd::myType.id,                  &ClusterClient::wait_SdlCloseInd},
      {&wait, SdlCloseReq::myType.id,                  &ClusterClient::wait_SdlCloseReq},
      {&wait, SdlCloseRsp::myType.id,                  &ClusterClient::wait_SdlCloseRsp},
      {&wait, SdlReadRsp::myType.id,                   &ClusterClient::wait_SdlReadRsp},
      {&wait, HBTimer::myType.id,                      &ClusterClient::consumeSignal},
      {&wait, RetryConnectTimer::myType.id,            &ClusterClient::consumeSignal},
      {&wait, ReadReqTimer::myType.id,                 &ClusterClient::consumeSignal},
      {&wait, kAllSignals,                             &ClusterClient::saveSignal},
      {&searching, SdlReadRsp::myType.id,              &ClusterClient::searching_SdlReadRsp},
      {&searching, ReadReqTimer::myType.id,            &ClusterClient::searching_ReadReqTimer},
      {&searching, SdlCloseRsp::myType.id,             &ClusterClient::searching_SdlCloseRsp},
      {&searching, SdlCloseInd::myType.id,             &ClusterClient::searching_SdlCloseInd},
      {&searching, SdlCloseReq::myType.id,             &ClusterClient::searching_SdlCloseReq},
      {&searching, HBTimer::myType.id,                 &ClusterClient::consumeSignal},
      {&searching, RetryConnectTimer::myType.id,       &ClusterClient::consumeSignal},
      {&searching, kAllSignals,                        &ClusterClient::saveSignal},
      {&closing, SdlCloseRsp::myType.id,               &ClusterClient::closing_SdlCloseRsp},
      {&closing, kAllSignals,                          &ClusterClient::consumeSignal},
      {&SdlState::star, ClusterClientStopReq::myType.id, &ClusterClient::star_ClusterClientStopReq},
  };
  // clang-format on
  for (const Row& row : rows) {
    FSM.state(*row.state);
    FSM.input(row.signal);
    FSM.transition(row.handler, 1);
  }
  FSM.definitionDone();
}

std::string ClusterClient::fetchFolder() { return platform::platformPath(kFetchFolder); }

std::string ClusterClient::getDynFileName(const CSearchReq& request, bool isServe,
                                          std::uint64_t fetchId) {
  // docs/design.md §7: the peer is asked for the name as requested, but only its last component,
  // checked again here, names the local file; nothing above the folder is ever named.
  const std::string name = lastComponent(request.mFilename);
  if (!isSafeRequestedName(request.mFilename) || !isSafeRequestedName(name) || name == "." ||
      name.find('\\') != std::string::npos) {
    return {};
  }
  std::string path = fetchFolder() + "/" + name;
  if (isServe) {
    path += (request.mProtocolType == TFTPREQUEST ? ".tftp." : ".") +
            std::to_string(static_cast<int>(request.mTransId));
  } else {
    // Names in different folders of the peer ("a/x.bin", "b/x.bin") share their last
    // component: each fetch's copy has a name of its own until its answer moves it.
    path += "." + std::to_string(fetchId);
  }
  return path;
}

// ---- connecting ----

void ClusterClient::StartTransition(SdlSignal&) {
  SDIScope scope("In ClusterClient StartTransition", SDI_TFTP_SERVE);
  sendConnectReq();
  nextState(connecting);
}

void ClusterClient::sendConnectReq() {
  tracef(kDetail, "ClusterClient [%d.%d.%d.%d] sending connect request to [%s]. Attempt[%d]",
         static_cast<int>(mkProcessId.mSdlNodeId), static_cast<int>(mkProcessId.mSdlAppId),
         static_cast<int>(mkProcessId.mSdlProcessNumber),
         static_cast<int>(mkProcessId.mSdlProcessInstance), mDstIpAddrStr.c_str(), mConnectCnt);
  SdlConnectReq req;
  req.peerAddress.setBuffer(mDstIpAddrStr.c_str());
  req.peerPort = mOptions.peerPort;
  req.appCorr = 0;
  req.localPort = 0;
  req.tos = 0;
  req.tcpNoDelay = true;
  req.protocolName.setBuffer("DefaultSocketProtocol");
  req.mFamily = kFamilyIpv4;
  req.mProtocol = kProtocolTcp;
  req.mTimeout = mReported == Reported::Lost ? mOptions.reconnectMillis : 0;
  req.mDataRateInterval = 0;
  req.mDataRateAllowed = 1;
  req.mTCPKeepalive.enableKeepalive = true;
  req.mTCPKeepalive.mUseOpts = false;
  req.mMinTlsVersion = 0;
  req.allowAuthenticatedMode = false;
  output(req, SdlProcessId("SdlTCPService"), kNormalPriority);
}

void ClusterClient::connecting_SdlConnectRsp(SdlSignal& signal) {
  tcpPID = signal.mSenderPid;
  mBytesIn = 0;
  mNoPeer = false;
  sendHeartBeatMessage();
  // A peer cluster sends nothing until the version query: the read posted now shows a close or a
  // byte in the heartbeat wait when it comes, never as the version query's answer.
  postReadReq(HttpMsg::kFirstReadBytes, true);
  startTimer(mHBTimer, mOptions.hbMillis);
}

void ClusterClient::connecting_SdlConnectErrRsp(SdlSignal&) { connectAttemptFailed(); }

void ClusterClient::connecting_RetryConnectTimer(SdlSignal&) {
  mConnectCnt = mConnectAttemptMax - 1;
  sendConnectReq();
}

void ClusterClient::connecting_SdlCloseInd(SdlSignal& signal) {
  SdlCloseAck ack;
  output(ack, signal.mSenderPid, kNormalPriority);
  // One from a connection the client has already left (closed by both ends at once) ends
  // nothing more.
  if (signal.mSenderPid == tcpPID) {
    heartbeatConnectionEnded();
  }
}

void ClusterClient::connecting_SdlCloseRsp(SdlSignal& signal) {
  if (signal.mSenderPid == tcpPID) {
    heartbeatConnectionEnded();
  }
}

void ClusterClient::connecting_SdlReadRsp(SdlSignal& signal) {
  if (signal.mSenderPid != tcpPID || mNoPeer) {
    return;  // a read of a connection left or being closed
  }
  countRead(signal);
  mReadPosted = false;
  const int count = std::max(static_cast<const SdlReadRsp&>(signal).sdlDataBuffer.mLen, 0);
  if (count == 0) {
    postReadReq(HttpMsg::kFirstReadBytes, true);
    return;
  }
  noPeerCluster(count);
}

void ClusterClient::noPeerCluster(std::int64_t count) {
  // A peer cluster answers no heartbeat; a server that does is something else (a web server,
  // say), and every answer read on the connection would be the one before it.
  tracef(kError, "ClusterClient: [%s] is no peer cluster: %lld bytes before the version query",
         mDstIpAddrStr.c_str(), static_cast<long long>(count));
  stopTimer(mHBTimer);
  mNoPeer = true;
  SdlCloseReq close;
  output(close, tcpPID, kNormalPriority);
}

void ClusterClient::heartbeatConnectionEnded() {
  stopTimer(mHBTimer);
  tcpPID = SdlProcessId();
  mBytesIn = 0;
  mReadPosted = false;
  // A connection the peer closed in the heartbeat wait was lost, not refused (a peer closing
  // idle connections): a new one is made at once. Only once in a row, so that a peer that closes
  // every new connection, or one that is no peer cluster, uses up the attempts.
  if (!mNoPeer && !mClosedInHeartbeatWait) {
    mClosedInHeartbeatWait = true;
    sendConnectReq();
    return;
  }
  mNoPeer = false;
  connectAttemptFailed();
}

void ClusterClient::connectAttemptFailed() {
  ++mConnectCnt;
  if (mConnectCnt < mConnectAttemptMax) {
    sendConnectReq();
    return;
  }
  // The next attempt is a minute away: a held request and the per-cluster process learn now
  // that no connection is to be had, so that neither waits for it.
  answerHeld(ic_ConnectErr);
  if (mReported == Reported::Lost) {
    RemotePeerUnreachable unreachable;
    output(unreachable, mkParent, kNormalPriority);
    mReported = Reported::Nothing;
  }
  startTimer(mRetryConnectTimer, mOptions.retryConnectMillis);
}

void ClusterClient::connecting_HBTimer(SdlSignal&) {
  if (tcpPID.isNull() || mNoPeer) {
    return;  // the connection went, or is being closed, before the heartbeat time was up
  }
  // Bytes the posted read has taken but whose answer is still on its way.
  if (const std::int64_t waiting = bytesWaiting(); waiting > 0) {
    noPeerCluster(waiting);
    return;
  }
  RemotePeerUp up;
  output(up, mkParent, kNormalPriority);
  mReported = Reported::Up;
  mClosedInHeartbeatWait = false;
  httpMsg = std::make_unique<HttpMsg>(this, tcpPID);
  reqType = 3;
  sendRequest();
}

void ClusterClient::connecting_SearchReq(SdlSignal& signal) {
  searchReq = static_cast<const SearchReq&>(signal);
  searchReqPID = signal.mSenderPid;
  mMessageId = searchReq.mSearchMsg.mTransId;
  holdWhileConnecting(1);
}

void ClusterClient::connecting_ServeReq(SdlSignal& signal) {
  serveReq = static_cast<const ServeReq&>(signal);
  serveReqPID = signal.mSenderPid;
  holdWhileConnecting(2);
}

void ClusterClient::holdWhileConnecting(int type) {
  if (mConnectCnt >= mConnectAttemptMax) {
    const int saved = reqType;
    reqType = type;
    answer(ic_ConnectErr);
    reqType = saved;
    return;
  }
  // Handed over in the instant the connection went (the per-cluster process hands none to a
  // client it knows to be connecting): a busy answer would put the client back among the free
  // ones and end the request busy though the peer was never asked.
  mHeldReqType = type;
  mHeldOnce = false;
}

// ---- wait ----

void ClusterClient::wait_SearchReq(SdlSignal& signal) {
  searchReq = static_cast<const SearchReq&>(signal);
  searchReqPID = signal.mSenderPid;
  mMessageId = searchReq.mSearchMsg.mTransId;
  reqType = 1;
  mHeldOnce = false;
  sendRequest();
}

void ClusterClient::wait_ServeReq(SdlSignal& signal) {
  serveReq = static_cast<const ServeReq&>(signal);
  serveReqPID = signal.mSenderPid;
  reqType = 2;
  mHeldOnce = false;
  sendRequest();
}

void ClusterClient::wait_SdlCloseInd(SdlSignal&) {
  SdlCloseAck ack;
  output(ack, tcpPID, kNormalPriority);
  reconnect();
}

void ClusterClient::wait_SdlCloseReq(SdlSignal& signal) {
  if (!tcpPID.isNull()) {
    output(signal, tcpPID, kNormalPriority);
    return;
  }
  reconnect();
}

void ClusterClient::wait_SdlCloseRsp(SdlSignal&) { reconnect(); }

void ClusterClient::wait_SdlReadRsp(SdlSignal& signal) {
  countRead(signal);
  mReadPosted = false;
  const auto& rsp = static_cast<const SdlReadRsp&>(signal);
  const int count = std::max(rsp.sdlDataBuffer.mLen, 0);
  if (count == 0) {
    postReadReq(HttpMsg::kFirstReadBytes, true);
    return;
  }
  // No request is out, so no answer is due: the peer sent more than it announced, and whatever
  // it sends next would be read as the wrong answer.
  tracef(kError, "ClusterClient: connection to [%s] out of step: %d bytes while idle",
         mDstIpAddrStr.c_str(), count);
  closeOutOfStep();
  // The close is confirmed in "searching", which holds any request until the client is
  // connected again: none goes out on the connection being closed.
  nextState(searching);
}

// ---- searching ----

void ClusterClient::searching_SdlReadRsp(SdlSignal& signal) {
  stopTimer(mReadReqTimer);
  countRead(signal);
  mReadPosted = false;
  if (httpMsg == nullptr || mExchangeFailed) {
    return;  // the connection is being closed
  }
  const auto& rsp = static_cast<const SdlReadRsp&>(signal);
  const SDIScope scope("ClusterClient::searching_SdlReadRsp", SDI_TFTP_SERVE);
  const auto count = static_cast<std::size_t>(std::max(rsp.sdlDataBuffer.mLen, 0));
  const char* data = rsp.sdlDataBuffer.mBuffer != nullptr ? rsp.sdlDataBuffer.mBuffer : "";
  if (!httpMsg->headerReceived()) {
    tracef(kDetail, "ClusterClient_searching_SdlReadRsp: Contents of msgBuffer is %.*s",
           static_cast<int>(count), data);
  }
  if (count == 0) {
    // A read that brought nothing: the peer is still to send; read on under the timer.
    sendReadReq(httpMsg->headerReceived() ? HttpMsg::kPieceBytes : HttpMsg::kFirstReadBytes,
                !httpMsg->headerReceived());
    return;
  }
  const HttpMsg::Progress progress = httpMsg->receive(data, count);
  if (progress.noStatusLine) {
    // Stray bytes that came after the request went out, ahead of its answer: the request has
    // no answer yet, and none on this connection can be trusted.
    tracef(kError, "ClusterClient: connection to [%s] out of step: answer without a status line",
           mDstIpAddrStr.c_str());
    holdForNewConnection();
    return;
  }
  if (progress.failed) {
    // The answer is out of step with what the peer announced: nothing more on this connection
    // can be trusted. The close ends the request with ic_Error.
    tracef(kError, "ClusterClient: answer from [%s] refused: %s", mDstIpAddrStr.c_str(),
           progress.failure);
    closeOutOfStep();
    return;
  }
  if (progress.headerComplete) {
    onHeader(progress);
  } else if (!progress.body.empty()) {
    onPiece(progress.body);
  }
  if (progress.complete) {
    onComplete(progress.result);
    return;
  }
  sendReadReq(progress.nextReadBytes, progress.nextPartialRead);
}

void ClusterClient::searching_ReadReqTimer(SdlSignal& signal) {
  if (static_cast<const SdlTimer&>(signal).getTimerParm() != mReadReqTimer.getTimerParm()) {
    return;  // an earlier read's timer
  }
  SdlCloseReq close;
  output(close, tcpPID, kNormalPriority);
}

void ClusterClient::searching_SdlCloseRsp(SdlSignal&) {
  stopTimer(mReadReqTimer);
  reportLost();
  answer(mExchangeFailed ? ic_Error : ic_ReadTimeOut);
  if (httpMsg != nullptr && httpMsg->persistInProgress) {
    send2WriterMgr(nullptr, 0, Write_Error);
  }
  reconnect();
}

void ClusterClient::searching_SdlCloseInd(SdlSignal&) {
  stopTimer(mReadReqTimer);
  reportLost();
  // Closed before any byte of the answer came: most likely the peer closed the connection as
  // idle while the request was on its way, and never saw it. The request is sent again on the
  // new connection, once, as HTTP clients do on a kept-alive connection.
  if (!mExchangeFailed && httpMsg != nullptr && httpMsg->received() == 0) {
    holdOnce();
  }
  answer(ic_ConnectionClosed);
  SdlCloseAck ack;
  output(ack, tcpPID, kNormalPriority);
  if (httpMsg != nullptr && httpMsg->persistInProgress) {
    send2WriterMgr(nullptr, 0, Write_Error);
  }
  reconnect();
}

void ClusterClient::searching_SdlCloseReq(SdlSignal& signal) {
  stopTimer(mReadReqTimer);
  answer(ic_ConnectionClosed);
  if (httpMsg != nullptr && httpMsg->persistInProgress) {
    send2WriterMgr(nullptr, 0, Write_Error);
  }
  if (!tcpPID.isNull()) {
    output(signal, tcpPID, kNormalPriority);
    // The connection closes under the client: its confirmation reconnects from "wait".
    if (httpMsg != nullptr) {
      httpMsg->persistInProgress = false;
    }
    enterWait();
    return;
  }
  reconnect();
}

// ---- closing and stop ----

void ClusterClient::closing_SdlCloseRsp(SdlSignal&) {
  answer(ic_Error);
  answerHeld(ic_Error);
  if (httpMsg != nullptr) {
    if (httpMsg->persistInProgress) {
      send2WriterMgr(nullptr, 0, Write_Error);
    }
    httpMsg.reset();
  }
  stop();
}

void ClusterClient::star_ClusterClientStopReq(SdlSignal&) {
  stopTimer(mHBTimer);
  stopTimer(mRetryConnectTimer);
  stopTimer(mReadReqTimer);
  if (!tcpPID.isNull()) {
    SdlCloseReq close;
    output(close, tcpPID, kNormalPriority);
    nextState(closing);
    return;
  }
  // Not connected: a request in progress cannot exist; only one held for the connection being
  // made is owed an answer.
  answerHeld(ic_Error);
  stop();
}

void ClusterClient::stop() {
  ClusterClientStopRsp rsp;
  output(rsp, mkParent, kNormalPriority);
  stopProcess(true);
}

// ---- requests ----

void ClusterClient::closeOutOfStep() {
  // Lost before the close is confirmed: the per-cluster process hands this client nothing
  // more, and an error answer that follows does not make it free.
  reportLost();
  mExchangeFailed = true;
  SdlCloseReq close;
  output(close, tcpPID, kNormalPriority);
}

void ClusterClient::holdForNewConnection() {
  closeOutOfStep();
  nextState(searching);
  holdOnce();
}

void ClusterClient::holdOnce() {
  // Held once already, or no search or serve: the close answers it, so a peer that fails it on
  // every connection cannot hold a request for ever.
  if (mHeldOnce || (reqType != 1 && reqType != 2)) {
    return;
  }
  mHeldReqType = reqType;
  mHeldOnce = true;
  reqType = 0;  // the close answers nothing: the request is not over
}

void ClusterClient::sendHeldRequest() {
  if (mHeldReqType == 0) {
    return;
  }
  reqType = mHeldReqType;
  mHeldReqType = 0;
  sendRequest();
}

void ClusterClient::answerHeld(IntraClusterResult result) {
  if (mHeldReqType == 0) {
    return;
  }
  const int current = reqType;
  reqType = mHeldReqType;
  mHeldReqType = 0;
  answer(result);
  reqType = current;
}

std::int64_t ClusterClient::bytesWaiting() const {
  SdlNetworkService* network = SdlNetworkService::instance();
  // -1 (the socket is gone) is no byte waiting: the close on its way is seen.
  const std::int64_t arrived = network != nullptr ? network->arrivedBytes(tcpPID) : -1;
  return std::max<std::int64_t>(arrived - mBytesIn, 0);
}

bool ClusterClient::outOfStepBeforeRequest() {
  const std::int64_t waiting = bytesWaiting();
  if (waiting == 0) {
    return false;
  }
  // No request is out, so no byte is due: the peer sent more than it announced (the rest of
  // an earlier answer, however late), and it would be read as this request's answer.
  tracef(kError,
         "ClusterClient: connection to [%s] out of step: %lld bytes waiting before a request",
         mDstIpAddrStr.c_str(), static_cast<long long>(waiting));
  holdForNewConnection();
  return true;
}

void ClusterClient::countRead(const SdlSignal& signal) {
  if (signal.mSenderPid == tcpPID) {
    mBytesIn += std::max(static_cast<const SdlReadRsp&>(signal).sdlDataBuffer.mLen, 0);
  }
}

void ClusterClient::reportLost() {
  if (mReported != Reported::Up) {
    return;
  }
  RemotePeerLost lost;
  output(lost, mkParent, kNormalPriority);
  mReported = Reported::Lost;
}

void ClusterClient::reconnect() {
  reportLost();
  tcpPID = SdlProcessId();
  mBytesIn = 0;
  httpMsg.reset();
  mExchangeFailed = false;
  mReadPosted = false;
  reqType = 0;
  sendConnectReq();
  nextState(connecting);
}

void ClusterClient::enterWait() {
  mConnectCnt = 0;
  reqType = 0;
  mExchangeFailed = false;
  nextState(wait);
}

bool ClusterClient::sendRequest() {
  switch (reqType) {
    case 1: {
      const CSearchMsg& request = searchReq.mSearchMsg;
      // docs/design.md §7: a name that could climb out of a folder, or carry a line end into
      // the request, is never sent; the peer would have refused it anyway.
      if (!isSafeRequestedName(request.mFilename)) {
        tracef(kError, "ClusterClient: unsafe name [%s] not searched", request.mFilename.c_str());
        answer(ic_FileNotFound);
        enterWait();
        return false;
      }
      if (outOfStepBeforeRequest()) {
        return false;
      }
      if (request.mSupports_httpHead) {
        sendSearchReq(request.mFilename.c_str());
      } else {
        sendServeReq(request.mFilename.c_str());
      }
      break;
    }
    case 2: {
      const CSearchMsg& request = serveReq.mSearchMsg;
      if (!isSafeRequestedName(request.mFilename)) {
        tracef(kError, "ClusterClient: unsafe name [%s] not served", request.mFilename.c_str());
        answer(ic_FileNotFound);
        enterWait();
        return false;
      }
      if (outOfStepBeforeRequest()) {
        return false;
      }
      sendServeReq(request.mFilename.c_str());
      break;
    }
    case 3:
      tracef(kError, "Sending Version txt search req ");
      sendVersionSearchReq();
      break;
    default:
      return false;
  }
  if (httpMsg == nullptr) {
    httpMsg = std::make_unique<HttpMsg>(this, tcpPID);
  }
  httpMsg->startAnswer(reqType == 3 ? HttpMsg::kMaxVersionLength : HttpMsg::kMaxContentLength);
  // The read posted when the last answer ended is this answer's first read: nothing came on it
  // while idle, or the connection would have been closed.
  if (mReadPosted) {
    startReadTimer();
  } else {
    sendReadReq(HttpMsg::kFirstReadBytes, true);
  }
  msgHdr = true;
  nextState(searching);
  return true;
}

void ClusterClient::sendHeartBeatMessage() { sendServeReq(kHeartBeatName); }

void ClusterClient::sendVersionSearchReq() { sendServeReq(kVersionName); }

void ClusterClient::sendSearchReq(const char* name) { encodeHttpHeadReq(name); }

void ClusterClient::sendServeReq(const char* name) { encodeHttpGetReq(name); }

void ClusterClient::encodeHttpGetReq(const char* name) {
  char buffer[HttpMsg::kRequestBufferSize];
  writeText(buffer, HttpMsg::getHTTPGETQuery(buffer, sizeof buffer, name, mMessageId));
}

void ClusterClient::encodeHttpHeadReq(const char* name) {
  char buffer[HttpMsg::kRequestBufferSize];
  writeText(buffer, HttpMsg::getHTTPHEADQuery(buffer, sizeof buffer, name, mMessageId));
}

void ClusterClient::writeText(const char* text, int length) {
  if (length < 0) {
    // Names are far shorter than the buffer; the read that follows times out and answers.
    tracef(kError, "ClusterClient: request text does not fit");
    return;
  }
  SdlWriteReq write(text, length);
  write.appCorr = 0;
  write.flags = 0;
  output(write, tcpPID, kNormalPriority);
}

void ClusterClient::sendReadReq(int numBytes, bool allowPartialRead) {
  postReadReq(numBytes, allowPartialRead);
  startReadTimer();
}

void ClusterClient::postReadReq(int numBytes, bool allowPartialRead) {
  SdlReadReq read;
  read.appReadCorr = 0;
  read.numBytes = numBytes;
  read.allowPartialRead = allowPartialRead;
  output(read, tcpPID, kNormalPriority);
  mReadPosted = true;
}

void ClusterClient::startReadTimer() {
  // A fresh key per read: an expiry of an earlier read's timer is recognised and ignored.
  mReadReqTimer.setTimerParm(mReadReqTimer.getTimerParm() + 1);
  startTimer(mReadReqTimer, mOptions.readReqMillis);
}

// ---- the exchange's events ----

void ClusterClient::onHeader(const HttpMsg::Progress& progress) {
  if (progress.result == ic_FileFound) {
    if (reqType == 1 && searchReq.mSearchMsg.mIsStaticFile) {
      mFetchId = nextFetchId();
      const std::string path = getDynFileName(searchReq.mSearchMsg, false, mFetchId);
      tracef(kDetail, "SEARCH_QUERY: Writing Static file to location [%s]", path.c_str());
      if (!path.empty()) {
        searchReq.mSearchMsg.mDynFileName = path;
        send2WriterMgr(nullptr, 0, FileOpen);
        httpMsg->persistInProgress = true;
        if (!progress.body.empty()) {
          send2WriterMgr(progress.body.data(), progress.body.size(), FileWrite);
        }
      }
    } else if (reqType == 2) {
      serveReq.mSearchMsg.mResult = FileFound;
      mFetchId = nextFetchId();
      const std::string path = getDynFileName(serveReq.mSearchMsg, true, mFetchId);
      tracef(kDetail, "SERVE_QUERY: Writing Dynamic file to location [%s]", path.c_str());
      if (!path.empty()) {
        serveReq.mSearchMsg.mDynFileName = path;
        serveReq.mSearchMsg.mClusterIp = mDstIpAddrStr;
        send2WriterMgr(nullptr, 0, FileOpen);
        httpMsg->persistInProgress = true;
        if (!progress.body.empty()) {
          send2WriterMgr(progress.body.data(), progress.body.size(), FileWrite);
        }
      }
    } else if (reqType == 3) {
      tracef(kDetail, "VERSION_QUERY: for Version.txt ");
      httpMsg->persistInProgress = true;
      if (!progress.body.empty()) {
        const std::string text(progress.body);
        tracef(kDetail, " in decodeHttpHdr: Setting version info to %s ", text.c_str());
        CVersionInfo version;
        version.versionInfo = text;
        VersionRsp rsp(version, CClusterInfo());
        output(rsp, mkParent, kNormalPriority);
      }
    }
  } else if (progress.result == ic_FileNotFound) {
    tracef(kDetail, " Version file not found ");
  }
}

void ClusterClient::onPiece(std::string_view piece) {
  if (reqType == 3) {
    // Only a found version file carries a version: the body of a "404 Not Found" or of an error
    // page is no version, whether it came with the header or after it.
    if (!httpMsg->persistInProgress) {
      return;
    }
    tracef(kDetail, "VERSION_QUERY: for Version.txt ");
    const std::string text(piece);
    tracef(kDetail, " in decodeHttpContent: Setting version info to %s ", text.c_str());
    CVersionInfo version;
    version.versionInfo = text;
    VersionRsp rsp(version, CClusterInfo());
    output(rsp, mkParent, kNormalPriority);
    return;
  }
  if ((reqType == 1 || reqType == 2) && httpMsg->persistInProgress) {
    send2WriterMgr(piece.data(), piece.size(), FileWrite);
  }
}

void ClusterClient::onComplete(IntraClusterResult result) {
  const int finished = reqType;
  // The next answer's first read goes out at once, before this answer does: the peer owes
  // nothing until the next request, so a byte it brings before then (stray bytes past this
  // answer's end, however late) shows the connection out of step (wait_SdlReadRsp).
  postReadReq(HttpMsg::kFirstReadBytes, true);
  const bool persisted = httpMsg->persistInProgress;
  httpMsg->persistInProgress = false;
  if (reqType == 1) {
    if (result == ic_FileFound && searchReq.mSearchMsg.mIsStaticFile) {
      if (persisted) {
        send2WriterMgr(nullptr, 0, FileClose);
      } else {
        // The name gave no file to write: found, but nothing to serve from here.
        result = ic_FileNotFound;
      }
    }
    answer(result);
  } else if (reqType == 2) {
    if (result == ic_FileFound) {
      if (persisted) {
        send2WriterMgr(nullptr, 0, FileClose);
      } else {
        result = ic_FileNotFound;
        serveReq.mSearchMsg.mResult = FileNotFound;
      }
    }
    answer(result);
  }
  enterWait();
  if (finished == 3) {
    // The version query ends the making of a connection: a request held for it goes out now.
    sendHeldRequest();
  }
}

void ClusterClient::answer(IntraClusterResult result) {
  if (reqType == 1) {
    sendSearchRsp(result);
  } else if (reqType == 2) {
    sendServeRsp(result);
  } else if (reqType == 3) {
    // The new connection failed in its version query: a request held for it gets the outcome
    // it would have had on it.
    answerHeld(result);
  }
}

namespace {

// The fields of the request an answer repeats.
void copyRequest(const CSearchMsg& stored, CSearchMsg& msg) {
  msg.mResult = stored.mResult;
  msg.mTransId = stored.mTransId;
  msg.mFilename = stored.mFilename;
  msg.mClusterId = stored.mClusterId;
  msg.mClusterIp = stored.mClusterIp;
  msg.mDynFileName = stored.mDynFileName;
  msg.mSearchClusterIds = stored.mSearchClusterIds;
  msg.mProtocolType = stored.mProtocolType;
}

}  // namespace

void ClusterClient::sendSearchRsp(IntraClusterResult result) {
  const CSearchMsg& stored = searchReq.mSearchMsg;
  SearchRsp rsp;
  CSearchMsg& msg = rsp.mSearchMsg;
  copyRequest(stored, msg);
  msg.mIsStaticFile = stored.mIsStaticFile;
  msg.isAuthReq = false;
  msg.mSupports_httpHead = false;
  msg.mIcResult = std::max(result, stored.mIcResult);
  tracef(kAllDetail,
         "sendSearchRsp to [%d.%d.%d.%d], result[%d], transId[%d], filename[%s], "
         "clusterId[%s(%s)], prevResult[%d], ProtocolType[%d]",
         static_cast<int>(searchReqPID.mSdlNodeId), static_cast<int>(searchReqPID.mSdlAppId),
         static_cast<int>(searchReqPID.mSdlProcessNumber),
         static_cast<int>(searchReqPID.mSdlProcessInstance), static_cast<int>(result),
         static_cast<int>(stored.mTransId), stored.mFilename.c_str(), mDstIpAddrStr.c_str(),
         stored.mClusterId.c_str(), static_cast<int>(stored.mIcResult),
         static_cast<int>(stored.mProtocolType));
  output(rsp, searchReqPID, kNormalPriority);
}

void ClusterClient::sendServeRsp(IntraClusterResult result) {
  const CSearchMsg& stored = serveReq.mSearchMsg;
  ServeRsp rsp;
  CSearchMsg& msg = rsp.mSearchMsg;
  copyRequest(stored, msg);
  msg.isAuthReq = stored.isAuthReq;
  msg.mIsStaticFile = false;
  msg.mSupports_httpHead = false;
  msg.mIcResult = std::max(result, stored.mIcResult);
  tracef(kAllDetail,
         "sendServeRsp to [%d.%d.%d.%d], result[%d], transId[%d], filename[%s], "
         "clusterId[%s(%s)],prevResult[%d],Protocoltype [%d] , isAuthReq[%d]",
         static_cast<int>(serveReqPID.mSdlNodeId), static_cast<int>(serveReqPID.mSdlAppId),
         static_cast<int>(serveReqPID.mSdlProcessNumber),
         static_cast<int>(serveReqPID.mSdlProcessInstance), static_cast<int>(result),
         static_cast<int>(stored.mTransId), stored.mFilename.c_str(), mDstIpAddrStr.c_str(),
         stored.mClusterId.c_str(), static_cast<int>(stored.mIcResult),
         static_cast<int>(stored.mProtocolType), stored.isAuthReq ? 1 : 0);
  output(rsp, serveReqPID, kNormalPriority);
}

void ClusterClient::send2WriterMgr(const char* data, std::size_t count, WriterAction action) {
  const SDIScope scope("ClusterClient::send2WriterMgr", SDI_TFTP_SERVE);
  if (reqType != 1 && reqType != 2) {
    tracef(kError, "Unknown request type %s", "send2WriterMgr");
    return;
  }
  const CSearchMsg& stored = reqType == 1 ? searchReq.mSearchMsg : serveReq.mSearchMsg;
  WriteReq req;
  req.WriterMsg.mwAction = action;
  req.WriterMsg.mTransId = stored.mTransId;
  req.WriterMsg.mFetchId = mFetchId;
  switch (action) {
    case FileOpen: {
      tracef(kDetail, "Inside FileOpen");
      req.WriterMsg.mFilename = stored.mDynFileName;
      CSearchMsg& search = req.SearchMsg;
      search.mResult = FileFound;
      search.mTransId = stored.mTransId;
      search.mFilename = stored.mFilename;
      search.mClusterId = stored.mClusterId;
      search.mProtocolType = stored.mProtocolType;
      search.mClusterIp = stored.mClusterIp;
      search.isAuthReq = stored.isAuthReq;
      search.mDynFileName = stored.mDynFileName;
      search.mIsStaticFile = reqType == 1;
      break;
    }
    case FileWrite:
      req.WriterMsg.setWriteData(reinterpret_cast<const unsigned char*>(data),
                                 static_cast<std::int32_t>(count));
      break;
    default:
      break;
  }
  output(req, SdlProcessId("WriterMgr"), kNormalPriority);
}
