// The service's file cache as the dynamic-file builders read it: built configuration files,
// whole files kept in memory and the per-device trust-list test, with content shared with the
// cache. Installed by the service over its one TFTPCache; any thread (the cache locks itself).
#pragma once

#include "http/DynamicFileServices.h"
#include "tftp/TFTPCache.h"

class TFTPCacheFiles : public DynamicFileCache {
 public:
  explicit TFTPCacheFiles(tftp::TFTPCache& cache) : m_cache(cache) {}

  // DynamicFileCache
  std::optional<CachedFile> find(const std::string& name) override;
  std::optional<CachedFile> binFileCacheFind(const std::string& name) override;
  bool findMatching(const std::string& devicePart) override;

 private:
  tftp::TFTPCache& m_cache;
};
