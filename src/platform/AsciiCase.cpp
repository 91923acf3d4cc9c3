/*
 * Lowers only the bytes 'A' to 'Z', one at a time, and asciiLower copies the view and lowers that
 * copy in place.
 */
#include "platform/AsciiCase.h"

namespace platform {

void asciiLowerInPlace(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
}

std::string asciiLower(std::string_view text) {
  std::string lowered(text);
  asciiLowerInPlace(lowered);
  return lowered;
}

}  // namespace platform
