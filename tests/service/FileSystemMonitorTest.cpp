// The inotify monitor on a real folder: the trust list and the time-zone version file reach the
// service when written or deleted, the time-zone file also when created; other names do not.
// Which event does what, row by row: a complete trust list (closed, renamed in, linked, given a
// new mode) is loaded, a deleted or moved-away one only dropped, one created anew waits for its
// close, which may come under the name of the unnamed file it was linked from; every file comes
// into and goes out of the disk list, the trust list only after a read that found it complete;
// events lost to an overflow are read from the folder again.
// Subjects merge masks and tell their observers when they go away.
#include "service/FileSystemMonitor.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "service/FolderObserver.h"
#include "service/TraceCapture.h"
#include "support/ChildProcess.h"
#include "support/TempRoot.h"

namespace {

class CountingChanges : public FolderChanges {
 public:
  explicit CountingChanges(bool linked = false) : linked(linked) {}
  const bool linked;                 // what isHardLink answers
  std::atomic<ino_t> inode{42};      // what regularFileInode answers
  std::atomic<bool> complete{true};  // what trustListFileChanged answers
  std::atomic<int> trustList{0};
  std::atomic<int> trustListDropped{0};
  std::atomic<int> timeZone{0};
  std::atomic<int> removed{0};
  std::atomic<int> readAgain{0};
  std::mutex lock;
  std::vector<std::string> added;  // guarded by lock
  // How often the trust list and the time-zone data had been read when the list of files on disk
  // was last made anew. Guarded by lock.
  std::pair<int, int> readBeforeReadAgain{-1, -1};
  std::vector<std::string> calls;  // guarded by lock; "load" and "list <name>", in order
  // FolderChanges
  bool trustListFileChanged(const std::function<bool()>&) override {
    ++trustList;
    std::scoped_lock guard(lock);
    calls.emplace_back("load");
    return complete;
  }
  void trustListFileRemoved() override { ++trustListDropped; }
  void timeZoneFileChanged() override { ++timeZone; }
  bool isHardLink(const std::string&) override { return linked; }
  ino_t regularFileInode(const std::string&) override { return inode; }
  void folderFileAdded(const std::string& name) override {
    std::scoped_lock guard(lock);
    added.push_back(name);
    calls.push_back("list " + name);
  }
  void folderFileRemoved(const std::string&) override { ++removed; }
  std::vector<std::string> callsSoFar() {
    std::scoped_lock guard(lock);
    return calls;
  }
  void readFolderAgain() override {
    std::scoped_lock guard(lock);
    readBeforeReadAgain = {trustList.load(), timeZone.load()};
    ++readAgain;
  }
};

class FileSystemMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    INotifySubject& subject = monitor.observe(root.path().string(), FolderObserver::kMask);
    observer.setup(&changes, subject, FolderObserver::kMask);
    monitor.start();
    // The monitor waits for events once its watches are added.
    ASSERT_TRUE(qtftp::test::waitUntil([&] { return trace.count("Polling FD: [") == 1; }));
  }
  void write(const std::string& name) { std::ofstream(root.path() / name) << "data"; }

  qtftp::test::TraceCapture trace;
  qtftp::test::TempRoot root;
  CountingChanges changes;
  FileSystemMonitor monitor;
  FolderObserver observer;
};

TEST_F(FileSystemMonitorTest, TrustListAndTimeZoneFilesReachTheServiceOtherNamesDoNot) {
  write("CTLFile.tlv.bak");
  write("ctlfile.tlv");
  write("tzupdater.ver");
  ASSERT_TRUE(qtftp::test::waitUntil([&] { return changes.timeZone.load() > 0; }));
  EXPECT_EQ(changes.trustList.load(), 0);

  write("CTLFile.tlv");
  ASSERT_TRUE(qtftp::test::waitUntil([&] { return changes.trustList.load() > 0; }));
  const int afterWrite = changes.trustList.load();
  std::filesystem::remove(root.path() / "CTLFile.tlv");
  EXPECT_TRUE(qtftp::test::waitUntil([&] { return changes.trustListDropped.load() == 1; }));
  EXPECT_EQ(changes.trustList.load(), afterWrite) << "a deletion reads nothing";
}

