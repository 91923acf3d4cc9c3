// The cluster client: one TCP connection from this service to one file-server address of a peer
// cluster. Its per-cluster process creates several per address and hands each one search or
// serve at a time; the client connects and reconnects by itself, announces itself with the
// heartbeat, reports the peer up, queries the peer's version, runs the HTTP exchange (HttpMsg)
// for each request, passes a fetched body to the writer manager piece by piece and answers
// every request with exactly one SearchRsp or ServeRsp. Between answers a read stays posted on
// the connection: a byte that comes while no answer is due shows the peer out of step, and the
// connection is closed and made again. So does a byte already waiting when a request is about
// to go out, and an answer whose first line is no status line; that request is held and goes
// out once more on the new connection, as is a request whose connection closes before any byte
// of its answer came (the peer closed it as idle while the request was on its way). A read is
// posted in the heartbeat wait too: a connection closed there is made again at once, one that
// brings a byte before the version query is no peer cluster's, and neither is reported up. A
// connection that goes is reported lost to the per-cluster process at once, and unreachable when
// no new one can be made; a request that reaches the client while it connects is held for the
// new connection. A plain process: router thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cluster/HttpMsg.h"
#include "runtime/SdlProcess.h"
#include "runtime/SdlProcessId.h"
#include "runtime/SdlProcessType.h"
#include "runtime/SdlState.h"
#include "runtime/SdlStateMachine.h"
#include "servicecore/RARAClusterSigs.h"

// Where and how a client talks to its peer; the service uses the defaults, tests shorten the
// timers and point the client at a scripted peer's port.
struct ClusterClientOptions {
  unsigned peerPort = 6970;
  unsigned hbMillis = 2000;
  unsigned retryConnectMillis = 60000;
  unsigned readReqMillis = 120000;
  // How long the connect after a lost connection may take: a peer gone silent (its connects
  // neither answered nor refused) is reported unreachable then, so that requests waiting for
  // the client are answered rather than held for the system's connect time-out.
  unsigned reconnectMillis = 5000;
};

class ClusterClient : public SdlProcess {
 public:
  using PID = SdlProcessId;

  // Builds and starts a client for the peer address; a faulty state table is reported to the
  // runtime's log and gives the null id.
  static SdlProcessId create(const SdlProcessId& parent, const std::string& dstIpAddrStr,
                             int connectAttemptMax,
                             const ClusterClientOptions& options = ClusterClientOptions());

  // The folder fetched files are written to ("/usr/local/vx/tftp/tftpcache" under the root).
  [[nodiscard]] static std::string fetchFolder();
  // The local path of a fetched file: the folder and the name's last component, followed for a
  // serve by "." and the transaction id (".tftp." and the id for a TFTP request's serve, so
  // that the copies of an HTTP and a TFTP request that hold the same id never share a name),
  // for a static search by "." and the fetch id (names from two folders of the peer share their
  // last component). Empty when that component is not a plain file name (the one name
  // validator, and neither "." nor "..").
  [[nodiscard]] static std::string getDynFileName(const CSearchReq& request, bool isServe,
                                                  std::uint64_t fetchId);

  void fireSignal(SdlSignal& signal) override { FSM.fire(*this, mCurrentState, signal); }
  ~ClusterClient() override;

  // Transitions.
  void StartTransition(SdlSignal& signal);
  void connecting_SdlConnectRsp(SdlSignal& signal);
  void connecting_SdlConnectErrRsp(SdlSignal& signal);
  void connecting_RetryConnectTimer(SdlSignal& signal);
  void connecting_SdlCloseInd(SdlSignal& signal);
  void connecting_SdlCloseRsp(SdlSignal& signal);
  void connecting_SdlReadRsp(SdlSignal& signal);
  void connecting_HBTimer(SdlSignal& signal);
  void connecting_SearchReq(SdlSignal& signal);
  void connecting_ServeReq(SdlSignal& signal);
  void wait_SearchReq(SdlSignal& signal);
  void wait_ServeReq(SdlSignal& signal);
  void wait_SdlCloseInd(SdlSignal& signal);
  void wait_SdlCloseReq(SdlSignal& signal);
  void wait_SdlCloseRsp(SdlSignal& signal);
  void wait_SdlReadRsp(SdlSignal& signal);
  void searching_SdlReadRsp(SdlSignal& signal);
  void searching_ReadReqTimer(SdlSignal& signal);
  void searching_SdlCloseRsp(SdlSignal& signal);
  void searching_SdlCloseInd(SdlSignal& signal);
  void searching_SdlCloseReq(SdlSignal& signal);
  void closing_SdlCloseRsp(SdlSignal& signal);
  void star_ClusterClientStopReq(SdlSignal& signal);

  static SdlProcessType myType;
  static SdlStateMachine<ClusterClient> FSM;
  static bool mInitialized;
  static SdlState wait;
  static SdlState connecting;
  static SdlState searching;
  static SdlState closing;

