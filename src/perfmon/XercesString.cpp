// 16-bit XML text holder (see XercesString.h).
#include "perfmon/XercesString.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

namespace perfmon {

namespace {

// The buffer is sized in characters and converted to bytes here. Callers count the terminator in
// chars themselves.
XMLCh* allocate(std::size_t chars) {
  return static_cast<XMLCh*>(
      xercesc::XMLPlatformUtils::fgMemoryManager->allocate(chars * sizeof(XMLCh)));
}

}  // namespace

// A null input gives an empty string, and so does a failed transcode. The library's buffer is
// released once it has been copied.
std::string transcode(const XMLCh* text) {
  if (text == nullptr) {
    return {};
  }
  char* bytes = xercesc::XMLString::transcode(text);
  std::string out = bytes != nullptr ? bytes : "";
  xercesc::XMLString::release(&bytes);
  return out;
}

// A null narrow text leaves _wstr null; size() then reports 0 and begin() returns null.
XercesString::XercesString(const char* narrow)
    : _wstr(narrow != nullptr ? xercesc::XMLString::transcode(narrow) : nullptr) {}

// Deep-copies through the library, so the source stays owned by its caller.
XercesString::XercesString(const XMLCh* copy)
    : _wstr(copy != nullptr ? xercesc::XMLString::replicate(copy) : nullptr) {}

XercesString::XercesString(const XercesString& other)
    : _wstr(other._wstr != nullptr ? xercesc::XMLString::replicate(other._wstr) : nullptr) {}

// Frees the buffer only when one is held. A default-constructed or null-built object frees
// nothing.
XercesString::~XercesString() {
  if (_wstr != nullptr) {
    xercesc::XMLString::release(&_wstr);
  }
}

std::size_t XercesString::size() const {
  return _wstr != nullptr ? xercesc::XMLString::stringLen(_wstr) : 0;
}

// Builds a fresh buffer of own + more + 1 characters and swaps it in for the old one. A null text
// just copies the current content. Example: "ab" appended with "cd" allocates 5 characters holding
// "abcd" and the terminator.
bool XercesString::append(const XMLCh* text) {
  const std::size_t own = size();
  const std::size_t more = text != nullptr ? xercesc::XMLString::stringLen(text) : 0;
  XMLCh* joined = allocate(own + more + 1);
  for (std::size_t i = 0; i < own; ++i) {
    joined[i] = _wstr[i];
  }
  for (std::size_t i = 0; i < more; ++i) {
    joined[own + i] = text[i];
  }
  joined[own + more] = 0;
  if (_wstr != nullptr) {
    xercesc::XMLString::release(&_wstr);
  }
  _wstr = joined;
  return true;
}

bool XercesString::erase(const XMLCh* first, const XMLCh* last) {
  // first and last must lie within [begin(), end()] with first not after last; otherwise nothing
  // changes and false is returned.
  if (last < first || first < begin() || last > end() || _wstr == nullptr) {
    return false;
  }
  const std::size_t from = static_cast<std::size_t>(first - _wstr);
  const std::size_t to = static_cast<std::size_t>(last - _wstr);
  const std::size_t length = size();
  // The loop also copies the terminator down. Example: erasing [1,3) from "abcdef" copies indices
  // 3 to 6 onto 1 to 4, giving "adef".
  for (std::size_t i = 0; to + i <= length; ++i) {
    _wstr[from + i] = _wstr[to + i];
  }
  return true;
}

}  // namespace perfmon
