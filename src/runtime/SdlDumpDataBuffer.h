// The bounded text buffer every signal's dumpData writes its payload into for a trace line, and
// the base of the trace line itself: appends text and numbers (decimal or lowercase hex) to a
// buffer owned by someone else, cutting every append at the room left. No allocation, no
// locale. One thread at a time.
#pragma once

#include <string>

class SdlProcessId;

class SdlDumpDataBuffer {
 public:
  // Binds `buffer` of `size` bytes; the last byte is kept for the final NUL.
  SdlDumpDataBuffer(char* buffer, int size);

  const char* c_str() const { return mHead; }
  unsigned length() const { return mCount; }
  unsigned bytesWritten() const { return mCount; }

  // Text: `len` characters, or up to the NUL when `len` <= 0; blanks up to `pad` in all when
  // text and blanks fit, else the text is cut and no blank added.
  void addData(const char* text, int len = 0, int pad = 0);
  void addData(char* text, int len = 0, int pad = 0) {
    addData(static_cast<const char*>(text), len, pad);
  }
  void addData(const unsigned char* text, int len, int pad = 0) {
    addData(reinterpret_cast<const char*>(text), len, pad);
  }
  void addData(const std::string& text);
  void addData(char c);
  void addData(unsigned char c, int min);
  void addData(bool b);
  void addData(short value, int min = 0);
  void addData(unsigned short value, int min = 0);
  void addData(int value, int min = 0);
  void addData(unsigned int value, int min = 0);
  void addData(long value, int min = 0);
  void addData(unsigned long value, int min = 0);
  void addData(long long value);
  void addData(unsigned long long value);
  void addData(double value);
  void addData(const void* pointer);
  void addData(const SdlProcessId& pid);

  void hex() { mHex = true; }
  void dec() { mHex = false; }

  // Two hex digits per byte, a blank before every fourth byte; returns `len`.
  int addRawData(const unsigned char* buffer, int len);
  // Printable bytes as they are, others as ".".
  void addAsciiData(const char* text, int len);

  char* mHead;
  char* mBuffer;
  unsigned mSize;
  unsigned mCount = 0;
  bool mHex = false;

 protected:
  void update(unsigned n) {
    mBuffer += n;
    mSize -= n;
    mCount += n;
  }
  bool isRoomFor(unsigned n) const { return mSize >= n; }
  void backup(unsigned n) {
    mBuffer -= n;
    mSize += n;
    mCount -= n;
  }
  // Ends the text with "\n" (when asked) and a NUL, stepping back over the last characters when
  // the room is used up; the NUL is counted.
  void terminateLine(bool addNewLine);
  // Bounded copy of `n` characters; returns how many were copied.
  unsigned put(const char* text, unsigned n);
  void putBlanks(unsigned n);

 private:
  void signedToA(long long value, unsigned long long magnitude, int min, unsigned bytes);
  void uLongToA(unsigned long number, int min);
  void hexDump(unsigned long long value, unsigned bytes, int min);
};
