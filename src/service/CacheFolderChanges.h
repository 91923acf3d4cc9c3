// The service's answer to changes in the TFTP folder: the trust list is reloaded into the file
// cache or dropped from it, the time-zone data is read again, and files that come or go enter or
// leave the list of files on disk at once instead of at the next full build; when events were
// lost, the list is made anew from the folder. Called on the file-system monitor's thread; the
// cache takes its own lock.
#pragma once

#include <string>

#include "service/FolderObserver.h"

namespace tftp {
class TFTPCache;
}

class CacheFolderChanges : public FolderChanges {
 public:
  // `folder` is the watched TFTP folder as a real path (QTFTP_ROOT applied).
  CacheFolderChanges(tftp::TFTPCache& cache, std::string folder)
      : m_cache(cache), m_folder(std::move(folder)) {}

  // FolderChanges
  bool trustListFileChanged(const std::function<bool()>& untouched) override;
  void trustListFileRemoved() override;
  void timeZoneFileChanged() override;
  bool isHardLink(const std::string& name) override;
  ino_t regularFileInode(const std::string& name) override;
  void folderFileAdded(const std::string& name) override;
  void folderFileRemoved(const std::string& name) override;
  void readFolderAgain() override;

 private:
  tftp::TFTPCache& m_cache;
  const std::string m_folder;
};
