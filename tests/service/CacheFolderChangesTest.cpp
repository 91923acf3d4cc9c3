// The TFTP folder watched for real: files written, moved in, deleted or moved out reach the list
// of files on disk without a rebuild, links and folders do not, and a new trust list replaces the
// cached one while a reader keeps the old bytes.
#include "service/CacheFolderChanges.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/ChildProcess.h"
#include "support/TempRoot.h"
#include "tftp/TFTPCache.h"

namespace {

namespace fs = std::filesystem;
using qtftp::test::waitUntil;

class CacheFolderChangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder);
    cache.build_filelist(folder.c_str());
    INotifySubject& subject = monitor.observe(folder.string(), FolderObserver::kFolderMask);
    observer.setup(&changes, subject, FolderObserver::kFolderMask);
    monitor.start();
    ASSERT_TRUE(waitUntil([&] { return monitor.getEventQueue() >= 0; }));
    // The watch is added right after the descriptor exists.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  void write(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }
  bool listed(std::string name) { return cache.getNameOnDisk(name); }
  std::string trustList() {
    int length = 0;
    const auto buffer = cache.BinFileCacheFind("CTLFile.tlv", length);
    return buffer ? std::string(reinterpret_cast<const char*>(buffer.get()), length) : "";
  }

  qtftp::test::TempRoot root;
  const fs::path folder = root.path() / "usr/local/vx/tftp";
  tftp::TFTPCache cache;
  CacheFolderChanges changes{cache, folder.string()};
  FileSystemMonitor monitor;
  FolderObserver observer;
};

TEST_F(CacheFolderChangesTest, FilesThatComeAndGoAreSeenWithoutARebuild) {
  write(folder / "Fresh.bin", "fresh");
  EXPECT_TRUE(waitUntil([&] { return listed("FRESH.BIN"); }));

  write(root.path() / "staged.bin", "staged");
  fs::rename(root.path() / "staged.bin", folder / "Moved.bin");
  EXPECT_TRUE(waitUntil([&] { return listed("moved.bin"); }));

  fs::create_symlink(root.path() / "staged-nothing", folder / "link.bin");
  fs::create_directory(folder / "newdir");
  write(folder / "marker.txt", "m");  // events arrive in order: the link's came before
  ASSERT_TRUE(waitUntil([&] { return listed("marker.txt"); }));
  EXPECT_FALSE(listed("link.bin"));
  EXPECT_FALSE(listed("newdir"));

  fs::remove(folder / "Fresh.bin");
  EXPECT_TRUE(waitUntil([&] { return !listed("fresh.bin"); }));
  fs::rename(folder / "Moved.bin", root.path() / "away.bin");
  EXPECT_TRUE(waitUntil([&] { return !listed("moved.bin"); }));
}

TEST_F(CacheFolderChangesTest, ANewTrustListReplacesTheCachedOne) {
  write(folder / "CTLFile.tlv", "first");
  ASSERT_TRUE(waitUntil([&] { return trustList() == "first"; }));
  int length = 0;
  const auto held = cache.BinFileCacheFind("CTLFile.tlv", length);
  write(folder / "CTLFile.tlv", "second");
  EXPECT_TRUE(waitUntil([&] { return trustList() == "second"; }));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(held.get()), length), "first");
  fs::remove(folder / "CTLFile.tlv");
  EXPECT_TRUE(waitUntil([&] { return trustList().empty(); }));
  EXPECT_TRUE(waitUntil([&] { return !listed("CTLFile.tlv"); }));
}

}  // namespace
