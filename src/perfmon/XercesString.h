// One text in the XML parser library's 16-bit character type, owned and freed through the
// library's memory manager. Plain value type; one thread at a time.
#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <cstddef>
#include <string>

namespace perfmon {

// 16-bit parser text as narrow text through the library's local-code-page transcoder.
std::string transcode(const XMLCh* text);

class XercesString {
 public:
  XercesString() = default;
  explicit XercesString(const char* narrow);
  explicit XercesString(XMLCh* adopt) : _wstr(adopt) {}
  explicit XercesString(const XMLCh* copy);
  XercesString(const XercesString& other);
  XercesString& operator=(const XercesString& other) = delete;
  ~XercesString();

  bool append(const XMLCh* text);
  bool erase(const XMLCh* first, const XMLCh* last);
  const XMLCh* begin() const { return _wstr; }
  const XMLCh* end() const { return _wstr + size(); }
  std::size_t size() const;
  XMLCh& operator[](std::size_t i) { return _wstr[i]; }
  XMLCh operator[](std::size_t i) const { return _wstr[i]; }
  operator const XMLCh*() const { return _wstr; }

 private:
  XMLCh* _wstr = nullptr;
};

}  // namespace perfmon