 private:
  ClusterClient(const SdlProcessId& parent, const std::string& dstIpAddrStr, int connectAttemptMax,
                const ClusterClientOptions& options);
  void initSdlStateMachine();

  void sendConnectReq();
  void sendHeartBeatMessage();
  void sendVersionSearchReq();
  void sendSearchReq(const char* name);
  void sendServeReq(const char* name);
  // Writes the request text of the current kind, then the first read; false when the request
  // did not go out (refused and answered here, or held for a new connection).
  bool sendRequest();
  void writeText(const char* text, int length);
  // Posts a read and starts its timer.
  void sendReadReq(int numBytes, bool allowPartialRead);
  // Posts a read only: the one posted between answers runs without a timer.
  void postReadReq(int numBytes, bool allowPartialRead);
  void startReadTimer();
  // Closes a connection whose bytes no longer match the answers asked for; the close (in
  // "searching") ends the request in progress, if any, with ic_Error and reconnects.
  void closeOutOfStep();
  // Closes a connection found out of step before the request's answer was read, and holds the
  // search or serve in progress for the new connection instead of answering it: it goes out
  // again once that one is up (sendHeldRequest), or gets the outcome of its failure
  // (answerHeld). A request is held once; the second time the close answers it.
  void holdForNewConnection();
  // Holds the search or serve in progress for the new connection, unless it was held once
  // already (or there is none): then the close answers it.
  void holdOnce();
  void sendHeldRequest();
  void answerHeld(IntraClusterResult result);
  // Before a request goes out: bytes came on the connection that no read answer has brought
  // (SdlNetworkService::arrivedBytes); then the request is held and true returned.
  bool outOfStepBeforeRequest();
  // Adds the bytes of a read answer from the current connection to mBytesIn.
  void countRead(const SdlSignal& signal);
  void encodeHttpGetReq(const char* name);
  void encodeHttpHeadReq(const char* name);
  // What the client does with one step of the exchange.
  void onHeader(const HttpMsg::Progress& progress);
  void onPiece(std::string_view piece);
  void onComplete(IntraClusterResult result);
  void answer(IntraClusterResult result);
  void sendSearchRsp(IntraClusterResult result);
  void sendServeRsp(IntraClusterResult result);
  void send2WriterMgr(const char* data, std::size_t count, WriterAction action);
  // Leaves the connection: tcpPID empty, the read state gone, connect, "connecting".
  void reconnect();
  // A request that came while not connected: held for the connection being made, or answered
  // ic_ConnectErr when the attempts in a row are used up.
  void holdWhileConnecting(int type);
  // One connect attempt failed (refused, or the connection closed before the heartbeat time).
  void connectAttemptFailed();
  // The connection ended in the heartbeat wait, closed by the peer or, found to be no peer
  // cluster, by the client.
  void heartbeatConnectionEnded();
  // `count` bytes came before the version query: the connection is closed, never reported up.
  void noPeerCluster(std::int64_t count);
  // Bytes that came on the connection and that no read answer has brought yet.
  [[nodiscard]] std::int64_t bytesWaiting() const;
  // Tells the per-cluster process that the connection it was told is up has gone.
  void reportLost();
  void stop();
  void enterWait();

  PID tcpPID;
  std::string mDstIpAddrStr;
  int mConnectCnt = 0;
  int mConnectAttemptMax = 0;
  PID searchReqPID;
  PID serveReqPID;
  SearchReq searchReq;
  ServeReq serveReq;
  std::unique_ptr<HttpMsg> httpMsg;
  bool msgHdr = false;
  int reqType = 0;  // 0 none, 1 search, 2 serve, 3 version query
  // The message id of every request: the transaction id of the last search given to it.
  std::uint32_t mMessageId = 0;
  // The fetch being passed to the writers: a number of its own from the header that opens its
  // file on, which keeps it apart from every other fetch under the same transaction id (and
  // names a static search's copy).
  std::uint64_t mFetchId = 0;
  // The exchange broke (a close asked for by the client itself): the close answers ic_Error.
  bool mExchangeFailed = false;
  // A read is posted on the connection and not yet answered: the next SdlReadRsp is its answer.
  bool mReadPosted = false;
  // What the per-cluster process was last told of the connection: nothing yet (it counts the
  // client down), up, or lost (it counts the client as connecting again).
  enum class Reported { Nothing, Up, Lost };
  Reported mReported = Reported::Nothing;
  // The bytes the read answers of the current connection brought.
  std::int64_t mBytesIn = 0;
  // A search (1) or serve (2) held for the connection being made; 0 when none.
  int mHeldReqType = 0;
  // The request in progress was held once already: it is not held a second time.
  bool mHeldOnce = false;
  // The connection is being closed for bytes that came before its version query.
  bool mNoPeer = false;
  // The last connection was closed by the peer in its heartbeat wait.
  bool mClosedInHeartbeatWait = false;
  ClusterClientOptions mOptions;
  HBTimer mHBTimer;
  RetryConnectTimer mRetryConnectTimer;
  ReadReqTimer mReadReqTimer;
};
