#include "runtime/SdlDumpDataBuffer.h"

#include <algorithm>
#include <cstring>

SdlDumpDataBuffer::SdlDumpDataBuffer(char* buffer, int size)
    : mHead(buffer), mBuffer(buffer), mSize(size) {
  if (mSize > 0) {
    *mBuffer = '\0';
  }
}

void SdlDumpDataBuffer::addData(const std::string& text) {
  // One byte stays free for the terminating NUL.
  int n = std::min(static_cast<int>(text.size()), mSize - 1);
  if (n <= 0) {
    return;
  }
  std::memcpy(mBuffer, text.data(), static_cast<size_t>(n));
  mBuffer += n;
  mSize -= n;
  mCount += n;
  *mBuffer = '\0';
}
