// Bounded string copy for the fixed-size members of the trace settings record.
// Stateless; any thread.
#include "platform/trace/SDIUtility.h"

#include <cstring>

char* SDIUtility::safeStrCpy(char* destination, const char* source, std::size_t size) {
  if (destination == nullptr || size == 0) {
    return destination;
  }
  const std::size_t length = source == nullptr ? 0 : ::strnlen(source, size - 1);
  if (length > 0) {
    std::memcpy(destination, source, length);
  }
  destination[length] = '\0';
  return destination;
}
