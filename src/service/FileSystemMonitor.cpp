// inotify on a thread of its own: one blocking descriptor, watches per observed path, events
// decoded from the kernel's records and passed to the path's subject in order. An observer may
// look at the events behind the one it handles; they are read early and handled next.
#include "service/FileSystemMonitor.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"

namespace {

constexpr SDI_SystemBitType kServeDetail = SDI_TFTP_SERVE | SDI_LEVEL_DETAILED;
constexpr SDI_SystemBitType kServeError = SDI_TFTP_SERVE | SDI_LEVEL_ERROR;
// One poll wait per pass of processEvents, so stop() is noticed within about this many
// milliseconds even when the folder is quiet.
constexpr int kPollMilliseconds = 1000;

}  // namespace

// The set bits are named in the table's order, not by bit value: IN_CREATE|IN_ISDIR gives
// "IN_CREATE IN_ISDIR ". A zero mask, or only bits missing from the table, gives an empty string.
std::string iNotifyEvent::MaskString() const {
  struct Bit {
    uint32_t bit;
    const char* name;
  };
  static constexpr Bit kBits[] = {
      {IN_ACCESS, "IN_ACCESS "},           {IN_ATTRIB, "IN_ATTRIB "},
      {IN_CLOSE_WRITE, "IN_CLOSE_WRITE "}, {IN_CLOSE_NOWRITE, "IN_CLOSE_NOWRITE "},
      {IN_CREATE, "IN_CREATE "},           {IN_DELETE, "IN_DELETE "},
      {IN_DELETE_SELF, "IN_DELETE_SELF "}, {IN_MODIFY, "IN_MODIFY "},
      {IN_MOVE_SELF, "IN_MOVE_SELF "},     {IN_MOVED_FROM, "IN_MOVED_FROM "},
      {IN_MOVED_TO, "IN_MOVED_TO "},       {IN_OPEN, "IN_OPEN "},
      {IN_IGNORED, "IN_IGNORED "},         {IN_ISDIR, "IN_ISDIR "},
      {IN_Q_OVERFLOW, "IN_Q_OVERFLOW "},   {IN_UNMOUNT, "IN_UNMOUNT "}};
  std::string text;
  for (const Bit& b : kBits) {
    if ((_mask & b.bit) != 0) {
      text += b.name;
    }
  }
  return text;
}

INotifySubject::~INotifySubject() {
  // Watch descriptor -1, mask 0, flagged destroyed: isInterested passes it to every observer
  // whatever its mask, so each can forget the subject before it is freed.
  changed(iNotifyEvent(-1, 0, 0, "", true));
  observers.clear();
}

void INotifySubject::addObserver(Notifiable* observer) {
  // Only inotify observers take events; anything else is kept as an empty entry.
  observers.push_back(dynamic_cast<INotifyObserver*>(observer) != nullptr ? observer : nullptr);
}

// list::remove drops every entry equal to the pointer, so an observer added twice leaves entirely.
void INotifySubject::removeObserver(Notifiable* observer) { observers.remove(observer); }

void INotifySubject::changed(const iNotifyEvent& event) {
  // A copy: an observer may unregister itself while it is notified.
  const std::list<Notifiable*> current = observers;
  try {
    for (Notifiable* entry : current) {
      // Entries are either null or passed the dynamic_cast in addObserver, so the static cast
      // recovers an INotifyObserver.
      auto* observer = static_cast<INotifyObserver*>(entry);
      if (observer != nullptr && observer->isInterested(event)) {
        observer->notify(event);
      }
    }
  } catch (const std::exception& e) {
    // Caught here so that an observer's exception cannot end the monitor thread.
    tracef(kServeError, "INotifySubject::changed(), observer failed: %s", e.what());
  }
}

INotifyObserver::~INotifyObserver() {
  // Unregistering keeps the subject's list free of a pointer to a destroyed observer;
  // forgetSubject clears the subject once its destroyed notice arrives.
  if (subject != nullptr) {
    subject->removeObserver(this);
  }
}

void INotifyObserver::setSubject(Observable* newSubject, uint32_t mask) {
  subject = newSubject;
  interestedEvents = mask;
  if (subject != nullptr) {
    subject->addObserver(this);
  }
}

FileSystemMonitor::~FileSystemMonitor() {
  // The thread sees the flag within one poll wait and tears down its own watches before the join
  // returns.
  stop();
  if (threadId.joinable()) {
    threadId.join();
  }
  subjects.clear();
  watchedDescriptors.clear();
}

INotifySubject& FileSystemMonitor::observe(const std::string& path, uint32_t eventMask) {
  // operator[] inserts an empty pointer on first use. observe(p, IN_CREATE) then observe(p,
  // IN_DELETE) returns the same subject with mask IN_CREATE|IN_DELETE. Masks are read only in
  // setupWatches, so calls after start add no watch.
  auto& subject = subjects[path];
  if (subject == nullptr) {
    subject = std::make_unique<INotifySubject>(path, eventMask);
  }
  subject->Mask(eventMask);
  return *subject;
}

void FileSystemMonitor::start() {
  // The thread uses this monitor, which the destructor keeps alive by joining.
  threadId = std::thread([this] {
    tracef(kServeDetail, "poll_inotify_observer thread started");
    run();
  });
  // eventQueue is set by the new thread, so this trace may still show -1.
  tracef(kServeDetail, "Thread created[%d] on FD[%d]", threadId.joinable() ? 1 : 0,
         eventQueue.load());
}

