// Helpers shared by the phone sections.
#include "phonexml/SectionHelpers.h"

#include <cstdarg>
#include <cstdio>

#include "xml/CXMLStatic.h"

namespace phonexml {

bool paramIsT(const std::string& name) {
  return CXMLStatic::XMLEnterpriseParamsCache.GetString(name) == "T";
}

bool ipv6Enabled() { return paramIsT("EnableIPV6"); }

std::string formatted(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

}  // namespace phonexml
