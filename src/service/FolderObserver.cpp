// Only the two files' exact names count: "CTLFile.tlv.bak" or "old-tzupdater.ver" change nothing.
// The trust list is loaded when a complete one is in place (closed after writing, renamed over
// the name, linked to it, given a new mode or owner) and dropped when it is deleted or moved
// away; a list just created anew is still being written and waits for its close, also when its
// mode changes meanwhile, and enters the list of files on disk only once a read found it complete.
// Every other file of the folder only comes into or goes out of the list of files on disk. When
// events were lost, what they would have said is read from the folder.
#include "service/FolderObserver.h"

#include <sys/inotify.h>

#include <algorithm>
#include <charconv>
#include <iterator>

#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"

namespace {

constexpr SDI_SystemBitType kServeDetail = SDI_TFTP_SERVE | SDI_LEVEL_DETAILED;
constexpr SDI_SystemBitType kServeError = SDI_TFTP_SERVE | SDI_LEVEL_ERROR;
constexpr const char* kTrustListName = "CTLFile.tlv";
// Events after which another file, or none, stands at the name.
constexpr uint32_t kReplaced = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// A complete file stands at the name after the event: closed after writing, renamed in, or
// linked there as a second name of a file that already existed.
bool putsFileInPlace(const iNotifyEvent& event, bool linked) {
  return (event.mask() & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0 || linked;
}

}  // namespace

void FolderObserver::setup(FolderChanges* changes, Observable& subject, uint32_t mask,
                           FileSystemMonitor* monitor) {
  m_changes = changes;
  m_monitor = monitor;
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
  if (event.isOverflow()) {
    readFolderAgain(event);
    return;
  }
  if ((event.mask() & IN_CLOSE_WRITE) != 0) {
    if (const auto linkedName = linkedNameOf(event.name())) {
      tracef(kServeDetail, "Unnamed file [%s] closed as [%s]", event.name().c_str(),
             linkedName->c_str());
      event = iNotifyEvent(event.wd(), event.mask(), 0, *linkedName);
    }
  }
  const std::string name = event.name();
  // Asked once, so that the disk list and the trust list take the same view of the new entry.
  const bool linked = createdAsLink(event);
  // Whether the entry was being written before this event.
  const bool writing =
      m_beingWritten.count(name) != 0 || (name == kTrustListName && m_trustListRewritten);
  trackWriting(event, linked);
  handleFolderUpdate(event, linked);
  if (name == kTrustListName) {
    handleCTLFileUpdate(event, linked, writing);
  } else if (name == "tzupdater.ver" && (event.mask() & kMask) != 0) {
    // The time-zone file sees only the events it always saw; moves serve the disk list.
    handleTZVerFileUpdate(event);
  }
}

bool FolderObserver::createdAsLink(const iNotifyEvent& event) const {
  return m_changes != nullptr && (event.mask() & IN_CREATE) != 0 &&
         (event.mask() & IN_ISDIR) == 0 && !event.name().empty() &&
         m_changes->isHardLink(event.name());
}

std::optional<std::string> FolderObserver::linkedNameOf(const std::string& unnamed) {
  if (m_changes == nullptr || unnamed.size() < 2 || unnamed[0] != '#' ||
      m_beingWritten.count(unnamed) != 0) {
    return std::nullopt;
  }
  // Digits only: from_chars takes no sign or blank, and must reach the end.
  unsigned long long inode = 0;
  const char* end = unnamed.data() + unnamed.size();
  if (std::from_chars(unnamed.data() + 1, end, inode).ptr != end) {
    return std::nullopt;
  }
  const auto found = std::find_if(m_beingWritten.begin(), m_beingWritten.end(),
                                  [inode](const auto& entry) { return entry.second == inode; });
  if (found == m_beingWritten.end()) {
    return std::nullopt;
  }
  std::string name = found->first;
  // The name may stand for another file by now: then the unnamed one is not there any more.
  if (m_changes->regularFileInode(name) != inode) {
    m_beingWritten.erase(found);
    return std::nullopt;
  }
  return name;
}

void FolderObserver::trackWriting(const iNotifyEvent& event, bool linked) {
  const std::string name = event.name();
  if (m_changes == nullptr || name.empty() || (event.mask() & IN_ISDIR) != 0) {
    return;
  }
  if (name == kTrustListName) {
    // Written again until its close; a new file at the name starts anew.
    m_trustListRewritten =
        (event.mask() & IN_MODIFY) != 0 ||
        (m_trustListRewritten && (event.mask() & (IN_CLOSE_WRITE | kReplaced)) == 0);
  }
  if ((event.mask() & IN_CREATE) != 0 && !linked) {
    if (const ino_t inode = m_changes->regularFileInode(name); inode != 0) {
      m_beingWritten[name] = inode;
    }
  } else if ((event.mask() & (IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) != 0) {
    m_beingWritten.erase(name);
  }
}

void FolderObserver::handleCTLFileUpdate(const iNotifyEvent& event, bool linked, bool writing) {
  tracef(kServeDetail, "FolderObserver::handleCTLFileUpdate Event=[%s]",
         event.MaskString().c_str());
  if ((event.mask() & kFolderMask) == 0) {
    tracef(kServeError, "Unhandled event!");
    return;
  }
  if (m_changes == nullptr) {
    return;
  }
  // Written again: its close loads it.
  if ((event.mask() & IN_MODIFY) != 0) {
    return;
  }
  // Whatever stands at the name by the time a deletion is handled may be a new list still being
  // written: reading it would serve it cut short or empty. The cached list goes, requests find
  // it missing, and the new one's close, rename or link loads it whole.
  if ((event.mask() & (IN_DELETE | IN_MOVED_FROM)) != 0) {
    tracef(kServeDetail, "Trust list removed, loaded again when a complete one is in place.");
    m_changes->trustListFileRemoved();
    return;
  }
  // A trust list just created is still being written, and its close after writing loads it;
  // one created as a second name of a file that already existed is complete and loads now.
  if ((event.mask() & IN_CREATE) != 0 && !linked) {
    tracef(kServeDetail, "Trust list created, loaded when it is closed after writing.");
    return;
  }
  // A new mode or owner makes a list readable that its writer wrote unreadable and closed
  // (install); given to a list created anew or written again and not yet closed, it leaves that
  // list unfinished.
  if ((event.mask() & (IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE)) == 0 && writing) {
    tracef(kServeDetail, "Trust list still being written, loaded when it is closed after writing.");
    return;
  }
  // Closed after writing, renamed into place, linked to a complete file or given a new mode. The
  // name enters the list of files on disk after the read, and only when it found the list
  // complete: a request would otherwise be served from the file at the name while it is read, or
  // after a read not taken because the next writer had begun, by then that writer's first part,
  // with nothing cached to answer first when that writer deleted the list before.
  if (m_changes->trustListFileChanged(untouchedAfter(event)) && putsFileInPlace(event, linked)) {
    m_changes->folderFileAdded(event.name());
  }
}

std::function<bool()> FolderObserver::untouchedAfter(const iNotifyEvent& event) {
  if (m_monitor == nullptr) {
    return {};
  }
  // A writer that begins again right after this close (or a deletion, or another file put at
  // the name) before the read is done leaves its events behind this one: what was read may be
  // that writer's first part, or nothing.
  return [monitor = m_monitor, wd = event.wd(), name = event.name()] {
    return !monitor->eventFollows(wd, name, IN_MODIFY | kReplaced);
  };
}

void FolderObserver::readFolderAgain(const iNotifyEvent& overflow) {
  if (m_changes == nullptr) {
    return;
  }
  // An entry created anew that another file, or none, stands in place of by now was closed,
  // deleted or replaced among the lost events: left as being written, a later change of mode
  // would never load the list.
  for (auto entry = m_beingWritten.begin(); entry != m_beingWritten.end();) {
    entry = m_changes->regularFileInode(entry->first) == entry->second
                ? std::next(entry)
                : m_beingWritten.erase(entry);
  }
  // The list may have been put in place, written again or deleted among the lost events, and
  // whether a writer still has it open is not known: it is read, and taken unless it is written
  // again, deleted or replaced by the end of the read (an empty or unreadable one keeps the
  // cached list; one that is gone drops it).
  m_changes->trustListFileChanged(
      untouchedAfter(iNotifyEvent(overflow.wd(), 0, 0, kTrustListName)));
  m_changes->timeZoneFileChanged();
  // The list of files on disk last: once a file written after the loss is listed, the folder has
  // been read again whole.
  m_changes->readFolderAgain();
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

void FolderObserver::handleFolderUpdate(const iNotifyEvent& event, bool linked) {
  tracef(kServeDetail, "Update [%s] for name[%s]", event.MaskString().c_str(),
         event.name().c_str());
  if (m_changes == nullptr || event.name().empty() || (event.mask() & IN_ISDIR) != 0) {
    return;
  }
  // A created file is still being written and is listed when it is closed after writing; a
  // hard link to a complete file is listed at once. The trust list is listed by its load.
  if (putsFileInPlace(event, linked)) {
    if (event.name() != kTrustListName) {
      m_changes->folderFileAdded(event.name());
    }
  } else if ((event.mask() & (IN_DELETE | IN_MOVED_FROM)) != 0) {
    m_changes->folderFileRemoved(event.name());
  }
}
