// An HTTP connection process: owns the client connections that the HTTP server hands it, reads
// and assembles each request, parses it (http_header_data), passes it to the file-serving router
// "ServeFile" as a FileRequest and writes the answer of the router's FileResponse (from memory,
// or by sendfile from the file). Idle connections close after 5 seconds. A throttle process
// answers every request 503. Threaded runtime process: every handler runs on its own thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "net/FileRange.h"
#include "runtime/SdlProcessId.h"
#include "runtime/SdlStateMachine.h"
#include "runtime/SdlThreadedProcess.h"
#include "servicecore/ServiceSignalPayloads.h"

class FileResponseInfo;
class SdlSendfileReq;
class http_header_data;

// One client connection owned by the process.
struct client_conn_details {
  SdlProcessId connectionPID;
  std::string peerAddress;
  std::time_t starttime = 0;
  client clientType = UNINITIALIZED_CLIENT;
  bool bPersistent = false;
  // Bytes of a request whose head has not ended yet.
  std::string partialRequest;
  // When the first byte of `partialRequest` arrived: the head must end within kHeadDeadlineMs.
  std::chrono::steady_clock::time_point headStarted;
  // Fetched copies handed to the connection by sendfile whose end it has not reported yet. A
  // client that resets mid-transfer gets only its close reported, so the close removes them.
  std::vector<std::string> copiesInFlight;
};

// A request passed to the router and not yet answered.
struct pending_request {
  SdlProcessId connectionPID;
  // HEAD: the answer carries the header only.
  bool isHead = false;
  // The "Range" as asked, fitted to the length of the file the answer is sent from: the router
  // fits it to the length it saw, which another file put at the path since may not have.
  FileRange asked;
};

class HTTPConnection : public SdlThreadedProcess {
 public:
  static constexpr unsigned kReadTimeoutMs = 5000;
  // A request head must be complete this long after its first byte, however its bytes trickle
  // in: otherwise a few hundred slow clients would hold every connection the server may count.
  static constexpr unsigned kHeadDeadlineMs = kReadTimeoutMs;
  static constexpr std::size_t kMaxFileNameLength = 254;
  // A request head longer than this is answered 431 and its connection closed.
  static constexpr std::size_t kMaxRequestHead = 16384;
  // Transfers of files above this size are reported to the router while they run.
  static constexpr std::int64_t kTrackedBytes = 104857600;
  static constexpr unsigned kTrackedSendCorr = 10;

  HTTPConnection(const SdlProcessId& parent, bool isThrottle);
  // Creates and starts one process; the null id when its table cannot be built.
  static SdlProcessId create(const SdlProcessId& parent, bool isThrottle);
  // The next transaction id, shared by every connection process; never 0.
  static std::uint32_t nextTransactionId();

  void fireSignal(SdlSignal& signal) override { FSM.fire(*this, mCurrentState, signal); }
  void initSdlStateMachine();

  void StartTransition(SdlSignal& signal);
  void wait_SdlReassociateInd(SdlSignal& signal);
  void wait_SdlDataInd(SdlSignal& signal);
  void wait_FileResponse(SdlSignal& signal);
  void wait_SdlSendfileRsp(SdlSignal& signal);
  void wait_SdlSendfileErrRsp(SdlSignal& signal);
  void wait_HTTPReadTimer(SdlSignal& signal);
  void wait_SdlCloseInd(SdlSignal& signal);
  void wait_SdlCloseRsp(SdlSignal& signal);
  void star_StopServiceReq(SdlSignal& signal);

  const bool isThrottle;
  std::map<SdlProcessId, client_conn_details> activeConnectionMap;
  std::map<std::uint32_t, pending_request> inprogressConnectionMap;

  static SdlProcessType myType;
  static SdlStateMachine<HTTPConnection> FSM;
  static SdlState wait;

 private:
  // Watches a head that has not ended yet: its deadline counts from its first byte.
  void awaitRestOfHead(client_conn_details& conn, std::chrono::steady_clock::time_point now);
  // false when the request closed the connection (the caller stops reading its bytes).
  bool handleRequest(client_conn_details& conn, const std::string& request);
  bool answerThrottled(client_conn_details& conn, const std::string& request);
  void sendFileRequest(client_conn_details& conn, const http_header_data& parsed);
  void answerFound(client_conn_details& conn, const pending_request& pending,
                   const FileResponseInfo& info);
  void answerRange(client_conn_details& conn, const pending_request& pending,
                   const FileResponseInfo& info);
  void answerFromMemory(client_conn_details& conn, const pending_request& pending,
                        const FileResponseInfo& info, const std::string& header, std::size_t from,
                        std::size_t count);
  void answerByFile(client_conn_details& conn, const pending_request& pending,
                    const FileResponseInfo& info);
  void sendByFile(client_conn_details& conn, const FileResponseInfo& info, SdlSendfileReq& send);
  // An answer that will not send its fetched copy lets go of it.
  void dropCopyOf(const FileResponseInfo& info);
  // A sendfile is over (sent or failed); the connection's details, or null once it has left.
  client_conn_details* endSendfile(const SdlProcessId& connection, const std::string& path);
  // Takes a connection off the list; whether it was persistent.
  bool forgetConnection(std::map<SdlProcessId, client_conn_details>::iterator at);
  // The one removal of a fetched copy of another cluster's file.
  void releaseCopy(const std::string& path);
  void stopTracking(unsigned appSendCorr, const std::string& clientIP, const std::string& path);

  void write(const SdlProcessId& connection, const std::string& bytes);
  void closeConnection(const SdlProcessId& connection);
  void startReadTimer(const SdlProcessId& connection, unsigned delayMs = kReadTimeoutMs);
  void stopReadTimer(const SdlProcessId& connection);
  // The idle watch resumes after an answer, except on a persistent connection.
  void resumeIdleWatch(const client_conn_details& conn);
  void reportFinished(bool persistent);

  static std::atomic<std::uint32_t> transactionCounter;
  static bool mInitialized;
};
