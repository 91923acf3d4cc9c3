// The inotify monitor on a real folder: the trust list and the time-zone version file reach the
// service when written, created or deleted; other names do not; subjects merge masks and tell
// their observers when they go away.
#include "service/FileSystemMonitor.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "service/FolderObserver.h"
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
    // The watch exists once the thread has its descriptor.
    ASSERT_TRUE(qtftp::test::waitUntil([&] { return monitor.getEventQueue() >= 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  void write(const std::string& name) { std::ofstream(root.path() / name) << "data"; }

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
