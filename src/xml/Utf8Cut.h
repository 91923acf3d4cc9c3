// Cutting a text to a byte length without splitting a UTF-8 character: the builders cut user
// names and passwords to the lengths phones accept, and a half character would make the
// document's text invalid. Stateless: any thread.
#pragma once

#include <cstddef>
#include <string>

// Keeps at most `maxBytes` bytes of `text`, fewer when the cut would fall inside a multi-byte
// character (the whole character goes); returns `text`.
inline std::string& cutUtf8(std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) {
    return text;
  }
  std::size_t end = maxBytes;
  // Continuation bytes are 10xxxxxx; back off to the lead byte of the character at the cut.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  text.resize(end);
  return text;
}
