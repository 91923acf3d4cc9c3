// The HTTP server process: opens TCP 6970 through the network service and hands every accepted
// connection to one of its five connection processes in strict rotation, or, while throttled,
// to one of its two throttle connection processes (which answer 503), also in rotation. Counts
// the open connections against the serving limit. A plain runtime process: its handlers run on
// the router thread; the counts are read from other threads.
#pragma once

#include <atomic>
#include <list>
#include <mutex>

#include "http/HttpServiceHooks.h"
#include "runtime/SdlProcess.h"
#include "runtime/SdlProcessId.h"
#include "runtime/SdlStateMachine.h"
#include "servicecore/PortBindReport.h"

class HTTPServer : public SdlProcess {
 public:
  static constexpr unsigned kHttpPort = 6970;
  static constexpr int kListenBacklog = 200;
  static constexpr int kNormalProcesses = 5;
  static constexpr int kThrottleProcesses = 2;
  // A refused listen is tried again after this long.
  static constexpr unsigned kListenRetryMs = 10000;
  // A port that closed while serving is opened again after this long: clients are refused
  // meanwhile, and the usual cause (no descriptor left) passes as idle connections close.
  static constexpr unsigned kRelistenMs = 1000;

  HTTPServer(const SdlProcessId& parent, bool isIpv6Enabled, HttpServiceHooks& hooks);
  // Creates and starts the server; the null id when its table cannot be built. `hooks` must
  // outlive the process.
  static SdlProcessId create(const SdlProcessId& parent, bool isIpv6Enabled,
                             HttpServiceHooks& hooks);

  void fireSignal(SdlSignal& signal) override { FSM.fire(*this, mCurrentState, signal); }
  void initSdlStateMachine();

  void startTransition(SdlSignal& signal);
  void start_SdlListenRsp(SdlSignal& signal);
  void start_SdlListenErrRsp(SdlSignal& signal);
  void star_ListenTimer(SdlSignal& signal);
  void listening_SdlConnectionInd(SdlSignal& signal);
  void listening_throttle_UpdateReqCount(SdlSignal& signal);
  void listening_throttle_PersistentConnectionInd(SdlSignal& signal);
  void listening_SdlReassociateInd(SdlSignal& signal);
  void listening_throttle_SdlReassociateRsp(SdlSignal& signal);
  void listening_throttle_SdlCloseInd(SdlSignal& signal);
  void listening_throttle_SdlListenRsp(SdlSignal& signal);
  void listening_throttle_SdlListenErrRsp(SdlSignal& signal);
  void listening_throttle_SdlCloseRsp(SdlSignal& signal);
  void listening_throttle_ThrottleStateReq(SdlSignal& signal);
  void throttle_SdlConnectionInd(SdlSignal& signal);
  void throttle_ListenStateReq(SdlSignal& signal);
  void star_StopServiceReq(SdlSignal& signal);
  void star_StopServiceRsp(SdlSignal&) {}

  // Connections handed to the normal processes and not finished, persistent ones excluded.
  static std::atomic<unsigned> HTTPConnectionCount;
  // Persistent proxy connections not finished (traced only).
  static std::atomic<unsigned> ProxyConnectionCount;

  static SdlProcessType myType;
  static SdlStateMachine<HTTPServer> FSM;
  static SdlState listening;
  static SdlState throttle;

  // Constant after construction.
  const bool isIPV6Enabled;
  HttpServiceHooks& m_hooks;

  std::mutex accessMutex;
  std::list<SdlProcessId> freeProcessorList;  // guarded by accessMutex
  // Like the normal processes, each throttle process holds any number of connections at once
  // and answers each as soon as its request arrives: were it bound to one connection until that
  // one ended, a few silent clients would keep every other throttled client from its 503.
  std::list<SdlProcessId> throttleProcessorList;  // guarded by accessMutex
  SdlProcessId ListenRspSender;
  // The service asked for the throttle (ThrottleStateReq, or the start before the first
  // ListenStateReq): only its ListenStateReq ends it.
  bool serviceThrottle = false;

 private:
  void sendListenRequest();
  // Accepts a new connection and counts it.
  void acknowledge(const SdlProcessId& connection);
  void handleConnection(const SdlProcessId& connection);
  // Hands the connection to the first process of `rotation` and moves that one to the end.
  void handleConnection(const SdlProcessId& connection, std::list<SdlProcessId>& rotation);
  void reassociate(const SdlProcessId& connection, const SdlProcessId& to);
  static unsigned decrement(std::atomic<unsigned>& count);
  // The address the listen request names.
  const char* listenAddress() const { return isIPV6Enabled ? "0::0.0.0.0" : "0.0.0.0"; }

  PortBindReport m_bindReport{"TCP", kHttpPort, "HTTP", kListenRetryMs / 1000};

  static bool mInitialized;
};
