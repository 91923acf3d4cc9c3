// The dynamic-file builder: one of the five threaded processes that the file-serving router
// ("ServeFile") keeps in its idle pool and hands FileRequests for names that are not plain files
// on disk (trust lists, "caconfig.json", soft-client and headset files, device files built on
// request, "Version.txt", anything the file cache holds). Each request is answered with exactly
// one FileResponse to its sender. Its handlers run on the process's own reader thread; create()
// may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/SdlProcessId.h"
#include "runtime/SdlState.h"
#include "runtime/SdlStateMachine.h"
#include "runtime/SdlThreadedProcess.h"
#include "servicecore/FileSignals.h"

class ServeDynamicFile : public SdlThreadedProcess {
 public:
  // Longest version text answered for "Version.txt".
  static constexpr std::size_t kVersionInfoSize = 256;

  explicit ServeDynamicFile(const SdlProcessId& parent);
  ~ServeDynamicFile() override;
  ServeDynamicFile(const ServeDynamicFile&) = delete;
  ServeDynamicFile& operator=(const ServeDynamicFile&) = delete;

  // Builds and starts one builder; the null id when its state table cannot be defined.
  static SdlProcessId create(const SdlProcessId& parent);

  void fireSignal(SdlSignal& signal) override;
  virtual void initSdlStateMachine();

  // Handlers.
  void StartTransition(SdlSignal& signal);
  void wait_FileRequest(SdlSignal& signal);
  void star_StopServiceReq(SdlSignal& signal);

  // The common lookup: answers FILE_FOUND and returns true when `name` has content (trust list
  // cache, version text, built-file cache, signed form without its envelope); answers nothing
  // and returns false otherwise.
  bool FindAndServe(const FileRequest& request, const std::string& name);
  // Sends a FileResponse with a copy of `info` to `destination` at normal priority.
  void sendResponse(const FileResponseInfo& info, const SdlProcessId& destination);
  // The cluster's version text, shared with the answers that carry it; null when there is none.
  FileResponseInfo::SharedContent getVersionInfo(int& bufLength);
  // "CTLCAPF<hex address>.tlv" naming the active CAPF node.
  static bool isCTLCAPFRequest(const std::string& name);
  // The HTTPS rules of signed and encrypted device files: true when the file may be served.
  // `ecPublicKeyCurve` is the device's elliptic-curve key text ("" or "NULL": none).
  static bool authorizedForHTTPSConfig(const FileRequestInfo& info,
                                       const std::string& ecPublicKeyCurve, bool servePlainConfig);

  static SdlProcessType myType;
  static SdlStateMachine<ServeDynamicFile> FSM;
  static SdlState wait;
  static bool mInitialized;

 private:
  // The one answer to a request (steps of the name classification, the device branch and the
  // common lookup).
  FileResponseInfo answerRequest(const FileRequest& request);
  // The common lookup without sending: the found content under the requested name.
  std::optional<FileResponseInfo> lookup(const FileRequest& request, const std::string& name);
  // The common lookup, then the final not-found answer.
  FileResponseInfo serveOrNotFound(const FileRequest& request, const std::string& name);
  std::optional<FileResponseInfo> softClientConfig(const FileRequestInfo& info,
                                                   const std::string& name);
  FileResponseInfo headsetConfig(const FileRequestInfo& info, const std::string& name);

  // Owned by this builder's thread; replaced (never rewritten) for every "Version.txt" answer,
  // so an answer still queued keeps the text it was given.
  FileResponseInfo::SharedContent versionInfo;
};

// The soft-client lookup's match: a detail row of the soft-client configuration service (43)
// whose service profile is `profileId`.
bool matchGivenParlexEnumAndUUID(int tkucservice, const std::string& fkucserviceprofile,
                                 const std::string& profileId);
