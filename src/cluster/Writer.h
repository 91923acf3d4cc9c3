// A writer: a threaded process that stores files fetched from peer clusters, so that disk work
// never runs on the router thread. It gets a fetch's FileOpen, FileWrite pieces and FileClose
// (or Write_Error) from the writer manager, in order, and keeps each fetch by its fetch id:
// fetches under one transaction id (an HTTP and a TFTP request's, or a request asked again
// elsewhere) are written apart. The client's last step decides who answers: after FileClose
// (the client found the file, and its cluster manager passes nothing up) the writer answers, a
// static search with a SearchRsp to "ClusterGW", a serve by calling the service's response
// callback (type 2) on this thread, with a failure when one of its own steps failed; after
// Write_Error (the exchange broke off) the client has answered through its cluster process, so
// the writer only removes the file. Each writer touches only its own files.
//
// A fetched file is written beneath its folder and never through a link: FetchedFile writes a
// fresh file next to the target (O_CREAT | O_EXCL | O_NOFOLLOW, relative to the opened folder)
// and renames it over the target when the file is complete, so an existing file or link of that
// name is replaced, never written through, and a half-written file is never seen by readers.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "runtime/SdlProcessId.h"
#include "runtime/SdlProcessType.h"
#include "runtime/SdlState.h"
#include "runtime/SdlStateMachine.h"
#include "runtime/SdlThreadedProcess.h"
#include "servicecore/ClusterServices.h"
#include "servicecore/RARAClusterSigs.h"

// One file being written beneath a folder. Not copyable; the destructor discards an unfinished
// file.
class FetchedFile {
 public:
  FetchedFile() = default;
  ~FetchedFile();
  FetchedFile(FetchedFile&& other) noexcept;
  FetchedFile& operator=(FetchedFile&& other) noexcept;
  FetchedFile(const FetchedFile&) = delete;
  FetchedFile& operator=(const FetchedFile&) = delete;

  // Opens the folder of path (which must be `folder`) and a fresh temporary file beside the
  // target, named after the target and `tag` (the fetch id, so two fetches of one name never
  // share it); false (nothing created) when the path is not a plain name directly in `folder`
  // or the files cannot be created.
  bool open(const std::string& path, const std::string& folder, std::uint64_t tag = 0);
  // Appends count bytes; false on a short or failed write.
  bool write(const unsigned char* data, std::size_t count);
  // Makes the written file the target (rename over whatever has the target's name).
  bool commit();
  // Removes the unfinished file.
  void discard();
  [[nodiscard]] bool isOpen() const { return mFd >= 0; }

 private:
  void closeAll();

  int mDirFd = -1;
  int mFd = -1;
  std::string mName;  // the target's name in the folder
  std::string mTemp;  // the temporary file's name in the folder
};

class Writer : public SdlThreadedProcess {
 public:
  struct Transaction {
    std::uint64_t fetchId = 0;
    CWriterInfo info;
    FetchedFile file;
    // A step failed here: the file is gone, later pieces are dropped, and the answer waits for
    // the client's last step.
    bool failed = false;
  };
  // Keyed by fetch id (CWriterMsg::mFetchId).
  using TransId2WriterInfo = std::map<std::uint64_t, Transaction>;

  // Builds and starts a writer; the null id on a faulty table.
  static SdlProcessId create(const SdlProcessId& parent, SearchRspCallback searchRspCb);

  void fireSignal(SdlSignal& signal) override { FSM.fire(*this, mCurrentState, signal); }
  ~Writer() override;

  void StartTransition(SdlSignal& signal);
  void wait_WriteReq(SdlSignal& signal);
  void wait_WriterStopReq(SdlSignal& signal);

  static SdlProcessType myType;
  static SdlStateMachine<Writer> FSM;
  static bool mInitialized;
  static SdlState wait;

 private:
  Writer(const SdlProcessId& parent, SearchRspCallback searchRspCb);
  void initSdlStateMachine();
  // Performs one action on the transaction's file; true on success.
  bool PersistFile(WriterAction action, const unsigned char* data, std::int32_t dataLen,
                   Transaction& transaction);
  void sendRsp2ClusterGW(const CWriterInfo& wInfo, std::uint32_t transId, bool errorFound);
  void sendRsp2WriterMgr(WriterAction action, std::uint32_t transId, std::uint64_t fetchId);

  SearchRspCallback mSearchRspCb = nullptr;
  TransId2WriterInfo transId2writerInfoMap;  // this writer's thread only
};
