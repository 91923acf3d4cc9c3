// A fixed buffer that formatted text is appended to without ever overrunning it: the trace
// library and the runtime's trace glue build each line on the stack with it, so tracing never
// allocates. One object belongs to one thread (usually a local of one trace call).
#pragma once

#include <cstdarg>
#include <cstddef>

struct FastSprintfBuf {
  // Starts empty: `buffer` (of `size` bytes) holds "" afterwards when size > 0.
  FastSprintfBuf(char* buffer, std::size_t size);

  // Characters written so far, and room left for characters (the final NUL excluded).
  std::size_t length() const { return static_cast<std::size_t>(currentBufLoc - startOfBuf); }
  std::size_t remaining() const { return bufSize == 0 ? 0 : bufSize - 1 - length(); }

  char* startOfBuf;
  char* currentBufLoc;
  std::size_t bufSize;
};

// Appends formatted text; text that does not fit is cut. The buffer stays NUL-terminated. The
// result is the number of characters actually appended (not what vsnprintf would have needed).
int FAST_snprintf(FastSprintfBuf& buf, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
int FAST_vsnprintf(FastSprintfBuf& buf, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
