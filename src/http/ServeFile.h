// The file-serving router "ServeFile": every request an HTTP connection process has parsed comes
// here as a FileRequest and goes on to a static-file process made for it or to an idle
// dynamic-file builder (queued while all five are busy); every answer comes back here and leaves
// for the connection with the configuration-file counters, the default-file rule while the
// database is down, the fitted byte range and, for a file not found, the search on the other
// clusters. A threaded process: its handlers run on its own reader thread; the off-cluster
// completion (OffClusterSearch.h) sends through it from a writer thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <string_view>

#include "http/ClusterView.h"
#include "http/OffClusterSearch.h"
#include "runtime/SdlProcessId.h"
#include "runtime/SdlState.h"
#include "runtime/SdlStateMachine.h"
#include "runtime/SdlThreadedProcess.h"
#include "servicecore/FileSignals.h"
#include "servicecore/RARAClusterSigs.h"

namespace tftp {
class TFTPCache;
}

// Name cleaning of the router: the cut of "/AXG" paths and of the "VDPC" dial-rule folders.
[[nodiscard]] std::string cleanRequestedFileName(std::string name);

// The router's static rule on a cleaned name: true for a static file (a file of the folder or
// the file cache), false for one a dynamic-file builder finds or builds.
[[nodiscard]] bool isStaticFileName(std::string_view name);

// Adds one to the found or not-found counter of configuration files that the name's beginning
// chooses ("gk", "ld", "SIP", "KXP", any case); other names count nothing.
void updateConfigFileCounter(std::string_view fileName, bool found);

// Fits the answer's byte range to its fileContentLength (setRangeRequest): completes the
// suffix, open and empty forms, clips the end to the last byte and counts the bytes. A range
// the file cannot satisfy (start at or past the end, end before start, nothing to send) gets
// form -4 and no bytes, so the connection answers 416; any other ranged answer is sent as 206.
void setRangeRequest(FileResponseInfo& answer);

class ServeFile : public SdlThreadedProcess {
 public:
  static constexpr int kDynamicBuilders = 5;
  static constexpr unsigned kDBHealthMillis = 60000;

  // Who serves routed requests (by default a new ServeStaticFile per static request and five
  // ServeDynamicFile builders) and how long the database-health timer runs. Tests give
  // processes of their own and a short timer.
  struct Setup {
    std::function<SdlProcessId(const SdlProcessId& parent)> createStatic;
    std::function<SdlProcessId(const SdlProcessId& parent)> createDynamic;
    unsigned dbHealthMillis = kDBHealthMillis;
  };

  // Builds and starts the router; a faulty state table is reported to the runtime's log and
  // gives the null id. The service calls it once, with its file cache.
  static SdlProcessId create(const SdlProcessId& parent, tftp::TFTPCache* cache);
  static SdlProcessId create(const SdlProcessId& parent, Setup setup, ClusterViewPtr cluster);

  ~ServeFile() override;
  void fireSignal(SdlSignal& signal) override { FSM.fire(*this, mCurrentState, signal); }

  // Handlers.
  void StartTransition(SdlSignal& signal);
  void wait_FileRequest(SdlSignal& signal);
  void wait_FileResponse(SdlSignal& signal);
  void wait_StartTrackReq(SdlSignal& signal);
  void wait_StopTrackReq(SdlSignal& signal);
  void wait_DBHealthTimer(SdlSignal& signal);
  void star_StopServiceReq(SdlSignal& signal);
  void star_StopServiceRsp(SdlSignal& signal);

  // Sends a finished answer to the connection process named in it: from the router's handlers
  // (sendToConnection) or from a thread outside the runtime's processes (sendFromOtherThread).
  void sendToConnection(const FileResponseInfo& answer);
  void sendFromOtherThread(const FileResponseInfo& answer);
  // The parked requests are shared with the writer thread under their own mutex.
  OffClusterSearch& offClusterSearch() { return offCluster; }

  static SdlProcessType myType;
  static SdlStateMachine<ServeFile> FSM;
  static SdlState wait;
  static bool mInitialized;
  // The one router, for the off-cluster completion on a writer thread; null until built.
  static std::atomic<ServeFile*> pServeFile;

 private:
  ServeFile(const SdlProcessId& parent, Setup setup, ClusterViewPtr cluster);
  void initSdlStateMachine();

  void routeToStatic(const FileRequest& request);
  void routeToDynamic(const FileRequest& request);
  void completeAnswer(FileResponseInfo& answer);
  // True when the answer went to the off-cluster search or was passed on as it came.
  bool answerNotFoundAsIs(FileResponseInfo& answer);
  void applyDefaultFileRule(FileResponseInfo& answer);
  bool updateLargeTransfer(const FileResponseInfo& answer);
  void freeServer(const SdlProcessId& server);

  // Constant after construction.
  const Setup setup;

  // Reader thread only.
  std::list<SdlProcessId> staticPIDs;
  std::deque<SdlProcessId> dynamicPIDs;
  std::map<std::string, SdlProcessId> largeFileTransfers;
  SdlProcessNumber pnServeDynamicFile = 0;
  std::deque<FileRequest> pendingDynamicFileReq;
  DBHealthTimer timerX;
  bool isTimerExpired = false;
  int stopResponses = 0;
  OffClusterSearch offCluster;
};
