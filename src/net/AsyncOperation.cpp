// Socket-table records and the empty completion operations of SdlEventHandler.
#include "net/AsyncOperation.h"

// Allocates one byte more than `size` so that a NUL can always follow the data, and sets both read
// and write positions back to the start. Assigning the new array releases any buffer the block
// held before, so a block can be reused without calling clear first.
void SdlMessageBlock::allocate(size_t size) {
  buf = std::make_unique<char[]>(size + 1);
  bufSize = size;
  rdPtr = 0;
  wrPtr = 0;
}

// Leaves the block with no buffer and every size and position at zero, so an emptied block cannot
// be told apart from a newly built one.
void SdlMessageBlock::clear() {
  buf.reset();
  bufSize = 0;
  rdPtr = 0;
  wrPtr = 0;
}

AsyncOperation::AsyncOperation(AsyncOp type, const SdlProcessId& pid, const SdlSignalTagBase& tag,
                               int fd)
    : mType(type), mPid(pid), mSignalTag(tag), mFd(fd) {}

// The text of an operation type for trace lines; a value outside the six enumerators falls through
// the switch and gives "Undefined".
const char* AsyncOperation::typeName(AsyncOp type) {
  switch (type) {
    case AsyncWrite:
      return "AsyncWrite";
    case AsyncRead:
      return "AsyncRead";
    case AsyncSendfile:
      return "AsyncSendfile";
    case AsyncClosed:
      return "AsyncClosed";
    case AsyncListen:
      return "AsyncListen";
    case AsyncConnect:
      return "AsyncConnect";
  }
  return "Undefined";
}

// The default completions do nothing, so a process class overrides only the ones its kind of
// socket receives.
void SdlEventHandler::handleCloseComplete(int, int) {}
void SdlEventHandler::handleReadComplete(int, const char*, int) {}
void SdlEventHandler::handleReadComplete(int, const char*, int, const sockaddr_storage*, unsigned) {
}
void SdlEventHandler::handleWriteComplete(int) {}
void SdlEventHandler::handleSendfileComplete(int) {}
void SdlEventHandler::handleAcceptComplete(int) {}
void SdlEventHandler::handleConnectComplete(int) {}
void SdlEventHandler::updateSendfileOperation(AsyncOperation*) {}
