// The folder's changes into the file cache and the daylight-saving information.
#include "service/CacheFolderChanges.h"

#include <sys/stat.h>

#include "service/DSTInfo.h"
#include "tftp/TFTPCache.h"

void CacheFolderChanges::trustListFileChanged(const std::function<bool()>& untouched) {
  m_cache.reloadFileInBinFileCache(m_folder.c_str(), tftp::TFTPCache::kTrustListFile, untouched);
}

void CacheFolderChanges::trustListFileRemoved() {
  m_cache.removeFileFromBinFileCache(tftp::TFTPCache::kTrustListFile);
}

void CacheFolderChanges::timeZoneFileChanged() { DSTInfo::read(); }

bool CacheFolderChanges::isHardLink(const std::string& name) {
  // lstat: a symbolic link is never taken for the file it points to.
  struct stat info {};
  const std::string path = m_folder + "/" + name;
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink > 1;
}

ino_t CacheFolderChanges::regularFileInode(const std::string& name) {
  struct stat info {};
  const std::string path = m_folder + "/" + name;
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? info.st_ino : 0;
}

void CacheFolderChanges::folderFileAdded(const std::string& name) {
  m_cache.addToFilelist(m_folder.c_str(), name);
}

void CacheFolderChanges::folderFileRemoved(const std::string& name) {
  m_cache.removeFromFilelist(name);
}

void CacheFolderChanges::readFolderAgain() { m_cache.build_filelist(m_folder.c_str()); }
