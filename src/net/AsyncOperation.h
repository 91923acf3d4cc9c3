// The records of the network service's socket table: SdlMessageBlock (the I/O buffer of one
// read or write), AsyncOperation (one pending or finished request) and AsyncSocket (one
// registered descriptor with its pending operations). Guarded by the service's mAsyncMutex while
// pending; a finished operation belongs to the queue-reader thread that delivers it.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "runtime/SdlProcessId.h"
#include "runtime/SdlSignal.h"

struct SdlMessageBlock {
  SdlMessageBlock() = default;
  SdlMessageBlock(const SdlMessageBlock&) = delete;
  SdlMessageBlock& operator=(const SdlMessageBlock&) = delete;

  // Room for `size` bytes and the NUL that always follows the data.
  void allocate(size_t size);
  void clear();

  std::unique_ptr<char[]> buf;
  size_t bufSize = 0;
  size_t rdPtr = 0;
  size_t wrPtr = 0;
};

class AsyncOperation {
 public:
  enum AsyncOp {
    AsyncWrite = 0,
    AsyncRead = 1,
    AsyncSendfile = 2,
    AsyncClosed = 3,
    AsyncListen = 4,
    AsyncConnect = 5
  };

  AsyncOperation(AsyncOp type, const SdlProcessId& pid, const SdlSignalTagBase& tag, int fd);
  AsyncOperation(const AsyncOperation&) = delete;
  AsyncOperation& operator=(const AsyncOperation&) = delete;

  static const char* typeName(AsyncOp type);

  AsyncOp mType;
  SdlProcessId mPid;
  SdlSignalTagBase mSignalTag;
  int mFd;
  int mProtocol = 6;
  int mErrno = 0;
  bool mAllowPartialRead = false;
  SdlMessageBlock mData;
  sockaddr_storage mAddr{};
  socklen_t mAddrLen = 0;
  int mFileFD = -1;
  // 64-bit offsets and counts: files beyond 4 GiB are sent whole.
  off_t mFileOffset = 0;
  size_t mFileBytes = 0;
  size_t mBytesSent = 0;
  bool mNeedsSendfileTracking = false;
  // A TCP write that the owner follows at once with more bytes (a header before its file): the
  // kernel may hold a partial segment back so that both leave together.
  bool mMoreFollows = false;
};

struct AsyncSocket {
  SdlProcessId mPid;
  int mFd = -1;
  int mProtocol = 6;
  int mErrno = 0;
  bool mClosing = false;
  // The bytes its reads have taken from the socket (SdlNetworkService::arrivedBytes).
  std::uint64_t mBytesRead = 0;
  std::unique_ptr<AsyncOperation> mWriteOperation;
  std::unique_ptr<AsyncOperation> mReadOperation;
  std::unique_ptr<AsyncOperation> mListenOperation;
  std::unique_ptr<AsyncOperation> mConnectOperation;
};

// What the network service calls on the process that owns a socket, on the queue-reader thread
// (updateSendfileOperation: on the sigpoll worker, under the service's lock). Every network
// process class implements the operations of its kind.
class SdlEventHandler {
 public:
  virtual ~SdlEventHandler() = default;
  virtual void handleCloseComplete(int fd, int error);
  virtual void handleReadComplete(int fd, const char* data, int size);
  virtual void handleReadComplete(int fd, const char* data, int size, const sockaddr_storage* addr,
                                  unsigned addrLen);
  virtual void handleWriteComplete(int fd);
  virtual void handleSendfileComplete(int fd);
  virtual void handleAcceptComplete(int fd);
  virtual void handleConnectComplete(int fd);
  virtual void updateSendfileOperation(AsyncOperation* operation);
};
