// Bounded copy, bounded append and the server-list splitter of the alarm library.
// Stateless: any thread, on a local instance.
#include "alarm/AlarmUtility.h"

#include <cstring>

unsigned AlarmUtility::safeStrCpy(char* destStr, const char* srcStr, int destArraySize) const {
  if (destStr == nullptr || srcStr == nullptr || destArraySize < 1) {
    return 0;
  }
  const size_t length = std::strlen(srcStr);
  // Copies at most `destArraySize` − 1 characters. For example, "abcdef" into size 4 gives "abc"
  // and returns 3.
  const size_t count = length < static_cast<size_t>(destArraySize) ? length : destArraySize - 1;
  std::memcpy(destStr, srcStr, count);
  destStr[count] = '\0';
  return static_cast<unsigned>(count);
}

unsigned AlarmUtility::safeStrCat(char* destStr, const char* srcStr, int destArraySize) const {
  if (destStr == nullptr || srcStr == nullptr || destArraySize <= 0) {
    return 0;
  }
  size_t count = std::strlen(srcStr);
  if (count == 0) {
    return 0;
  }
  const size_t used = std::strlen(destStr);
  // A destination that is already full is left as it is, and 0 is returned.
  if (used >= static_cast<size_t>(destArraySize) - 1) {
    return 0;
  }
  // For example, with size 8, destination "abcd" and source "efghij", `count` becomes 8 − 4 − 1 =
  // 3, which gives "abcdefg".
  if (count + used >= static_cast<size_t>(destArraySize)) {
    count = destArraySize - used - 1;
  }
  std::memcpy(destStr + used, srcStr, count);
  destStr[used + count] = '\0';
  return static_cast<unsigned>(count);
}

void AlarmUtility::ParseDeLimitedSTRs(std::string* serverStr, const std::string& dlStr,
                                      const std::string& dl) const {
  if (serverStr == nullptr) {
    return;
  }
  // "&" is how the configuration writes an empty slot.
  const auto store = [&](int i, std::string piece) {
    serverStr[i] = piece == "&" ? std::string() : std::move(piece);
  };
  int i = 0;
  size_t start = 0;
  // An empty delimiter never splits, so the whole string goes to slot 0.
  size_t found = dl.empty() ? std::string::npos : dlStr.find(dl);
  // Stores one piece per delimiter, up to `kMaxServers` pieces. Once the slots are full, the text
  // after the last stored piece is dropped.
  while (found != std::string::npos && i < kMaxServers) {
    store(i, dlStr.substr(start, found - start));
    start = found + dl.size();
    found = dlStr.find(dl, start);
    ++i;
  }
  // The remainder after the last delimiter fills the next slot when one is free. For example,
  // "a,&,b" split on "," gives "a", "" and "b". Slots past the last piece keep their old contents.
  if (i < kMaxServers) {
    store(i, dlStr.substr(start));
  }
}
