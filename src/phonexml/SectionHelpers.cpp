// Helpers shared by the phone sections.
#include "phonexml/SectionHelpers.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"

#include "xml/CXMLStatic.h"

namespace phonexml {

// The cached text must be exactly "T": lowercase "t", "TRUE" or "T " with a trailing space all
// read as false.
bool paramIsT(const std::string& name) {
  return CXMLStatic::XMLEnterpriseParamsCache.GetString(name) == "T";
}

bool ipv6Enabled() { return paramIsT("EnableIPV6"); }

bool decryptSecret(const std::string& stored, std::string& clear, const char* what) {
  // Emptied first, so a failed decryption leaves "" in `clear` and never a value from an earlier
  // call.
  clear.clear();
  if (stored.empty()) {
    return true;
  }
  unsigned char* raw = nullptr;
  const bool ok = decryptCredentials(reinterpret_cast<const unsigned char*>(stored.c_str()), &raw);
  // The buffer is released on every path, also after a failure that stored a pointer.
  const std::unique_ptr<unsigned char, decltype(&std::free)> owned(raw, &std::free);
  // A success that hands back no buffer also counts as a failure.
  if (!ok || raw == nullptr) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "%s could not be decrypted: not written as stored",
           what);
    return false;
  }
  clear = reinterpret_cast<const char*>(raw);
  return true;
}

std::string formatted(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  // vsnprintf stops at 511 bytes and always ends the buffer with a null, so a 600-byte name comes
  // back as its first 511 bytes.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

}  // namespace phonexml
