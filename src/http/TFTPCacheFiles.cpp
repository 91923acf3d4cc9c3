// Lookups in the file cache for the dynamic-file builders.
#include "http/TFTPCacheFiles.h"

std::optional<CachedFile> TFTPCacheFiles::find(const std::string& name) {
  int length = 0;
  std::string key;
  tftp::E_RecordState state = tftp::RECORD_FREE;
  FileResponseInfo::SharedContent content = m_cache.Find(name.c_str(), length, key, state);
  if (!content) {
    return std::nullopt;  // absent, or a record whose form lives on disk
  }
  return CachedFile{std::move(content), length};
}

std::optional<CachedFile> TFTPCacheFiles::binFileCacheFind(const std::string& name) {
  int length = 0;
  FileResponseInfo::SharedContent content = m_cache.BinFileCacheFind(name.c_str(), length);
  if (!content) {
    return std::nullopt;
  }
  return CachedFile{std::move(content), length};
}

bool TFTPCacheFiles::findMatching(const std::string& devicePart) {
  return m_cache.FindMatching(devicePart.c_str());
}
