// The TFTP folder watched for real: files written, moved in, deleted or moved out reach the list
// of files on disk without a rebuild, links and folders do not, and a new trust list replaces the
// cached one while a reader keeps the old bytes. A trust list is served whole or not at all: one
// still being written is not loaded, and a reader during a reload finds the old list.
#include "service/CacheFolderChanges.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/TraceCapture.h"
#include "support/ChildProcess.h"
#include "support/TempRoot.h"
#include "tftp/TFTPCache.h"

namespace {

namespace fs = std::filesystem;
using qtftp::test::waitUntil;
constexpr auto npos = std::string::npos;

class CacheFolderChangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder);
    cache.build_filelist(folder.c_str());
    INotifySubject& subject = monitor.observe(folder.string(), FolderObserver::kFolderMask);
    observer.setup(&changes, subject, FolderObserver::kFolderMask);
    monitor.start();
    // The monitor waits for events once its watches are added.
    ASSERT_TRUE(waitUntil([&] { return trace.count("Polling FD: [") == 1; }));
  }
  void write(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }
  bool listed(std::string name) { return cache.getNameOnDisk(name); }
  // The cached trust list; "<none>" when none is cached.
  std::string trustList() {
    int length = 0;
    const auto buffer = cache.BinFileCacheFind("CTLFile.tlv", length);
    return buffer ? std::string(reinterpret_cast<const char*>(buffer.get()), length) : "<none>";
  }
  // Events of one watch are handled in order: once a file written after them is listed, the
  // events before it have been handled.
  void handledSoFar(const std::string& marker) {
    write(folder / marker, "m");
    ASSERT_TRUE(waitUntil([&] { return listed(marker); }));
  }

  qtftp::test::TraceCapture trace;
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
  ASSERT_NE(held, nullptr);
  // A reader that looks while the new list is read (its length is traced before its first
  // piece) finds the old list whole.
  struct Seen {
    std::mutex lock;
    std::vector<std::string> lists;  // guarded by lock
  };
  const auto seen = std::make_shared<Seen>();  // the monitor thread's hook may outlive a failure
  trace.onLine([this, seen](const std::string& line) {
    if (line.find("CacheFile::ReadBinFile(") == 0 && line.find("), sizeleft[") != npos) {
      const std::string now = trustList();
      std::scoped_lock guard(seen->lock);
      seen->lists.push_back(now);
    }
  });
  write(folder / "CTLFile.tlv", "second");
  EXPECT_TRUE(waitUntil([&] { return trustList() == "second"; }));
  handledSoFar("after-second.txt");
  trace.onLine(nullptr);
  {
    std::scoped_lock guard(seen->lock);
    EXPECT_EQ(seen->lists, std::vector<std::string>{"first"});
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(held.get()), length), "first");
  fs::remove(folder / "CTLFile.tlv");
  EXPECT_TRUE(waitUntil([&] { return trustList() == "<none>"; }));
  EXPECT_TRUE(waitUntil([&] { return !listed("CTLFile.tlv"); }));
}

// A trust list being written is never served in part: a new one is loaded only when its writer
// closes it, and one rewritten in place keeps the old list cached until then.
TEST_F(CacheFolderChangesTest, ATrustListIsLoadedOnlyOnceItsWriterClosesIt) {
  const std::string path = (folder / "CTLFile.tlv").string();
  const int created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(created, 0);
  ASSERT_EQ(::write(created, "fir", 3), 3);
  handledSoFar("after-create.txt");
  EXPECT_EQ(trustList(), "<none>");
  EXPECT_FALSE(listed("CTLFile.tlv"));
  ASSERT_EQ(::write(created, "st", 2), 2);
  ASSERT_EQ(::close(created), 0);
  ASSERT_TRUE(waitUntil([&] { return trustList() == "first"; }));

  const int rewritten = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(rewritten, 0);
  ASSERT_EQ(::write(rewritten, "sec", 3), 3);
  handledSoFar("after-truncate.txt");
  EXPECT_EQ(trustList(), "first");
  ASSERT_EQ(::write(rewritten, "ond", 3), 3);
  ASSERT_EQ(::close(rewritten), 0);
  EXPECT_TRUE(waitUntil([&] { return trustList() == "second"; }));
}

}  // namespace