void FileSystemMonitor::run() {
  // When inotify cannot be initialised the thread ends at once and no observer hears anything.
  if (setupWatches()) {
    processEvents();
    teardownWatches();
  }
}

bool FileSystemMonitor::setupWatches() {
  eventQueue = inotify_init();
  if (eventQueue < 0) {
    tracef(kServeError, "Inotify init failed.");
    return false;
  }
  for (auto it = subjects.begin(); it != subjects.end();) {
    const int wd = inotify_add_watch(eventQueue, it->first.c_str(), it->second->Mask());
    if (wd < 0) {
      tracef(kServeError, "Adding watch failed for %s", it->first.c_str());
      // Erasing destroys the subject, whose destructor tells its observers it is gone.
      it = subjects.erase(it);
      continue;
    }
    watchedDescriptors.emplace(wd, it->first);
    ++it;
  }
  return true;
}

void FileSystemMonitor::processEvents() {
  tracef(kServeDetail, "Polling FD: [%d]", eventQueue.load());
  while (!isStopped()) {
    if (!readEvents(kPollMilliseconds)) {
      return;
    }
    // A stop leaves the events still queued unhandled.
    while (!queued.empty() && !isStopped()) {
      // Taken off the queue before it is handled: eventFollows may append records behind it while
      // it is handled.
      const iNotifyEvent event = std::move(queued.front());
      queued.pop_front();
      modifySubject(event);
    }
  }
}

bool FileSystemMonitor::readEvents(int waitMilliseconds) {
  pollfd fd{eventQueue.load(), POLLIN, 0};
  int ready = 0;
  do {
    ready = poll(&fd, 1, waitMilliseconds);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) {
    tracef(kServeError, "poll returned -1. err: [%d] %s", errno, std::strerror(errno));
    return false;
  }
  // Everything the kernel holds now, and no more: a stream of new events cannot hold the
  // handling of those read back.
  int pending = 0;
  // A timeout, or a failed size query, reads nothing this pass and keeps the loop going.
  if (ready == 0 || ioctl(eventQueue, FIONREAD, &pending) != 0) {
    return true;
  }
  // Aligned so records can be read as inotify_event; 4096 bytes hold at least one record with the
  // longest name.
  alignas(inotify_event) char buffer[4096];
  // For example, 6000 pending bytes take two reads.
  for (ssize_t taken = 0; taken < pending;) {
    const ssize_t got = read(eventQueue, buffer, sizeof buffer);
    if (got <= 0) {
      tracef(kServeError, "Read from fd failed: [%d] %s", errno, std::strerror(errno));
      // The records of this read are lost, but the loop goes on.
      return true;
    }
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      const auto* record = reinterpret_cast<const inotify_event*>(buffer + at);
      // len counts the name's padding nulls too, so the string ends at the first null.
      const std::string name = record->len != 0 ? std::string(record->name) : "";
      queued.emplace_back(record->wd, record->mask, record->cookie, name);
      // The next record begins after the header and len bytes of name.
      at += static_cast<ssize_t>(sizeof(inotify_event) + record->len);
    }
    taken += got;
  }
  return true;
}

bool FileSystemMonitor::eventFollows(int wd, const std::string& name, uint32_t mask) {
  // A zero wait never blocks; what arrives is queued behind the events not yet handled.
  static_cast<void>(readEvents(0));
  return std::any_of(queued.begin(), queued.end(), [&](const iNotifyEvent& event) {
    return event.wd() == wd && (event.mask() & mask) != 0 && event.name() == name;
  });
}

void FileSystemMonitor::modifySubject(const iNotifyEvent& event) {
  if (event.isOverflow()) {
    // The notice names no watch: any of them may have lost events, so each subject hears of it
    // with its own watch descriptor, and its observers read again what they follow (inotify(7)).
    for (const auto& [wd, path] : watchedDescriptors) {
      tracef(kServeError, "Events of %s lost (inotify queue overflow): the folder is read again",
             path.c_str());
      if (const auto subject = subjects.find(path); subject != subjects.end()) {
        // The forwarded event keeps the overflow mask and carries an empty name.
        subject->second->changed(iNotifyEvent(wd, event.mask(), 0, ""));
      }
    }
    return;
  }
  const auto path = watchedDescriptors.find(event.wd());
  if (path == watchedDescriptors.end()) {
    tracef(kServeError, "[%s], watch descriptor not found", event.name().c_str());
    return;
  }
  const auto subject = subjects.find(path->second);
  if (subject == subjects.end()) {
    tracef(kServeError, "[%s], watch path not found", event.name().c_str());
    return;
  }
  subject->second->changed(event);
}

void FileSystemMonitor::teardownWatches() {
  for (const auto& [wd, path] : watchedDescriptors) {
    // Erasing the subject sends its destroyed notice before the watch is removed.
    subjects.erase(path);
    if (inotify_rm_watch(eventQueue, wd) != 0) {
      tracef(kServeError, "Removing watch failed for %s", path.c_str());
    }
  }
  subjects.clear();
  watchedDescriptors.clear();
  close(eventQueue);
  // getEventQueue then reports that the monitor no longer holds a descriptor.
  eventQueue = -1;
}
