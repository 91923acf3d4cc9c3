// The observer of the TFTP folder: a write, creation or deletion of the trust list
// ("CTLFile.tlv") or of the time-zone version file ("tzupdater.ver") is handed to the service
// through FolderChanges. Runs on the file-system monitor's thread.
#pragma once

#include <memory>

#include "service/FileSystemMonitor.h"

// What the service does when one of the two files changes: the trust list goes into the file
// cache again, the time-zone data is read again.
class FolderChanges {
 public:
  virtual ~FolderChanges() = default;
  virtual void trustListFileChanged() = 0;
  virtual void timeZoneFileChanged() = 0;
};
using FolderChangesPtr = std::unique_ptr<FolderChanges>;

class FolderObserver : public INotifyObserver {
 public:
  static constexpr uint32_t kMask = 0x308;  // IN_CLOSE_WRITE | IN_CREATE | IN_DELETE

  void setup(FolderChanges* changes, Observable& subject, uint32_t mask);

  // Notifiable
  void notify(iNotifyEvent event) override;

 private:
  void handleCTLFileUpdate(const iNotifyEvent& event);
  void handleTZVerFileUpdate(const iNotifyEvent& event);

  FolderChanges* m_changes = nullptr;  // not owned
};
