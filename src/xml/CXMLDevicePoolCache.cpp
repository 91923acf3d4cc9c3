// The roaming exchange of one element and the full build's clear.
#include "xml/CXMLDevicePoolCache.h"

// Only the first match of each mark is used. Example with tag srstInfo: dest
// <p><srstInfo>a</srstInfo></p> and source <srstInfo>b</srstInfo> give
// <p><srstInfo>b</srstInfo></p>, because the closing tags stay in place.
void CXMLDevicePoolCache::ReplaceTags(std::string& dest, const std::string& source,
                                      const std::string& tag) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLDevicePoolCache::ReplaceTags");
  const std::string open = "<" + tag;
  const std::string close = "</" + tag;
  const auto sourceBegin = source.find(open);
  const auto sourceEnd = source.find(close);
  if (sourceBegin == std::string::npos || sourceEnd == std::string::npos ||
      sourceEnd < sourceBegin) {
    return;
  }
  const auto destBegin = dest.find(open);
  const auto destEnd = dest.find(close);
  if (destBegin == std::string::npos || destEnd == std::string::npos || destEnd < destBegin) {
    return;
  }
  dest.replace(destBegin, destEnd - destBegin, source, sourceBegin, sourceEnd - sourceBegin);
}

// Bumping the generation under the write lock makes any miss built before this clear skip storing
// its fragment.
void CXMLDevicePoolCache::Clear() {
  RWLockWriteGuard write(lock);
  m_Cache.clear();
  ++m_generation;
}
