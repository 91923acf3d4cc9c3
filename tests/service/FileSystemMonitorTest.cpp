// The inotify monitor on a real folder: the trust list and the time-zone version file reach the
// service when written or deleted, the time-zone file also when created; other names do not.
// Which event does what, row by row: a complete trust list (closed, renamed in, linked) is
// loaded, a deleted or moved-away one only dropped, one created anew waits for its close; every
// file comes into and goes out of the disk list. Subjects merge masks and tell their observers
// when they go away.
#include "service/FileSystemMonitor.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "service/FolderObserver.h"
#include "service/TraceCapture.h"
#include "support/ChildProcess.h"
#include "support/TempRoot.h"

namespace {

class CountingChanges : public FolderChanges {
 public:
  explicit CountingChanges(bool linked = false) : linked(linked) {}
  const bool linked;  // what isHardLink answers
  std::atomic<int> trustList{0};
  std::atomic<int> trustListDropped{0};
  std::atomic<int> timeZone{0};
  std::atomic<int> added{0};
  std::atomic<int> removed{0};
  // FolderChanges
  void trustListFileChanged() override { ++trustList; }
  void trustListFileRemoved() override { ++trustListDropped; }
  void timeZoneFileChanged() override { ++timeZone; }
  bool isHardLink(const std::string&) override { return linked; }
  void folderFileAdded(const std::string&) override { ++added; }
  void folderFileRemoved(const std::string&) override { ++removed; }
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

// Which event of which name reaches the service: a row per name, event and what the entry is
// when the event is handled (a hard link to a complete file, or not).
TEST(FolderObserverTest, EachEventOfTheTwoFilesReachesTheServiceAsItsRowSays) {
  struct Case {
    const char* name;
    uint32_t event;
    bool linked;  // the entry has more than one link
    int trustList;
    int trustListDropped;
    int timeZone;
    int added;
    int removed;
  };
  // clang-format off
  const Case cases[] = {
      // name               event                    linked  load drop tz  add rm
      {"CTLFile.tlv",       IN_CLOSE_WRITE,          false,  1,   0,   0,  1,  0},
      {"CTLFile.tlv",       IN_DELETE,               false,  0,   1,   0,  0,  1},
      {"CTLFile.tlv",       IN_CREATE,               false,  0,   0,   0,  0,  0},
      {"CTLFile.tlv",       IN_MOVED_TO,             false,  1,   0,   0,  1,  0},
      {"CTLFile.tlv",       IN_MOVED_FROM,           false,  0,   1,   0,  0,  1},
      {"tzupdater.ver",     IN_CLOSE_WRITE,          false,  0,   0,   1,  1,  0},
      {"tzupdater.ver",     IN_DELETE,               false,  0,   0,   1,  0,  1},
      {"tzupdater.ver",     IN_CREATE,               false,  0,   0,   1,  0,  0},
      {"tzupdater.ver",     IN_MOVED_TO,             false,  0,   0,   0,  1,  0},
      {"ctlfile.tlv",       IN_CLOSE_WRITE,          false,  0,   0,   0,  1,  0},
      {"CTLFile.tlv.bak",   IN_CLOSE_WRITE,          false,  0,   0,   0,  1,  0},
      {"TZUPDATER.VER",     IN_CLOSE_WRITE,          false,  0,   0,   0,  1,  0},
      {"CTLFile.tlv",       IN_CREATE,               true,   1,   0,   0,  1,  0},
      {"CTLFile.tlv",       IN_DELETE,               true,   0,   1,   0,  0,  1},
      {"CTLFile.tlv",       IN_MOVED_FROM,           true,   0,   1,   0,  0,  1},
      {"CTLFile.tlv",       IN_CLOSE_WRITE,          true,   1,   0,   0,  1,  0},
      {"CTLFile.tlv",       IN_CREATE | IN_ISDIR,    true,   0,   0,   0,  0,  0},
      {"ctlfile.tlv",       IN_MOVED_TO,             false,  0,   0,   0,  1,  0},
      {"ctlfile.tlv",       IN_CREATE,               true,   0,   0,   0,  1,  0},
      {"tzupdater.ver",     IN_CREATE,               true,   0,   0,   1,  1,  0},
      {"tzupdater.ver",     IN_MOVED_FROM,           false,  0,   0,   0,  0,  1},
      {"Load.bin",          IN_CREATE,               false,  0,   0,   0,  0,  0},
      {"Load.bin",          IN_CREATE,               true,   0,   0,   0,  1,  0},
      {"Load.bin",          IN_CLOSE_WRITE,          false,  0,   0,   0,  1,  0},
      {"Load.bin",          IN_MOVED_TO,             false,  0,   0,   0,  1,  0},
      {"Load.bin",          IN_DELETE,               true,   0,   0,   0,  0,  1},
      {"Load.bin",          IN_MOVED_FROM,           false,  0,   0,   0,  0,  1},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + iNotifyEvent(1, c.event, 0, "").MaskString() +
                 (c.linked ? "linked" : "one link"));
    CountingChanges changes(c.linked);
    INotifySubject subject("/x", FolderObserver::kFolderMask);
    FolderObserver observer;
    observer.setup(&changes, subject, FolderObserver::kFolderMask);
    subject.changed(iNotifyEvent(1, c.event, 0, c.name));
    EXPECT_EQ(changes.trustList.load(), c.trustList);
    EXPECT_EQ(changes.trustListDropped.load(), c.trustListDropped);
    EXPECT_EQ(changes.timeZone.load(), c.timeZone);
    EXPECT_EQ(changes.added.load(), c.added);
    EXPECT_EQ(changes.removed.load(), c.removed);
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
