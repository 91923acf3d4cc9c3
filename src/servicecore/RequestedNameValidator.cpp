// Names are judged by their path components: "a..b" is a plain file name, while "..", "../x"
// and "x\..\y" climb out of the folder (TFTP clients send either separator).
#include "servicecore/RequestedNameValidator.h"

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

}  // namespace

bool isSafeRequestedName(std::string_view name) {
  if (name.empty() || isSeparator(name.front())) {
    return false;
  }
  std::size_t componentStart = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && isControl(name[i])) {
      return false;
    }
    if (i == name.size() || isSeparator(name[i])) {
      if (name.substr(componentStart, i - componentStart) == "..") {
        return false;
      }
      componentStart = i + 1;
    }
  }
  return true;
}
