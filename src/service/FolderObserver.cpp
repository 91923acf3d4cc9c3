// Only the two files' exact names count: "CTLFile.tlv.bak" or "old-tzupdater.ver" change nothing.
// The trust list is loaded when it is closed after writing or deleted, never when it is created.
// Every other file of the folder only comes into or goes out of the list of files on disk.
#include "service/FolderObserver.h"

#include <sys/inotify.h>

#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"

namespace {

constexpr SDI_SystemBitType kServeDetail = SDI_TFTP_SERVE | SDI_LEVEL_DETAILED;
constexpr SDI_SystemBitType kServeError = SDI_TFTP_SERVE | SDI_LEVEL_ERROR;

}  // namespace

void FolderObserver::setup(FolderChanges* changes, Observable& subject, uint32_t mask) {
  m_changes = changes;
  setSubject(&subject, mask);
}

void FolderObserver::notify(iNotifyEvent event) {
  SDIScope scope("FolderObserver::notify", SDI_TFTP_SERVE);
  tracef(kServeDetail, "Event received.");
  if (event.isDestroyed()) {
    tracef(kServeDetail, "Subject destroyed.");
    forgetSubject();
    return;
  }
  const std::string name = event.name();
  handleFolderUpdate(event);
  // The two watched files see only the events they always saw; moves serve the disk list.
  if ((event.mask() & kMask) == 0) {
    return;
  }
  if (name == "CTLFile.tlv") {
    handleCTLFileUpdate(event);
  } else if (name == "tzupdater.ver") {
    handleTZVerFileUpdate(event);
  }
}

void FolderObserver::handleCTLFileUpdate(const iNotifyEvent& event) {
  tracef(kServeDetail, "FolderObserver::handleCTLFileUpdate Event=[%s]",
         event.MaskString().c_str());
  if ((event.mask() & kMask) == 0) {
    tracef(kServeError, "Unhandled event!");
    return;
  }
  // A trust list just created is still being written: read now, it would be served empty or
  // cut short until its writer closes it. The close after writing loads it whole.
  if ((event.mask() & (IN_CLOSE_WRITE | IN_DELETE)) == 0) {
    tracef(kServeDetail, "Trust list created, loaded when it is closed after writing.");
    return;
  }
  if (m_changes != nullptr) {
    m_changes->trustListFileChanged();
  }
}

void FolderObserver::handleTZVerFileUpdate(const iNotifyEvent& event) {
  tracef(kServeDetail, "FolderObserver::handleTZVerFileUpdate Event=[%s]",
         event.MaskString().c_str());
  if ((event.mask() & kMask) == 0) {
    tracef(kServeError, "Unhandled event!");
    return;
  }
  if (m_changes != nullptr) {
    m_changes->timeZoneFileChanged();
  }
}

void FolderObserver::handleFolderUpdate(const iNotifyEvent& event) {
  tracef(kServeDetail, "Update [%s] for name[%s]", event.MaskString().c_str(),
         event.name().c_str());
  if (m_changes == nullptr || event.name().empty() || (event.mask() & IN_ISDIR) != 0) {
    return;
  }
  // A created file is still being written: it is listed when it is closed after writing.
  if ((event.mask() & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0) {
    m_changes->folderFileAdded(event.name());
  } else if ((event.mask() & (IN_DELETE | IN_MOVED_FROM)) != 0) {
    m_changes->folderFileRemoved(event.name());
  }
}
