// The state of one TFTP read request: the names it asked for, its tag in traces, its send slots,
// the times and retry count of the block in flight, and what the request pool and the transfer
// transport keep of it. Drawn from the pool (MemPool) by the listen thread, then used by one
// request worker, then by the I/O worker and retransmission sweep under the engine's transfer
// lock, and finally released by the clean-up thread (or the worker when no transfer started).
// The routing block at the end is the request worker's (a request parked on another cluster is
// completed on the cluster thread that delivers the answer).
#pragma once

#include "tftp/CSendBuffer.h"
#include "tftp/TFTPEngine.h"

#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "servicecore/ServiceSignalPayloads.h"

struct CRMDB_CLUSTERROUTEMAP;

namespace tftp {

enum REQUEST_STATE : int { INIT = 0, INIT_REQUEST = 1, IDLE = 2, REDIRECT = 3, DELETED = 4 };

struct CReqContext {
  int m_iMemID = 0;              // index in the request pool
  std::string m_szFileName;      // requested name after routing rewrites
  std::string m_szOrigFileName;  // requested name as received (after the wire fix-ups)
  std::string m_CorrelationTagBuff;
  CSendBuffer m_Tx;
  BlockSourcePtr m_source;  // the bytes being served
  bool m_LastPacketSent = false;
  std::time_t m_LastUpdateTime = 0;
  std::time_t m_InitialUpdateTime = 0;
  std::time_t m_InitialRequestTime = 0;
  int m_RetryCount = 0;

  // Pool and transport.
  RequestType m_request = TFTP;
  REQUEST_STATE m_state = INIT;
  // Holds one unit of the server's serving count (set at admission, given back when its
  // transfer stops or, without a transfer, when it returns to the pool).
  bool m_bThreadIncremented = false;
  // Its transfer stopped and gave back the serving count; the context awaits its release.
  bool m_bAwaitingRelease = false;
  // Created with the slot's first TFTP use and kept with the slot.
  std::unique_ptr<TFTPEngine> m_engine;
  // Its transfer socket was registered for readiness: from then on the transport releases it.
  bool m_inTransport = false;
  // Held by the request worker while it routes the request, so that the clean-up thread never
  // releases a context whose worker has not let go of it yet.
  std::mutex m_workerLock;

  // Readies the send state for a new request.
  void resetTransfer() {
    m_Tx.reset();
    m_source.reset();
    m_LastPacketSent = false;
    m_RetryCount = 0;
  }
  // Readies a drawn context for a new request of type rt at time now.
  void resetForRequest(RequestType rt, std::time_t now);
  // Releases what the request holds (its transfer socket, file, buffers); the context stays
  // valid for the next use of its slot.
  void release(std::time_t now);
  // The request worker's step: opens the transfer socket, then routes the request; true when
  // the context must stay alive (its transfer started or it was parked).
  bool TFTPProxyRun();
  // Routes the requested name: answers it, starts its transfer or parks it; true when the
  // context must stay alive.
  bool tftp();

  // ---- Routing, build on the fly, find and serve (CReqContextRouting.cpp,
  // CReqContextServe.cpp, OffClusterSearch.cpp) ----
  using SharedBuffer = std::shared_ptr<const unsigned char>;
  static constexpr int kFetchSucceeded = 0;  // m_ecode: the off-cluster fetch succeeded
  static constexpr int kFetchBusy = 3;       // m_ecode: the other cluster was busy

  void CheckAndSetIsStatic(const std::string& name);
  bool isCTLCAPFRequest();
  bool isRinglistRequest();
  bool checkAndHandleDiagReq(bool& result);
  // 0 when the file is readable and now open in m_fd; else the TFTP error argument.
  int validateAccess(const std::string& path);
  char* GetName(char* out, const char* name);
  void sendNAK(int code);
  enum class BuildOutcome { kBuilt, kNoDeviceFile, kRefused };
  BuildOutcome BuildConfigFileOnFly();
  // -1: the name exists nowhere locally; 0: answered with an error or the first block did not
  // go out; 1: the first block went out.
  int FindAndServe(bool confCache);
  bool serve();
  void setXSSLInfo(const HTTP_X_SSL_INFO& info) { m_XSSLInfo = info; }
  // Off-cluster: removes this request's transaction from the map of parked requests.
  void CleanupTxnMap();
  // Frees what routing and serving hold (open file, buffers, fetched file) and clears the
  // routing state; the release of the context calls it.
  void releaseRouting();
  // The transfer machinery owns the context: its asynchronous transfer began.
  [[nodiscard]] bool transferOwned() const { return m_transferOwned; }

  std::string m_szFilePath;
  bool m_bStaticFile = false;
  bool m_reqInProgress = true;
  int m_fd = -1;                 // a file opened for sending, owned
  SharedBuffer m_cachePtr;       // content from the file cache or built for this request
  bool m_BuildOnDemand = false;  // m_cachePtr was built for this request
  SharedBuffer m_dynBufPtr;      // a listing or a fetched file made for this request
  long m_dynBufLen = 0;          // length of m_cachePtr or m_dynBufPtr
  bool m_skipEnvelope = false;   // send a signed file without its envelope
  bool m_signFile = false;       // sign the content on the fly
  bool m_encryptFile = false;    // encrypt and sign the content on the fly
  long m_offset = 0;             // envelope bytes skipped in a file
  HTTP_X_SSL_INFO m_XSSLInfo;
  unsigned long m_TransID = 0;  // transaction of a serve on another cluster, 0 for none
  std::string m_dynFileName;    // a file fetched from another cluster for this request
  int m_ecode = kFetchSucceeded;
  bool m_bSendBusy = false;

 private:
  // The steps of tftp(): each answers keep or release, or nothing when the next step decides.
  std::optional<bool> routeStatic();
  std::optional<bool> routeTrustList();
  std::optional<bool> generalLookup();
  std::optional<bool> derivedVariants();
  bool diagnosticsAndOtherClusters();
  bool serveFromOtherCluster(CRMDB_CLUSTERROUTEMAP& record);
  bool parkOnServeRequest(const CRMDB_CLUSTERROUTEMAP& record);
  // The keep-or-release answer once FindAndServe found the name (result 0 or 1).
  [[nodiscard]] bool kept(int served) const { return served == 1 || m_transferOwned; }
  int fromConfigCache(bool& goOn);
  int openAndServe();
  void restoreName() { m_szFileName = m_szOrigFileName; }

  bool m_transferOwned = false;  // the transfer machinery owns the context (async I/O began)
  bool m_ringlistCut = false;    // isRinglistRequest cut the ".sgn" already
};

}  // namespace tftp
