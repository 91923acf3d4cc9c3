// The byte range of an HTTP request and of a sendfile: parsed from a "Range" header value by the
// HTTP request parser, completed with the file's last byte position by the serving side, then
// carried in SdlSendfileReq to the connection. A plain value; one thread at a time.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

class FileRange {
 public:
  FileRange() = default;
  FileRange(bool rangeHeaderPresent, off_t startRange, off_t endRange, size_t rangeBytes,
            int isValidRange);

  // Splits the value after "bytes=" (one range, no list) into start, end and form.
  void validateHeader(std::string value);
  // Completes the byte count from the file's last byte position; a range that does not fit the
  // file (start past the last byte, end before start) becomes form -4 with no bytes.
  void applyContentLength(size_t lastBytePosition);
  // Fits the range as asked to a file of `length` bytes: completes the suffix, open and empty
  // forms, clips the end to the last byte and counts the bytes. A range the file cannot satisfy
  // (start at or past the end, end before start, nothing to send) gets form -4 and no bytes.
  // Without a "Range" header the count is the file from the start on.
  void fitToLength(std::int64_t length);
  static bool isNumber(const std::string& text);

  bool isRangeHeaderPresent() const { return mRangeHeaderPresent; }
  void setRangeHeaderPresent(bool v) { mRangeHeaderPresent = v; }
  off_t getStartRange() const { return mStartRange; }
  void setStartRange(off_t v) { mStartRange = v; }
  off_t getEndRange() const { return mEndRange; }
  void setEndRange(off_t v) { mEndRange = v; }
  size_t getRangeBytes() const { return mRangeBytes; }
  void setRangeBytes(size_t v) { mRangeBytes = v; }
  int getIsValidRange() const { return mIsValidRange; }
  void setIsValidRange(int v) { mIsValidRange = v; }

  bool mRangeHeaderPresent = false;
  off_t mStartRange = 0;
  off_t mEndRange = 0;
  size_t mRangeBytes = 0;
  // 0 closed, -1 suffix, -2 open, -3 both parts the literal text "\r\n", -4 not a range.
  int mIsValidRange = 0;
};