// A folder observer of a subject of its own, told first of `created` (when given) made with inode
// 42, anew with one link or, when `linked`, as a second name of a complete file; from then on the
// entry's inode number is `inode`.
struct ObservedFolder {
  ObservedFolder(bool linked, const char* created, ino_t inode) : changes(linked) {
    observer.setup(&changes, subject, FolderObserver::kFolderMask);
    if (created != nullptr) {
      subject.changed(iNotifyEvent(1, IN_CREATE, 0, created));
    }
    changes.inode = inode;
  }
  CountingChanges changes;
  INotifySubject subject{"/x", FolderObserver::kFolderMask};
  FolderObserver observer;
};

// Which event of which name reaches the service: a row per name, event and what the entry is
// when the event is handled (a hard link to a complete file, or not; its inode number), after an
// earlier creation anew (inode 42; as a link when the row's entry is one) of the name in the row's
// "created" column. A file made unnamed (O_TMPFILE) and linked into place is closed under "#" and
// its inode number. Each row runs twice: the read of the trust list finds it whole, or finds what
// may be a part; a list read is listed after its read, and only when found whole.
TEST(FolderObserverTest, EachEventOfTheTwoFilesReachesTheServiceAsItsRowSays) {
  struct Case {
    const char* name;
    uint32_t event;
    bool linked;          // the entry has more than one link
    const char* created;  // created anew, and not yet closed, before the row's event
    ino_t inode;          // the entry's inode number at the row's event
    int trustList;
    int trustListDropped;
    int timeZone;
    const char* listed;  // the name that enters the list of files on disk
    int removed;
  };
  // clang-format off
  const Case cases[] = {
      // name            event                  linked created        ino load drop tz listed            rm
      {"CTLFile.tlv",    IN_CLOSE_WRITE,        false, nullptr,       42, 1,   0,   0,  "CTLFile.tlv",     0},
      {"CTLFile.tlv",    IN_DELETE,             false, nullptr,       42, 0,   1,   0,  nullptr,           1},
      {"CTLFile.tlv",    IN_CREATE,             false, nullptr,       42, 0,   0,   0,  nullptr,           0},
      {"CTLFile.tlv",    IN_MOVED_TO,           false, nullptr,       42, 1,   0,   0,  "CTLFile.tlv",     0},
      {"CTLFile.tlv",    IN_MOVED_FROM,         false, nullptr,       42, 0,   1,   0,  nullptr,           1},
      {"tzupdater.ver",  IN_CLOSE_WRITE,        false, nullptr,       42, 0,   0,   1,  "tzupdater.ver",   0},
      {"tzupdater.ver",  IN_DELETE,             false, nullptr,       42, 0,   0,   1,  nullptr,           1},
      {"tzupdater.ver",  IN_CREATE,             false, nullptr,       42, 0,   0,   1,  nullptr,           0},
      {"tzupdater.ver",  IN_MOVED_TO,           false, nullptr,       42, 0,   0,   0,  "tzupdater.ver",   0},
      {"ctlfile.tlv",    IN_CLOSE_WRITE,        false, nullptr,       42, 0,   0,   0,  "ctlfile.tlv",     0},
      {"CTLFile.tlv.bak", IN_CLOSE_WRITE,        false, nullptr,       42, 0,   0,   0,  "CTLFile.tlv.bak", 0},
      {"TZUPDATER.VER",  IN_CLOSE_WRITE,        false, nullptr,       42, 0,   0,   0,  "TZUPDATER.VER",   0},
      {"CTLFile.tlv",    IN_CREATE,             true,  nullptr,       42, 1,   0,   0,  "CTLFile.tlv",     0},
      {"CTLFile.tlv",    IN_DELETE,             true,  nullptr,       42, 0,   1,   0,  nullptr,           1},
      {"CTLFile.tlv",    IN_MOVED_FROM,         true,  nullptr,       42, 0,   1,   0,  nullptr,           1},
      {"CTLFile.tlv",    IN_CLOSE_WRITE,        true,  nullptr,       42, 1,   0,   0,  "CTLFile.tlv",     0},
      {"CTLFile.tlv",    IN_CREATE | IN_ISDIR,  true,  nullptr,       42, 0,   0,   0,  nullptr,           0},
      {"ctlfile.tlv",    IN_MOVED_TO,           false, nullptr,       42, 0,   0,   0,  "ctlfile.tlv",     0},
      {"ctlfile.tlv",    IN_CREATE,             true,  nullptr,       42, 0,   0,   0,  "ctlfile.tlv",     0},
      {"tzupdater.ver",  IN_CREATE,             true,  nullptr,       42, 0,   0,   1,  "tzupdater.ver",   0},
      {"tzupdater.ver",  IN_MOVED_FROM,         false, nullptr,       42, 0,   0,   0,  nullptr,           1},
      {"Load.bin",       IN_CREATE,             false, nullptr,       42, 0,   0,   0,  nullptr,           0},
      {"Load.bin",       IN_CREATE,             true,  nullptr,       42, 0,   0,   0,  "Load.bin",        0},
      {"Load.bin",       IN_CLOSE_WRITE,        false, nullptr,       42, 0,   0,   0,  "Load.bin",        0},
      {"Load.bin",       IN_MOVED_TO,           false, nullptr,       42, 0,   0,   0,  "Load.bin",        0},
      {"Load.bin",       IN_DELETE,             true,  nullptr,       42, 0,   0,   0,  nullptr,           1},
      {"Load.bin",       IN_MOVED_FROM,         false, nullptr,       42, 0,   0,   0,  nullptr,           1},
      {"CTLFile.tlv",    IN_ATTRIB,             false, nullptr,       42, 1,   0,   0,  nullptr,           0},
      {"CTLFile.tlv",    IN_ATTRIB,             false, "CTLFile.tlv", 42, 0,   0,   0,  nullptr,           0},
      {"CTLFile.tlv",    IN_ATTRIB,             false, "Load.bin",    42, 1,   0,   0,  nullptr,           0},
      {"CTLFile.tlv",    IN_CLOSE_WRITE,        false, "CTLFile.tlv", 42, 1,   0,   0,  "CTLFile.tlv",     0},
      {"CTLFile.tlv",    IN_MOVED_TO,           false, "CTLFile.tlv", 42, 1,   0,   0,  "CTLFile.tlv",     0},
      {"CTLFile.tlv",    IN_ATTRIB,             true,  "CTLFile.tlv", 42, 2,   0,   0,  "CTLFile.tlv",     0},
      {"tzupdater.ver",  IN_ATTRIB,             false, nullptr,       42, 0,   0,   0,  nullptr,           0},
      {"CTLFile.tlv",    IN_MODIFY,             false, nullptr,       42, 0,   0,   0,  nullptr,           0},
      {"Load.bin",       IN_MODIFY,             false, nullptr,       42, 0,   0,   0,  nullptr,           0},
      {"Load.bin",       IN_ATTRIB,             false, nullptr,       42, 0,   0,   0,  nullptr,           0},
      {"#42",            IN_CLOSE_WRITE,        false, "CTLFile.tlv", 42, 1,   0,   0,  "CTLFile.tlv",     0},
      {"#42",            IN_CLOSE_WRITE,        false, "Load.bin",    42, 0,   0,   0,  "Load.bin",        0},
      {"#43",            IN_CLOSE_WRITE,        false, "CTLFile.tlv", 42, 0,   0,   0,  "#43",             0},
      {"#42",            IN_CLOSE_WRITE,        false, "CTLFile.tlv", 7,  0,   0,   0,  "#42",             0},
      {"#42",            IN_CLOSE_WRITE,        false, nullptr,       42, 0,   0,   0,  "#42",             0},
      {"#42x",           IN_CLOSE_WRITE,        false, "CTLFile.tlv", 42, 0,   0,   0,  "#42x",            0},
      {"x42",            IN_CLOSE_WRITE,        false, "CTLFile.tlv", 42, 0,   0,   0,  "x42",             0},
      {"#42",            IN_CLOSE_NOWRITE,      false, "CTLFile.tlv", 42, 0,   0,   0,  nullptr,           0},
  };
  // clang-format on
  for (const Case& c : cases) {
    for (const bool complete : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + " " + iNotifyEvent(1, c.event, 0, "").MaskString() +
                   (c.linked ? "linked" : "one link") + " created " +
                   (c.created ? c.created : "-") + " inode " + std::to_string(c.inode) +
                   (complete ? " read whole" : " read a part"));
      ObservedFolder folder(c.linked, c.created, c.inode);
      CountingChanges& changes = folder.changes;
      changes.complete = complete;
      // What the creation before the row's event read and listed (a list linked into place,
      // found whole): the row's event comes after it.
      const int loadedBefore = changes.trustList.load();
      std::vector<std::string> calls = changes.callsSoFar();
      folder.subject.changed(iNotifyEvent(1, c.event, 0, c.name));
      EXPECT_EQ(changes.trustList.load(), c.trustList);
      EXPECT_EQ(changes.trustListDropped.load(), c.trustListDropped);
      EXPECT_EQ(changes.timeZone.load(), c.timeZone);
      // A trust list that is read is listed after the read, and only when it was found whole.
      const int loads = c.trustList - loadedBefore;
      calls.insert(calls.end(), static_cast<std::size_t>(loads), "load");
      const std::string listing = std::string("list ") + (c.listed != nullptr ? c.listed : "");
      const bool listedBefore = std::find(calls.begin(), calls.end(), listing) != calls.end();
      if (c.listed != nullptr && !listedBefore && (complete || loads == 0)) {
        calls.push_back(listing);
      }
      EXPECT_EQ(changes.callsSoFar(), calls);
      EXPECT_EQ(changes.removed.load(), c.removed);
    }
  }
}

