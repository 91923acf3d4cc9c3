// Appending formatter over a fixed buffer for trace lines; callers own the buffer, so any
// thread may use its own FastSprintfBuf.
#include "platform/trace/FastSprintfBuf.h"

#include <cstdio>

FastSprintfBuf::FastSprintfBuf(char* buffer, std::size_t size)
    : startOfBuf(buffer), currentBufLoc(buffer), bufSize(buffer == nullptr ? 0 : size) {
  if (bufSize > 0) {
    *startOfBuf = '\0';
  }
}

int FAST_snprintf(FastSprintfBuf& buf, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = FAST_vsnprintf(buf, format, args);
  va_end(args);
  return written;
}

int FAST_vsnprintf(FastSprintfBuf& buf, const char* format, va_list args) {
  const std::size_t room = buf.remaining();
  if (format == nullptr || room == 0) {
    return 0;
  }
  const int wanted = std::vsnprintf(buf.currentBufLoc, room + 1, format, args);
  if (wanted < 0) {
    *buf.currentBufLoc = '\0';
    return 0;
  }
  // vsnprintf answers what the whole text would need; only what fit was written.
  const std::size_t written =
      static_cast<std::size_t>(wanted) < room ? static_cast<std::size_t>(wanted) : room;
  buf.currentBufLoc += written;
  return static_cast<int>(written);
}
