// Small string helpers of the trace library, used by the trace settings readers to fill the
// fixed-size members of SDIBaseConfigData. Stateless; safe on any thread.
#pragma once

#include <cstddef>

class SDIUtility {
 public:
  // Copies at most size - 1 characters of `source` into `destination` (a buffer of `size`
  // bytes) and always terminates it; a null source gives "". Returns `destination`.
  static char* safeStrCpy(char* destination, const char* source, std::size_t size);
};