// Events were lost (the kernel's queue overflowed; the notice reaches an observer whatever its
// mask): the trust list, the time-zone data and the list of files on disk are read again, once
// each, the list last: a client that finds a file written after the loss listed must not be
// served the trust list or the time-zone data of before it. A list created anew still counts as
// being written after that, so that a change of its mode waits for its close, only while the same
// file stands at its name; one replaced among the lost events is loaded at its next change of mode.
TEST(FolderObserverTest, AnOverflowReadsTheFolderAgainAndKeepsOnlyWritersStillInPlace) {
  struct Case {
    const char* created;  // created anew, and not yet closed, before the overflow
    ino_t inodeAfter;     // the inode number at the name from the overflow on
    int trustListAfterModeChange;
  };
  const Case cases[] = {{nullptr, 42, 2}, {"CTLFile.tlv", 42, 1}, {"CTLFile.tlv", 7, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("created ") + (c.created ? c.created : "-") + " inode after " +
                 std::to_string(c.inodeAfter));
    ObservedFolder folder(false, c.created, c.inodeAfter);
    CountingChanges& changes = folder.changes;
    folder.subject.changed(iNotifyEvent(1, IN_Q_OVERFLOW, 0, ""));
    EXPECT_EQ(changes.readAgain.load(), 1);
    EXPECT_EQ(changes.trustList.load(), 1);
    EXPECT_EQ(changes.timeZone.load(), 1);
    EXPECT_EQ(changes.trustListDropped.load(), 0);
    EXPECT_EQ(changes.removed.load(), 0);
    {
      std::scoped_lock guard(changes.lock);
      EXPECT_EQ(changes.added, std::vector<std::string>{});
      EXPECT_EQ(changes.readBeforeReadAgain, std::make_pair(1, 1));
    }
    folder.subject.changed(iNotifyEvent(1, IN_ATTRIB, 0, "CTLFile.tlv"));
    EXPECT_EQ(changes.trustList.load(), c.trustListAfterModeChange);
  }
}

