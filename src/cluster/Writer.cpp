// The writer process and the fetched file it writes.
#include "cluster/Writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "cluster/ClusterClient.h"
#include "cluster/StartProcess.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "runtime/SdlProcessControl.h"
#include "runtime/SdlStartSig.h"
#include "servicecore/RequestedNameValidator.h"

namespace {

constexpr auto kDetail = SDI_TFTP_ALL | SDI_LEVEL_DETAILED;
constexpr auto kError = SDI_TFTP_SERVE | SDI_LEVEL_ERROR;
constexpr mode_t kFileMode = 0644;

void closeFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// A plain file name: one path component that stays in its folder.
bool isPlainName(const std::string& name) {
  return isSafeRequestedName(name) && name != "." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

}  // namespace

// ---- FetchedFile ----

FetchedFile::~FetchedFile() { discard(); }

FetchedFile::FetchedFile(FetchedFile&& other) noexcept
    : mDirFd(other.mDirFd),
      mFd(other.mFd),
      mName(std::move(other.mName)),
      mTemp(std::move(other.mTemp)) {
  other.mDirFd = -1;
  other.mFd = -1;
}

FetchedFile& FetchedFile::operator=(FetchedFile&& other) noexcept {
  if (this != &other) {
    discard();
    mDirFd = other.mDirFd;
    mFd = other.mFd;
    mName = std::move(other.mName);
    mTemp = std::move(other.mTemp);
    other.mDirFd = -1;
    other.mFd = -1;
  }
  return *this;
}

bool FetchedFile::open(const std::string& path, const std::string& folder, std::uint64_t tag) {
  discard();
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || path.substr(0, slash) != folder) {
    return false;
  }
  const std::string name = path.substr(slash + 1);
  if (!isPlainName(name)) {
    return false;
  }
  mDirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (mDirFd < 0) {
    return false;
  }
  mName = name;
  // A fetch has its own temporary; one left by an earlier run is removed (its link only) and
  // made anew.
  mTemp = "." + name + "." + std::to_string(tag) + ".part";
  for (int attempt = 0; attempt < 2; ++attempt) {
    mFd = ::openat(mDirFd, mTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   kFileMode);
    if (mFd >= 0 || errno != EEXIST) {
      break;
    }
    ::unlinkat(mDirFd, mTemp.c_str(), 0);
  }
  if (mFd < 0) {
    closeAll();
    return false;
  }
  return true;
}

