// The inotify monitor on a real folder: the trust list and the time-zone version file reach the
// service when written or deleted, the time-zone file also when created (a trust list just
// created is still being written); other names do not; subjects merge masks and tell their
// observers when they go away.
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
  std::atomic<int> trustList{0};
  std::atomic<int> timeZone{0};
  // FolderChanges
  void trustListFileChanged() override { ++trustList; }
  void timeZoneFileChanged() override { ++timeZone; }
  void folderFileAdded(const std::string&) override {}
  void folderFileRemoved(const std::string&) override {}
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
  EXPECT_TRUE(qtftp::test::waitUntil([&] { return changes.trustList.load() > afterWrite; }));
}

// Which event of which name reaches the service: a row per name and event.
TEST(FolderObserverTest, EachEventOfTheTwoFilesReachesTheServiceAsItsRowSays) {
  struct Case {
    const char* name;
    uint32_t event;
    int trustList;
    int timeZone;
  };
  // clang-format off
  const Case cases[] = {
      {"CTLFile.tlv", IN_CLOSE_WRITE, 1, 0},
      {"CTLFile.tlv", IN_DELETE, 1, 0},
      {"CTLFile.tlv", IN_CREATE, 0, 0},
      {"CTLFile.tlv", IN_MOVED_TO, 0, 0},
      {"CTLFile.tlv", IN_MOVED_FROM, 0, 0},
      {"tzupdater.ver", IN_CLOSE_WRITE, 0, 1},
      {"tzupdater.ver", IN_DELETE, 0, 1},
      {"tzupdater.ver", IN_CREATE, 0, 1},
      {"tzupdater.ver", IN_MOVED_TO, 0, 0},
      {"ctlfile.tlv", IN_CLOSE_WRITE, 0, 0},
      {"CTLFile.tlv.bak", IN_CLOSE_WRITE, 0, 0},
      {"TZUPDATER.VER", IN_CLOSE_WRITE, 0, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + iNotifyEvent(1, c.event, 0, "").MaskString());
    CountingChanges changes;
    INotifySubject subject("/x", FolderObserver::kFolderMask);
    FolderObserver observer;
    observer.setup(&changes, subject, FolderObserver::kFolderMask);
    subject.changed(iNotifyEvent(1, c.event, 0, c.name));
    EXPECT_EQ(changes.trustList.load(), c.trustList);
    EXPECT_EQ(changes.timeZone.load(), c.timeZone);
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
