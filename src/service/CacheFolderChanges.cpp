// The folder's changes into the file cache and the daylight-saving information.
#include "service/CacheFolderChanges.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/FileDescriptor.h"
#include "service/DSTInfo.h"
#include "servicecore/ServiceUtilities.h"
#include "tftp/TFTPCache.h"

bool CacheFolderChanges::trustListFileChanged(const std::function<bool()>& untouched) {
  const char* name = tftp::TFTPCache::kTrustListFile;
  if (m_cache.reloadFileInBinFileCache(m_folder.c_str(), name, untouched)) {
    return true;
  }
  // One the daemon may not open (installed readable by its owner only, or met while descriptors
  // run short) is complete for all the read can tell, and requests are told why they cannot
  // have it rather than "not found"; one it could open and did not take is being written again
  // (or is empty, or gone). O_NONBLOCK: a FIFO at the name cannot hold the monitor.
  const std::string path = m_folder + "/" + name;
  const FileDescriptor file(openServingFile(path.c_str(), O_RDONLY | O_NONBLOCK));
  const bool refused = file.get() < 0 && errno != ENOENT && errno != ENOTDIR;
  return refused && (!untouched || untouched());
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