bool FetchedFile::write(const unsigned char* data, std::size_t count) {
  if (mFd < 0) {
    return false;
  }
  while (count > 0) {
    const ssize_t written = ::write(mFd, data, count);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    data += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

bool FetchedFile::commit() {
  if (mFd < 0) {
    return false;
  }
  const bool closed = ::close(mFd) == 0;
  mFd = -1;
  // rename replaces the directory entry: a file or link already there is replaced, never
  // written through.
  if (!closed || ::renameat(mDirFd, mTemp.c_str(), mDirFd, mName.c_str()) != 0) {
    ::unlinkat(mDirFd, mTemp.c_str(), 0);
    closeAll();
    return false;
  }
  mTemp.clear();
  closeAll();
  return true;
}

void FetchedFile::discard() {
  if (mDirFd >= 0 && !mTemp.empty()) {
    closeFd(mFd);
    ::unlinkat(mDirFd, mTemp.c_str(), 0);
  }
  closeAll();
}

void FetchedFile::closeAll() {
  closeFd(mFd);
  closeFd(mDirFd);
  mTemp.clear();
  mName.clear();
}

// ---- Writer ----

SdlProcessType Writer::myType = SdlProcessControl::createProcessType("Writer", sizeof(Writer));
SdlStateMachine<Writer> Writer::FSM{myType.name(), myType.number(), 113};
bool Writer::mInitialized = false;
SdlState Writer::wait{"wait"};

SdlProcessId Writer::create(const SdlProcessId& parent, SearchRspCallback searchRspCb) {
  return startClusterProcess<Writer>([&] { return new Writer(parent, searchRspCb); });
}

Writer::Writer(const SdlProcessId& parent, SearchRspCallback searchRspCb)
    : SdlThreadedProcess(myType, parent, false, nullptr, nullptr, CodeYellowTypeNone),
      mSearchRspCb(searchRspCb) {
  if (!mInitialized) {
    initSdlStateMachine();
    mInitialized = true;
  }
}

Writer::~Writer() { transId2writerInfoMap.clear(); }

void Writer::initSdlStateMachine() {
  FSM.state(SdlState::start);
  FSM.input(SdlStartSig::myType.id);
  FSM.transition(&Writer::StartTransition, 1);
  FSM.state(wait);
  FSM.input(WriteReq::myType.id);
  FSM.transition(&Writer::wait_WriteReq, 1);
  FSM.input(WriterStopReq::myType.id);
  FSM.transition(&Writer::wait_WriterStopReq, 1);
  FSM.definitionDone();
}

void Writer::StartTransition(SdlSignal&) { nextState(wait); }

bool Writer::PersistFile(WriterAction action, const unsigned char* data, std::int32_t dataLen,
                         Transaction& transaction) {
  FetchedFile& file = transaction.file;
  const std::string& path = transaction.info.mDynFileName;
  switch (action) {
    case FileOpen: {
      // docs/design.md §7: the path must name a plain file directly in the fetch folder; it is
      // opened beneath that folder and never through a link.
      return file.open(path, ClusterClient::fetchFolder(), transaction.fetchId);
    }
    case FileWrite:
      return dataLen >= 0 && file.write(data, static_cast<std::size_t>(dataLen));
    case FileClose:
      return file.commit();
    case Write_Error:
      std::fprintf(stderr, "inside deleteDynFile %s\n", path.c_str());
      file.discard();
      return false;
    default:
      return false;
  }
}

void Writer::wait_WriteReq(SdlSignal& signal) {
  auto& req = static_cast<WriteReq&>(signal);
  const std::uint32_t transId = req.WriterMsg.mTransId;
  const std::uint64_t fetchId = req.WriterMsg.mFetchId;
  const WriterAction action = req.WriterMsg.mwAction;
  auto found = transId2writerInfoMap.find(fetchId);
  if (found == transId2writerInfoMap.end()) {
    if (action != FileOpen) {
      return;
    }
    Transaction opening;
    opening.fetchId = fetchId;
    opening.info = CWriterInfo(req.SearchMsg);
    // Kept even when the file cannot be opened: the client's last step must still find it.
    found = transId2writerInfoMap.emplace(fetchId, std::move(opening)).first;
  } else if (action == FileOpen) {
    found->second.failed = false;  // the file is begun afresh
  }
  Transaction& transaction = found->second;
  // After a failed step the file is gone: later pieces are not written, only a Write_Error is
  // still carried out.
  if (!transaction.failed || action == Write_Error) {
    if (!PersistFile(action, req.WriterMsg.mWriteData, req.WriterMsg.mWriteDataLen, transaction)) {
      tracef(kError, "Error while performing action [%d]", static_cast<int>(action));
      transaction.file.discard();
      transaction.failed = true;
    }
  }
  if (action != FileClose && action != Write_Error) {
    return;
  }
  const CWriterInfo info = transaction.info;
  const bool failed = transaction.failed;
  transId2writerInfoMap.erase(found);
  // FileClose: the client reported the file found, so its cluster manager passes nothing up and
  // the answer is this writer's. Write_Error: the client has answered through its cluster
  // process already (a failure, or the request asked again elsewhere); a second answer would
  // reach the service twice for one request.
  if (action == FileClose) {
    sendRsp2ClusterGW(info, transId, failed);
  }
  sendRsp2WriterMgr(WriteComplete, transId, fetchId);
}

void Writer::sendRsp2ClusterGW(const CWriterInfo& wInfo, std::uint32_t transId, bool errorFound) {
  CSearchReq answer;
  answer.mTransId = transId;
  answer.mFilename = wInfo.mFilename;
  answer.mClusterId = wInfo.mClusterId;
  answer.mDynFileName = wInfo.mDynFileName;
  answer.mProtocolType = wInfo.mProtocolType;
  answer.isAuthReq = wInfo.isAuthReq;
  answer.mClusterIp = wInfo.mClusterIp;
  if (wInfo.mIsStaticFile) {
    answer.mIsStaticFile = true;
    // A static file that could not be stored is not there to serve: reporting it found would
    // send the requester after a missing file.
    answer.mResult = errorFound ? FileNotFound : FileFound;
    tracef(kDetail,
           "sendsearchRsp from WriterThread to ClusterGW , result[%d], transId[%d], "
           "filename[%s], clusterId[%s], Protocoltype[%d]",
           static_cast<int>(answer.mResult), static_cast<int>(transId), answer.mFilename.c_str(),
           answer.mClusterId.c_str(), static_cast<int>(answer.mProtocolType));
    SearchRsp rsp;
    rsp.mSearchMsg = CSearchMsg(answer);
    output(rsp, SdlProcessId("ClusterGW"), kNormalPriority);
    return;
  }
  answer.mResult = errorFound ? Busy : FileFound;
  tracef(kDetail,
         "sendServeRsp from writerThread to clusterGw, result[%d], transId[%d], filename[%s], "
         "clusterId[%s], ProtocolType[%d], isAuthReq[%d], clusterIp[%s]",
         static_cast<int>(answer.mResult), static_cast<int>(transId), answer.mFilename.c_str(),
         answer.mClusterId.c_str(), static_cast<int>(answer.mProtocolType),
         answer.isAuthReq ? 1 : 0, answer.mClusterIp.c_str());
  if (mSearchRspCb != nullptr) {
    int type = 2;
    mSearchRspCb(&type, answer);
  }
}

void Writer::sendRsp2WriterMgr(WriterAction action, std::uint32_t transId, std::uint64_t fetchId) {
  WriterRsp rsp;
  rsp.WriterMsg.mwAction = action;
  rsp.WriterMsg.mTransId = transId;
  rsp.WriterMsg.mFetchId = fetchId;
  output(rsp, mkParent, kNormalPriority);
}

void Writer::wait_WriterStopReq(SdlSignal&) {
  WriterStopRsp rsp;
  output(rsp, mkParent, kNormalPriority);
  stopProcess();
}
