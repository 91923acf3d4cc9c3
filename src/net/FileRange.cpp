// Range parsing and the byte count of a sendfile.
#include "net/FileRange.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

// The four characters backslash, r, backslash, n: what some clients leave in an empty part.
const char kLiteralCrLf[] = "\\r\\n";

// The leading decimal number in 64 bits (a larger one gives the 64-bit limit): files of 2 GiB
// and more are served, and a range may reach any of their bytes.
off_t leadingNumber(const std::string& text) {
  return static_cast<off_t>(std::strtoll(text.c_str(), nullptr, 10));
}

}  // namespace

FileRange::FileRange(bool rangeHeaderPresent, off_t startRange, off_t endRange, size_t rangeBytes,
                     int isValidRange)
    : mRangeHeaderPresent(rangeHeaderPresent),
      mStartRange(startRange),
      mEndRange(endRange),
      mRangeBytes(rangeBytes),
      mIsValidRange(isValidRange) {}

bool FileRange::isNumber(const std::string& text) {
  if (text.empty()) {
    return false;
  }
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

void FileRange::validateHeader(std::string value) {
  std::string::size_type p = value.find('-');
  if (p == std::string::npos) {
    // HTTP byte ranges need the dash: a bare number is no range at all.
    mStartRange = leadingNumber(value);
    mEndRange = 0;
    mIsValidRange = -4;
    return;
  }
  if (p == 0 && value.size() > 1 && value[1] != '-') {
    std::string::size_type second = value.find('-', 1);
    if (second != std::string::npos) {
      p = second;
    }
  }
  const std::string a = value.substr(0, p);
  const std::string b = value.substr(p + 1);
  const bool bEmptyOrQ = b.empty() || b == kLiteralCrLf;
  if (a.empty() && isNumber(b)) {
    mIsValidRange = -1;
  } else if (a.empty() && b == kLiteralCrLf) {
    mIsValidRange = -2;
  } else if (a == kLiteralCrLf && bEmptyOrQ) {
    mIsValidRange = -3;
  } else if (bEmptyOrQ && isNumber(a)) {
    mIsValidRange = -2;
  } else if (isNumber(a) && isNumber(b)) {
    // Closed form: the form already held stays.
  } else {
    mIsValidRange = -4;
  }
  mStartRange = leadingNumber(a);
  mEndRange = leadingNumber(b);
}

void FileRange::applyContentLength(size_t lastBytePosition) {
  if (mIsValidRange < -3) {
    return;
  }
  // Computed in 64 bits: a start beyond the last byte would wrap to a huge count.
  if (mStartRange < 0 || static_cast<unsigned long long>(mStartRange) > lastBytePosition) {
    mIsValidRange = -4;
    mRangeBytes = 0;
    return;
  }
  mRangeBytes = lastBytePosition - static_cast<size_t>(mStartRange) + 1;
}

void FileRange::fitToLength(std::int64_t length) {
  if (!mRangeHeaderPresent) {
    if (mIsValidRange >= -3) {
      mRangeBytes = static_cast<size_t>(
          std::max<std::int64_t>(length - static_cast<std::int64_t>(mStartRange), 0));
    }
    return;
  }
  std::int64_t start = mStartRange;
  std::int64_t end = mEndRange;
  switch (mIsValidRange) {
    case -1:  // the last `end` bytes
      if (length > end) {
        start = length - end;
        end = length - 1;
      } else {
        start = 0;
      }
      break;
    case -2:  // from start to the end of the file
      end = length - 1;
      break;
    case -3:
      start = end = length - 1;
      break;
    default:
      break;
  }
  // A Content-Range names bytes of the file only: the end is clipped to the last byte, and a
  // range with nothing of the file in it is refused rather than counted negative.
  end = std::min(end, length - 1);
  mStartRange = static_cast<off_t>(start);
  mEndRange = static_cast<off_t>(end);
  if (mIsValidRange < -3 || start < 0 || start >= length || end < start) {
    mIsValidRange = -4;
    mRangeBytes = 0;
    return;
  }
  mRangeBytes = static_cast<size_t>(end - start + 1);
}