TEST(INotifySubjectTest, ObservingAPathTwiceMergesTheMasks) {
  FileSystemMonitor monitor;
  INotifySubject& first = monitor.observe("/x", IN_CREATE);
  INotifySubject& second = monitor.observe("/x", IN_DELETE);
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(first.Mask(), static_cast<uint32_t>(IN_CREATE | IN_DELETE));
}

TEST(INotifySubjectTest, ASubjectThatGoesAwayTellsItsObserversWhoForgetIt) {
  CountingChanges changes;
  FolderObserver observer;
  {
    INotifySubject subject("/x", FolderObserver::kMask);
    observer.setup(&changes, subject, FolderObserver::kMask);
    subject.changed(iNotifyEvent(1, IN_CLOSE_WRITE, 0, "CTLFile.tlv"));
    subject.changed(iNotifyEvent(1, IN_OPEN, 0, "CTLFile.tlv"));
    EXPECT_EQ(changes.trustList.load(), 1) << "an event outside the mask is not passed on";
  }
  // The observer's destructor must not touch the subject that is gone (run under ASan).
  SUCCEED();
}

TEST(iNotifyEventTest, MaskStringNamesEverySetBitInOrder) {
  EXPECT_EQ(iNotifyEvent(1, IN_CREATE | IN_CLOSE_WRITE | IN_ISDIR, 0, "").MaskString(),
            "IN_CLOSE_WRITE IN_CREATE IN_ISDIR ");
  EXPECT_EQ(iNotifyEvent(1, 0, 0, "").MaskString(), "");
}

}  // namespace
