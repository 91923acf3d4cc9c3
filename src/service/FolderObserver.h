// The observer of the TFTP folder: a complete new trust list ("CTLFile.tlv": closed after writing,
// renamed into place or linked there) or its removal, and a write, creation or deletion of the
// time-zone version file ("tzupdater.ver"), is handed to the service through FolderChanges, and so
// is every file written, moved in, linked, deleted or moved out, so that the list of files on disk
// follows the folder. Runs on the file-system monitor's thread.
#pragma once

#include <memory>
#include <string>

#include "service/FileSystemMonitor.h"

// What the service does when one of the two files changes: the trust list goes into the file
// cache again or leaves it, the time-zone data is read again; and when any file of the folder
// comes or goes.
class FolderChanges {
 public:
  virtual ~FolderChanges() = default;
  // A complete trust list is in place: read it whole into the cache.
  virtual void trustListFileChanged() = 0;
  // The trust list was deleted or moved away: drop the cached one without reading the name.
  virtual void trustListFileRemoved() = 0;
  virtual void timeZoneFileChanged() = 0;
  // Whether `name` (an entry of the folder itself) is a regular file, not reached through a
  // symbolic link, with more than one link: a file just created so is a hard link to a file
  // that already existed, complete, where one with a single link is still being written.
  virtual bool isHardLink(const std::string& name) = 0;
  // `name` (an entry of the folder itself) was written, moved in or linked there.
  virtual void folderFileAdded(const std::string& name) = 0;
  // `name` was deleted or moved out.
  virtual void folderFileRemoved(const std::string& name) = 0;
};
using FolderChangesPtr = std::unique_ptr<FolderChanges>;

class FolderObserver : public INotifyObserver {
 public:
  static constexpr uint32_t kMask = 0x308;  // IN_CLOSE_WRITE | IN_CREATE | IN_DELETE
  // kMask and the moves into and out of the folder (IN_MOVED_FROM | IN_MOVED_TO): a file that is
  // renamed into place is as new as one written there.
  static constexpr uint32_t kFolderMask = kMask | 0xC0;

  void setup(FolderChanges* changes, Observable& subject, uint32_t mask);

  // Notifiable
  void notify(iNotifyEvent event) override;

 private:
  // `linked`: the event is the creation of a hard link to a complete file.
  void handleCTLFileUpdate(const iNotifyEvent& event, bool linked);
  void handleTZVerFileUpdate(const iNotifyEvent& event);
  void handleFolderUpdate(const iNotifyEvent& event, bool linked);
  bool createdAsLink(const iNotifyEvent& event) const;

  FolderChanges* m_changes = nullptr;  // not owned
};
