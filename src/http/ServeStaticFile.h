// The static-file process "ServeStaticFile": made by the router for one request that its static
// rule calls static (and for every "CTLFile.tlv"), it finds the file in the file cache's whole
// files, its built configuration files or the files on disk, tries the enveloped and signed
// forms when the name is not there, signs a file on the fly into the "tftpsgn" folder when its
// signed form is asked for, answers the router once and ends. A file there that cannot be
// opened for want of descriptors or memory is answered busy (503), never not found. A plain
// process: everything, signing included, runs on the runtime's router thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "http/ClusterView.h"
#include "runtime/SdlProcess.h"
#include "runtime/SdlProcessId.h"
#include "runtime/SdlState.h"
#include "runtime/SdlStateMachine.h"
#include "servicecore/FileSignals.h"
#include "servicecore/FileSigning.h"

namespace tftp {
class TFTPCache;
}

// "<TFTP folder>/tftpsgn/" + name: where the signed copy of a file made on the fly lives.
[[nodiscard]] std::string getSgnFilesPath(const std::string& name);
// Creates the folders of the name below "tftpsgn" (and "tftpsgn" itself) that are missing; false
// when one cannot be made or an existing one is not a plain folder.
bool setSgnFilePath(const std::string& name);

class ServeStaticFile : public SdlProcess {
 public:
  // Signs the content of the open file `fd` (named `name`) into `image`, envelope and content;
  // returns its length, 0 or less when signing failed.
  using FileSigner = std::function<int(const std::string& name, int fd, SignedImage& image)>;

  // Where a static file is looked for; the service's objects outlive every process.
  struct Sources {
    tftp::TFTPCache* cache = nullptr;  // not owned
    FileSigner sign;
    ClusterViewPtr cluster;
  };

  // The working buffers of the name and its path hold this many characters.
  static constexpr std::size_t kMaxNameLength = 267;

  // Builds and starts one process; a faulty state table is reported and gives the null id.
  static SdlProcessId create(const SdlProcessId& parent, const Sources& sources);
  // The service's sources: the given cache, the trust-list signer and the cluster manager.
  static Sources defaultSources(tftp::TFTPCache* cache);

  // The answer to one request (processFileRequest); requestId and senderPID are the request's.
  static FileResponseInfo processFileRequest(const FileRequestInfo& request,
                                             const Sources& sources);

  void fireSignal(SdlSignal& signal) override { FSM.fire(*this, mCurrentState, signal); }

  void StartTransition(SdlSignal& signal);
  void wait_FileRequest(SdlSignal& signal);
  void star_StopServiceReq(SdlSignal& signal);

  static SdlProcessType myType;
  static SdlStateMachine<ServeStaticFile> FSM;
  static SdlState wait;
  static bool mInitialized;

 private:
  ServeStaticFile(const SdlProcessId& parent, Sources sources);
  void initSdlStateMachine();

  // Constant after construction.
  const Sources sources;
};
