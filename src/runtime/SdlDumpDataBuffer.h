// The bounded text buffer a signal's dumpData writes its payload into for a trace line. Only
// the text append the core runtime uses is here; the number formatting of the trace-line
// formatter is added with the signal-trace log. One thread at a time.
#pragma once

#include <string>

class SdlDumpDataBuffer {
 public:
  SdlDumpDataBuffer(char* buffer, int size);

  // Appends the bytes, cut at the room left.
  void addData(const std::string& text);

  char* mHead;
  char* mBuffer;
  int mSize;
  int mCount = 0;
  bool mHex = false;
};
