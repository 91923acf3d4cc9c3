// The folder's changes into the file cache and the daylight-saving information.
#include "service/CacheFolderChanges.h"

#include "service/DSTInfo.h"
#include "tftp/TFTPCache.h"

void CacheFolderChanges::trustListFileChanged() {
  m_cache.reloadFileInBinFileCache(m_folder.c_str(), tftp::TFTPCache::kTrustListFile);
}

void CacheFolderChanges::timeZoneFileChanged() { DSTInfo::read(); }

void CacheFolderChanges::folderFileAdded(const std::string& name) {
  m_cache.addToFilelist(m_folder.c_str(), name);
}

void CacheFolderChanges::folderFileRemoved(const std::string& name) {
  m_cache.removeFromFilelist(name);
}
