// What the TFTP engine needs of the service around it: the alarm it raises when a send or
// receive fails, the serving counters, the clock, and the notice that a transfer ended. The
// service implements it; tests fake it. Called from the listen thread, request workers, I/O
// workers and the retransmission timer: implementations are thread-safe.
#pragma once

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

namespace tftp {

struct CReqContext;

// The parameters of the "ServingFileWarning" alarm.
struct ServingFileWarning {
  std::string errorName;  // "Error" for DATA and ACK failures, "ErrorNumber" for ERROR packets
  int error = 0;          // errno
  std::string fileName;
  std::string ipAddressPort;  // the request's correlation tag
  std::string mode;
  int opCode = 0;
  std::string reason;
};

class TftpEngineHooks {
 public:
  virtual ~TftpEngineHooks() = default;
  virtual void servingFileWarning(const ServingFileWarning& warning) = 0;
  virtual void segmentSent() = 0;          // "SegmentsSent"
  virtual void segmentAcknowledged() = 0;  // "SegmentsAcknowledged"
  virtual void requestProcessed() = 0;     // "RequestsProcessed"
  virtual void requestReceived() = 0;      // "Requests"
  virtual void requestOverflow() = 0;      // "RequestsOverflow"
  virtual void requestAborted() = 0;       // "RequestsAborted"
  [[nodiscard]] virtual long transfersInProgress() = 0;
  [[nodiscard]] virtual std::time_t now() = 0;
  // The transfer of request stopped (delivered or abandoned); the request may be cleaned up.
  virtual void transferStopped(CReqContext& request) = 0;
  // The transfer socket of request is about to run on readiness signals; false refuses it.
  virtual bool transferStarted(CReqContext&) { return true; }
  // The transfer socket of request is about to be closed: no readiness of it may be handled.
  virtual void transferClosing(CReqContext&) {}
  // The DSCP value (0-63) that marks a transfer socket.
  [[nodiscard]] virtual int transferDscp() { return 0; }
  // Listen thread: the listening socket a request was to be read from is closed; the thread
  // waits `pause` (the server ends the wait early when listening stops) before it polls again.
  virtual void pauseListening(std::chrono::seconds pause) { std::this_thread::sleep_for(pause); }
};

using TftpEngineHooksPtr = std::unique_ptr<TftpEngineHooks>;

}  // namespace tftp
