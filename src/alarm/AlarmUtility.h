// Bounded text helpers of the alarm library: a copy and an append that cut silently at the
// destination's size, and the splitter of a monitor's "%"-separated server list into at most
// five strings. No state; callers use a local instance from any thread.
#pragma once

#include <string>

class AlarmUtility {
 public:
  static constexpr int kMaxServers = 5;

  // Copies at most destArraySize - 1 characters and terminates; the number copied.
  unsigned safeStrCpy(char* destStr, const char* srcStr, int destArraySize) const;
  // Appends as much of srcStr as fits before the terminator; the number appended.
  unsigned safeStrCat(char* destStr, const char* srcStr, int destArraySize) const;
  // Splits dlStr at every dl into serverStr[0..4]; pieces after the fifth are dropped, a
  // piece "&" is stored empty, entries after the last piece are left as they are.
  void ParseDeLimitedSTRs(std::string* serverStr, const std::string& dlStr,
                          const std::string& dl) const;
};
