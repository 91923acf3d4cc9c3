// The observer of the TFTP folder: a complete new trust list ("CTLFile.tlv": closed after writing,
// renamed into place, linked there, or given a new mode or owner) or its removal, and a write,
// creation or deletion of the time-zone version file ("tzupdater.ver"), is handed to the service
// through FolderChanges, and so is every file written, moved in, linked, deleted or moved out, so
// that the list of files on disk follows the folder. When events were lost, the folder is read
// again: the list of files on disk, the time-zone data and the trust list. Runs on the file-system
// monitor's thread.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "service/FileSystemMonitor.h"

// What the service does when one of the two files changes: the trust list goes into the file
// cache again or leaves it, the time-zone data is read again; and when any file of the folder
// comes or goes.
class FolderChanges {
 public:
  virtual ~FolderChanges() = default;
  // A complete trust list is in place: read it whole into the cache. `untouched`, when given, is
  // asked once the list has been read: false when the list was written again, deleted or
  // replaced since the event that made it be read, so that what was read may be a part of it
  // (the cached list is kept then, and the next close loads the new one). true when the list at
  // the name was found complete: taken into the cache, or one the daemon may not open (readable
  // by its owner only) left alone meanwhile; false when what stands at the name may be a part.
  virtual bool trustListFileChanged(const std::function<bool()>& untouched) = 0;
  // The trust list was deleted or moved away: drop the cached one without reading the name.
  virtual void trustListFileRemoved() = 0;
  virtual void timeZoneFileChanged() = 0;
  // Whether `name` (an entry of the folder itself) is a regular file, not reached through a
  // symbolic link, with more than one link: a file just created so is a hard link to a file
  // that already existed, complete, where one with a single link is still being written.
  virtual bool isHardLink(const std::string& name) = 0;
  // The inode number of `name` (an entry of the folder itself) when it is a regular file, not
  // reached through a symbolic link; 0 otherwise.
  virtual ino_t regularFileInode(const std::string& name) = 0;
  // `name` (an entry of the folder itself) was written, moved in or linked there.
  virtual void folderFileAdded(const std::string& name) = 0;
  // `name` was deleted or moved out.
  virtual void folderFileRemoved(const std::string& name) = 0;
  // Events of the folder were lost (the kernel's queue overflowed): the list of files on disk is
  // made anew from the folder.
  virtual void readFolderAgain() = 0;
};
using FolderChangesPtr = std::unique_ptr<FolderChanges>;

class FolderObserver : public INotifyObserver {
 public:
  static constexpr uint32_t kMask = 0x308;  // IN_CLOSE_WRITE | IN_CREATE | IN_DELETE
  // kMask, the moves into and out of the folder (IN_MOVED_FROM | IN_MOVED_TO): a file that is
  // renamed into place is as new as one written there; changes of mode or owner (IN_ATTRIB): a
  // list written unreadable and then given its mode (install) is complete only then; and writes
  // (IN_MODIFY): a list written again is not complete until its close. Writes are asked for
  // every file, a third event for each new one, since a mask cannot name one file: a watch of the
  // list's own file would be set only once its creation is handled, too late for a rewrite begun
  // before.
  static constexpr uint32_t kFolderMask = kMask | 0xC0 | 0x4 | 0x2;

  // `monitor` (the one whose subject this is; may be null) lets a read of the trust list be
  // checked against the events that came after the one that made it be read.
  void setup(FolderChanges* changes, Observable& subject, uint32_t mask,
             FileSystemMonitor* monitor = nullptr);

  // Notifiable
  void notify(iNotifyEvent event) override;

 private:
  // `linked`: the event is the creation of a hard link to a complete file; `writing`: the list
  // was created anew and its writer has not closed it yet.
  void handleCTLFileUpdate(const iNotifyEvent& event, bool linked, bool writing);
  void handleTZVerFileUpdate(const iNotifyEvent& event);
  void handleFolderUpdate(const iNotifyEvent& event, bool linked);
  // Events of the folder were lost: everything the events would have said is read from it.
  void readFolderAgain(const iNotifyEvent& overflow);
  bool createdAsLink(const iNotifyEvent& event) const;
  // The name now linked to the unnamed file ("#<inode number>") whose writer closed it.
  std::optional<std::string> linkedNameOf(const std::string& unnamed);
  // Follows which entries were created anew and are still open for writing, and whether the
  // trust list is written again.
  void trackWriting(const iNotifyEvent& event, bool linked);
  // Whether the trust list read for `event` was left alone until the read was done.
  std::function<bool()> untouchedAfter(const iNotifyEvent& event);

  FolderChanges* m_changes = nullptr;      // not owned
  FileSystemMonitor* m_monitor = nullptr;  // not owned
  // The trust list was written since its last close (rewritten in place). Monitor thread only.
  bool m_trustListRewritten = false;
  // Entries created with one link whose writer has not closed them yet, with their inode
  // numbers: a file linked into place from an unnamed one (O_TMPFILE) is closed under
  // "#<inode number>", never under its name. Monitor thread only.
  std::map<std::string, ino_t> m_beingWritten;
};
