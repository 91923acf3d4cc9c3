// The TFTP folder watched for real: files written, moved in, linked from an unnamed file, deleted
// or moved out reach the list of files on disk without a rebuild, links and folders do not, and a
// new trust list replaces the cached one while a reader keeps the old bytes. A trust list is served
// whole or not at all: one still being written is not loaded, and a reader during a reload finds
// the old list. Every way an operator puts a new list in place (written in place, copied, renamed
// or linked over, installed, or the old one deleted and a new one written, linked or linked from an
// unnamed file) ends with the new list cached whole, read as the daemon's account reads it, also
// when the monitor was held until the kernel's queue of events overflowed: the folder is then read
// again, and a list written again while it is read is not taken. Meanwhile a request for the list
// is answered a complete list or "not found", never a part, from memory or from disk. A FIFO at
// the list's name is no list, and its load waits for no writer.
#include "service/CacheFolderChanges.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "http/ServeStaticFile.h"
#include "service/DSTInfo.h"
#include "service/TraceCapture.h"
#include "support/ChildProcess.h"
#include "support/FifoRelease.h"
#include "support/ServiceAccount.h"
#include "support/TempRoot.h"
#include "tftp/TFTPCache.h"

namespace {

namespace fs = std::filesystem;
using qtftp::test::waitUntil;
constexpr auto npos = std::string::npos;

// More files than the kernel's queue of a descriptor's events holds (fs.inotify.max_queued_events,
// read and never changed: it is the whole system's), written while the monitor is held: even at
// two events a file (its creation and close, without the write between) the queue overflows, and
// the changes after it are lost. Returns how many files "ovf1", "ovf2", ... were written.
int overflowTheQueue(const fs::path& folder) {
  int limit = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
  const int files = limit / 2 + limit / 8;
  for (int i = 1; i <= files; ++i) {
    std::ofstream(folder / ("ovf" + std::to_string(i))) << "o";
  }
  return files;
}

class CacheFolderChangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder);
    cache.build_filelist(folder.c_str());
    INotifySubject& subject = monitor.observe(folder.string(), FolderObserver::kFolderMask);
    observer.setup(&changes, subject, FolderObserver::kFolderMask, &monitor);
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

  // Written unnamed (O_TMPFILE), linked to its name, then closed: the close names the unnamed
  // file only.
  const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_WRONLY, 0644);
  ASSERT_GE(unnamed, 0);
  ASSERT_EQ(::write(unnamed, "u", 1), 1);
  const std::string unnamedPath = "/proc/self/fd/" + std::to_string(unnamed);
  ASSERT_EQ(::linkat(AT_FDCWD, unnamedPath.c_str(), AT_FDCWD, (folder / "Unnamed.bin").c_str(),
                     AT_SYMLINK_FOLLOW),
            0);
  ASSERT_EQ(::close(unnamed), 0);
  EXPECT_TRUE(waitUntil([&] { return listed("unnamed.bin"); }));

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

// The time-zone version file written into the folder is read at once, and its deletion leaves no
// time-zone data, without a restart.
TEST_F(CacheFolderChangesTest, TheTimeZoneDataFollowsItsFileWithoutARestart) {
  write(folder / "tzupdater.ver", "2027a\n");
  EXPECT_TRUE(waitUntil([] { return DSTInfo::current().m_sTzolsonVersion == "2027a"; }));
  fs::remove(folder / "tzupdater.ver");
  EXPECT_TRUE(waitUntil([] { return DSTInfo::current().m_sTzolsonVersion.empty(); }));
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

// Only a regular file of the folder itself with a second name counts as linked: a file just
// written has one link, a folder has two or more, and a symbolic link is not followed to a file
// that has them.
TEST(CacheFolderChangesLinkTest, OnlyARegularFileWithASecondNameIsAHardLink) {
  qtftp::test::TempRoot root;
  tftp::TFTPCache cache;
  CacheFolderChanges changes{cache, root.path().string()};
  std::ofstream(root.path() / "written.bin") << "w";
  std::ofstream(root.path() / "staged.bin") << "s";
  fs::create_hard_link(root.path() / "staged.bin", root.path() / "linked.bin");
  fs::create_symlink(root.path() / "linked.bin", root.path() / "symbolic.bin");
  fs::create_directories(root.path() / "folder/inner");
  struct Case {
    const char* name;
    bool hardLink;
  };
  const Case cases[] = {{"written.bin", false},  {"linked.bin", true}, {"staged.bin", true},
                        {"symbolic.bin", false}, {"folder", false},    {"missing.bin", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(changes.isHardLink(c.name), c.hardLink);
  }
}

// What a load of the trust list answers, read as the daemon's account reads it (the file-system
// identity of the thread that loads, as the monitor's): complete when the list was taken, or when
// the account may not open it (readable by its owner only) and nothing touched it meanwhile; a
// part, or nothing, when what was read may be the next writer's. A FIFO at the name is no list,
// and the load does not wait for its writer: the monitor would follow no later change of the
// folder until one came (a guard frees a load still waiting after 20 s).
TEST(CacheFolderChangesLoadTest, ALoadFindsTheListCompleteOnlyWhenTakenOrRefusedAndLeftAlone) {
  enum class At { kNothing, kList, kFifo };
  struct Case {
    const char* name;
    At at;
    mode_t mode;     // of what stands at the name
    bool untouched;  // what the check after the read answers
    bool complete;
    const char* cached;
  };
  const Case cases[] = {
      {"ReadableAndLeftAlone", At::kList, 0644, true, true, "list"},
      {"ReadableAndWrittenAgain", At::kList, 0644, false, false, "<none>"},
      {"RefusedAndLeftAlone", At::kList, 0600, true, true, "<none>"},
      {"RefusedAndWrittenAgain", At::kList, 0600, false, false, "<none>"},
      {"Missing", At::kNothing, 0, true, false, "<none>"},
      {"AFifoLeftAlone", At::kFifo, 0644, true, false, "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qtftp::test::TempRoot root;
    qtftp::test::openToTheAccount(root.path());
    tftp::TFTPCache cache;
    CacheFolderChanges changes{cache, root.path().string()};
    const fs::path list = root.path() / "CTLFile.tlv";
    if (c.at == At::kList) {
      std::ofstream(list) << "list";
    } else if (c.at == At::kFifo) {
      ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
    }
    if (c.at != At::kNothing) {
      fs::permissions(list, static_cast<fs::perms>(c.mode));
    }
    bool complete = !c.complete;
    {
      // The guard opens the FIFO as root: the account may not write it.
      const qtftp::test::FifoRelease release({list}, std::chrono::seconds(20));
      ASSERT_TRUE(qtftp::test::readAsTheAccount(
          [&] { complete = changes.trustListFileChanged([&] { return c.untouched; }); }));
      EXPECT_FALSE(release.released()) << "the load waited for a writer of the FIFO";
    }
    EXPECT_EQ(complete, c.complete);
    int length = 0;
    const auto buffer = cache.BinFileCacheFind("CTLFile.tlv", length);
    EXPECT_EQ(buffer ? std::string(reinterpret_cast<const char*>(buffer.get()), length) : "<none>",
              c.cached);
  }
}

// The ways an operator puts a new trust list in place, with the tools an operator uses. A way
// starts while the monitor thread is held back, so that the start's events are all handled
// after it (the monitor reading its events late); some then finish with more writing.
constexpr char kOldList[] = "old list: certificate A";
constexpr char kFirstPiece[] = "new list: certificate B,";
constexpr char kRestPiece[] = " certificate C";
const std::string kNewList = std::string(kFirstPiece) + kRestPiece;

class Operator {
 public:
  Operator(fs::path folder, fs::path elsewhere)
      : m_folder(std::move(folder)), m_elsewhere(std::move(elsewhere)) {}
  ~Operator() {
    if (m_writing >= 0) {
      ::close(m_writing);
    }
  }
  Operator(const Operator&) = delete;
  Operator& operator=(const Operator&) = delete;

  fs::path live() const { return m_folder / "CTLFile.tlv"; }
  fs::path inFolder() const { return m_folder / "new.tlv"; }
  fs::path elsewhere() const { return m_elsewhere / "new.tlv"; }
  // Writes the new list whole at `staged`, then puts it at the live name with the operator's
  // tool, run as a shell runs it.
  void placeWith(const std::string& tool, const fs::path& staged) {
    std::ofstream(staged, std::ios::binary) << kNewList;
    const std::string command = tool + " '" + staged.string() + "' '" + live().string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  // Runs an operator's command on the live name, as a shell runs it.
  void runOnLive(const std::string& command) {
    const std::string line = command + " '" + live().string() + "'";
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
  }
  // A writer's first piece of the new list into the live name, opened with `flags`.
  void writeFirstPiece(int flags, mode_t mode = 0644) {
    m_writing = ::open(live().c_str(), O_WRONLY | flags, mode);
    ASSERT_GE(m_writing, 0);
    writePiece(kFirstPiece);
  }
  void writeRestAndClose() {
    writePiece(kRestPiece);
    ASSERT_EQ(::close(std::exchange(m_writing, -1)), 0);
  }
  // The writer gives the file it writes a new mode before it is done.
  void changeModeWhileWriting(mode_t mode) { ASSERT_EQ(::fchmod(m_writing, mode), 0); }
  // The next writer of the live name opens it to write it again: emptied, nothing written yet.
  void emptyInPlace() {
    m_writing = ::open(live().c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(m_writing, 0);
  }
  void writeWholeAndClose() {
    writePiece(kFirstPiece);
    writeRestAndClose();
  }
  // As some tools write a file at once: unnamed in the folder (O_TMPFILE), then linked to the
  // live name; the rest written before or after the link.
  void linkUnnamed(bool restBeforeTheLink) {
    m_writing = ::open(m_folder.c_str(), O_TMPFILE | O_WRONLY, 0644);
    ASSERT_GE(m_writing, 0);
    writePiece(kFirstPiece);
    if (restBeforeTheLink) {
      writePiece(kRestPiece);
    }
    const std::string unnamed = "/proc/self/fd/" + std::to_string(m_writing);
    ASSERT_EQ(::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, live().c_str(), AT_SYMLINK_FOLLOW), 0);
  }
  void closeWriter() { ASSERT_EQ(::close(std::exchange(m_writing, -1)), 0); }
  // Writes files into the folder until its events overflow the kernel's queue (the monitor is
  // held), so that the daemon learns of what comes next only by reading the folder again.
  void overflowTheQueue() { ::overflowTheQueue(m_folder); }

 private:
  void writePiece(const std::string& piece) {
    ASSERT_EQ(::write(m_writing, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
  }

  const fs::path m_folder;
  const fs::path m_elsewhere;  // another folder of the same file system
  int m_writing = -1;
};

struct Way {
  const char* name;
  const char* midway;  // the cached list once the start's events are handled
  bool listedMidway;   // whether the list of files on disk holds the name then
  // Each answer to a request for the list as events came in and while the list was read, in
  // order: its bytes, from memory or from disk, or kNone for "not found".
  std::vector<std::string> answered;
  void (*start)(Operator&);
  void (*finish)(Operator&);  // null: the start put the whole list in place
};

const std::string kNone = "<none>";
const char* const kNew = kNewList.c_str();
// clang-format off
const Way kWays[] = {
    {"WrittenInPlaceInTwoPieces", kOldList, true, {kOldList, kNewList},
     [](Operator& op) { op.writeFirstPiece(O_TRUNC); },
     [](Operator& op) { op.writeRestAndClose(); }},
    {"CopiedOver", kNew, true, {kOldList, kNewList},
     [](Operator& op) { op.placeWith("cp", op.elsewhere()); }, nullptr},
    {"RenamedOverFromTheFolder", kNew, true, {kOldList, kNewList},
     [](Operator& op) { op.placeWith("mv", op.inFolder()); }, nullptr},
    {"RenamedOverFromAnotherFolder", kNew, true, {kOldList, kNewList},
     [](Operator& op) { op.placeWith("mv", op.elsewhere()); }, nullptr},
    // ln -f links a temporary name beside the target and renames it over the target.
    {"LinkedOverWithForce", kNew, true, {kOldList, kNewList},
     [](Operator& op) { op.placeWith("ln -f", op.elsewhere()); }, nullptr},
    {"DeletedThenWrittenAnewInTwoPieces", kNone.c_str(), false, {kOldList, kNone, kNewList},
     [](Operator& op) { fs::remove(op.live()); op.writeFirstPiece(O_CREAT | O_EXCL); },
     [](Operator& op) { op.writeRestAndClose(); }},
    {"DeletedThenLinked", kNew, true, {kOldList, kNone, kNewList},
     [](Operator& op) { fs::remove(op.live()); op.placeWith("ln", op.elsewhere()); }, nullptr},
    // install deletes the old list, writes the new one readable by its owner only, closes it and
    // only then gives it its mode; the daemon's read at the close is refused.
    {"Installed", kNew, true, {kOldList, kNone, kNewList},
     [](Operator& op) { op.placeWith("install -m 644", op.elsewhere()); }, nullptr},
    {"InstalledThenGivenItsMode", kNone.c_str(), true, {kOldList, kNone, kNewList},
     [](Operator& op) { op.placeWith("install -m 600", op.elsewhere()); },
     [](Operator& op) { op.runOnLive("chmod 644"); }},
    {"DeletedThenWrittenAnewWithAModeChangeMidway", kNone.c_str(), false,
     {kOldList, kNone, kNewList},
     [](Operator& op) {
       fs::remove(op.live());
       op.writeFirstPiece(O_CREAT | O_EXCL, 0600);
       op.changeModeWhileWriting(0644);
     },
     [](Operator& op) { op.writeRestAndClose(); }},
    {"DeletedThenLinkedFromAnUnnamedFile", kNew, true, {kOldList, kNone, kNewList},
     [](Operator& op) { fs::remove(op.live()); op.linkUnnamed(true); op.closeWriter(); }, nullptr},
    {"DeletedThenLinkedFromAnUnnamedFileStillWritten", kNone.c_str(), false,
     {kOldList, kNone, kNewList},
     [](Operator& op) { fs::remove(op.live()); op.linkUnnamed(false); },
     [](Operator& op) { op.writeRestAndClose(); }},
    // The next rewrite empties the list, or writes its first part, before the close of the one
    // before is handled: that close finds no complete list to load, and the old one is served
    // until the next close.
    {"RewrittenInPlaceRightAfterTheLastClose", kOldList, true, {kOldList, kNewList},
     [](Operator& op) {
       op.writeFirstPiece(O_TRUNC);
       op.writeRestAndClose();
       op.emptyInPlace();
     },
     [](Operator& op) { op.writeWholeAndClose(); }},
    {"RewrittenInPlaceInPartRightAfterTheLastClose", kOldList, true, {kOldList, kNewList},
     [](Operator& op) {
       op.writeFirstPiece(O_TRUNC);
       op.writeRestAndClose();
       op.writeFirstPiece(O_TRUNC);
     },
     [](Operator& op) { op.writeRestAndClose(); }},
    // Deleted again, and a new one begun, before the close that put the last one in place is
    // handled: that close reads the new one's first part, which is never served, from memory or
    // from the file at the name (with no list cached once the one before was deleted too).
    {"DeletedAndBegunAnewRightAfterTheLastClose", kNone.c_str(), false,
     {kOldList, kNone, kNewList},
     [](Operator& op) {
       op.writeFirstPiece(O_TRUNC);
       op.writeRestAndClose();
       fs::remove(op.live());
       op.writeFirstPiece(O_CREAT | O_EXCL);
     },
     [](Operator& op) { op.writeRestAndClose(); }},
    {"DeletedAndWrittenAnewThenDeletedAndBegunAgainRightAfterItsClose", kNone.c_str(), false,
     {kOldList, kNone, kNewList},
     [](Operator& op) {
       fs::remove(op.live());
       op.writeFirstPiece(O_CREAT | O_EXCL);
       op.writeRestAndClose();
       fs::remove(op.live());
       op.writeFirstPiece(O_CREAT | O_EXCL);
     },
     [](Operator& op) { op.writeRestAndClose(); }},
    {"DeletedAndRenamedInThenDeletedAndBegunAnewRightAfterTheRename", kNone.c_str(), false,
     {kOldList, kNone, kNewList},
     [](Operator& op) {
       fs::remove(op.live());
       op.placeWith("mv", op.inFolder());
       fs::remove(op.live());
       op.writeFirstPiece(O_CREAT | O_EXCL);
     },
     [](Operator& op) { op.writeRestAndClose(); }},
    {"WrittenInPlaceWithAModeChangeMidway", kOldList, true, {kOldList, kNewList},
     [](Operator& op) {
       op.writeFirstPiece(O_TRUNC);
       op.changeModeWhileWriting(0644);
     },
     [](Operator& op) { op.writeRestAndClose(); }},
    // The monitor falls so far behind that the kernel's queue overflows before the list is put in
    // place: none of that way's events comes, and the folder is read again.
    {"CopiedOverAfterTheQueueOverflowed", kNew, true, {kOldList, kNewList},
     [](Operator& op) { op.overflowTheQueue(); op.placeWith("cp", op.elsewhere()); }, nullptr},
    {"DeletedAfterTheQueueOverflowedThenWrittenAnew", kNone.c_str(), false,
     {kOldList, kNone, kNewList},
     [](Operator& op) { op.overflowTheQueue(); fs::remove(op.live()); },
     [](Operator& op) { op.writeFirstPiece(O_CREAT | O_EXCL); op.writeRestAndClose(); }},
    // Read as the daemon's account, the list readable by its owner only keeps the old one.
    {"InstalledAfterTheQueueOverflowedThenGivenItsMode", kOldList, true, {kOldList, kNewList},
     [](Operator& op) { op.overflowTheQueue(); op.placeWith("install -m 600", op.elsewhere()); },
     [](Operator& op) { op.runOnLive("chmod 644"); }},
};
// clang-format on

// What the monitor thread does, seen from its trace: the answer to a request for the trust list as
// each event comes in and while the list is read, and a hold at the first event of one file until
// the test lets it go on (bounded, so that a failed test does not stall the monitor for good).
struct MonitorWatch {
  std::mutex lock;
  std::condition_variable released;
  bool holding = true;                // guarded by lock
  std::vector<std::string> answered;  // guarded by lock; each change, in order

  void sawAnswer(const std::string& list) {
    std::scoped_lock guard(lock);
    if (answered.empty() || answered.back() != list) {
      answered.push_back(list);
    }
  }
  void hold() {
    std::unique_lock guard(lock);
    released.wait_for(guard, std::chrono::seconds(10), [this] { return !holding; });
  }
  void release() {
    {
      std::scoped_lock guard(lock);
      holding = false;
    }
    released.notify_all();
  }
};

// A request for the trust list as the HTTP static-file process answers it: the list's bytes, from
// memory or from the file it opened on disk, or kNone for "not found" (that answer exactly).
std::string answerFor(tftp::TFTPCache& cache) {
  ServeStaticFile::Sources sources;
  sources.cache = &cache;
  FileRequestInfo request;
  request.fileName = "CTLFile.tlv";
  const FileResponseInfo answer = ServeStaticFile::processFileRequest(request, sources);
  const auto length = static_cast<std::size_t>(std::max<std::int64_t>(answer.fileContentLength, 0));
  if (answer.fileStatus == FILE_NOT_FOUND && answer.fileName == request.fileName && length == 0 &&
      !answer.fileBuffer && !answer.openedFile) {
    return kNone;
  }
  if (answer.fileStatus != FILE_FOUND) {
    return "status " + std::to_string(static_cast<int>(answer.fileStatus)) + " for " +
           answer.fileName;
  }
  if (answer.fileBuffer) {
    return std::string(reinterpret_cast<const char*>(answer.fileBuffer.get()), length);
  }
  std::string bytes(length, '\0');
  const ssize_t got =
      answer.openedFile ? ::pread(answer.openedFile->fd(), bytes.data(), length, 0) : -1;
  bytes.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
  return bytes;
}

// Names the way in a failure instead of dumping its bytes.
void PrintTo(const Way& way, std::ostream* out) { *out << way.name; }

// The daemon reads the folder as its own account, never as root: a list its writer leaves
// readable by root only is refused as it is to the daemon. The monitor thread takes the
// account's file-system identity (its own, per thread) before it handles any event.
class TrustListPutInPlaceTest : public CacheFolderChangesTest,
                                public ::testing::WithParamInterface<Way> {
 protected:
  void SetUp() override {
    const passwd* account = ::getpwnam("qtftp");
    ASSERT_NE(account, nullptr);
    const uid_t uid = account->pw_uid;
    const gid_t gid = account->pw_gid;
    fs::permissions(root.path(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    const auto taken = std::make_shared<std::atomic<bool>>(false);
    trace.onLine([uid, gid, taken](const std::string& line) {
      if (line.rfind("Polling FD: [", 0) == 0) {
        ::setfsgid(gid);
        ::setfsuid(uid);
        taken->store(static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == uid);
      }
    });
    CacheFolderChangesTest::SetUp();
    ASSERT_TRUE(waitUntil([&] { return taken->load(); }));
  }
};

TEST_P(TrustListPutInPlaceTest, IsCachedWholeOnceCompleteAndNeverCut) {
  const Way& way = GetParam();
  write(folder / "CTLFile.tlv", kOldList);
  ASSERT_TRUE(waitUntil([&] { return trustList() == kOldList; }));
  const fs::path elsewhere = root.path() / "staging";
  fs::create_directories(elsewhere);
  Operator op(folder, elsewhere);

  const auto watch = std::make_shared<MonitorWatch>();  // the hook may outlive a failure
  trace.onLine([this, watch](const std::string& line) {
    // Traced before the event's handling takes any lock of the cache, and once the list's
    // length is known, before its first piece is read (no lock held either).
    if (line == "Event received." ||
        (line.find("CacheFile::ReadBinFile(") == 0 && line.find("), sizeleft[") != npos)) {
      watch->sawAnswer(answerFor(cache));
    } else if (line.find("for name[hold.txt]") != npos) {
      watch->hold();
    }
  });
  write(folder / "hold.txt", "h");
  way.start(op);
  watch->release();
  handledSoFar("after-start.txt");
  EXPECT_EQ(trustList(), way.midway);
  EXPECT_EQ(listed("ctlfile.tlv"), way.listedMidway);

  if (way.finish != nullptr) {
    way.finish(op);
  }
  EXPECT_TRUE(waitUntil([&] { return trustList() == kNewList; }));
  handledSoFar("after-finish.txt");
  trace.onLine(nullptr);
  EXPECT_EQ(trustList(), kNewList);
  EXPECT_TRUE(listed("ctlfile.tlv")) << "requests would answer \"not found\" for a file on disk";
  std::scoped_lock guard(watch->lock);
  EXPECT_EQ(watch->answered, way.answered);
}

INSTANTIATE_TEST_SUITE_P(OperatorWays, TrustListPutInPlaceTest, ::testing::ValuesIn(kWays),
                         [](const ::testing::TestParamInfo<Way>& info) {
                           return std::string(info.param.name);
                         });

// A monitor held up while more changes come than the kernel's queue holds loses those past it
// (IN_Q_OVERFLOW): it says so in one error line and reads the folder again, so that every file
// written meanwhile is listed and one deleted meanwhile is not, for good and not only until the
// next full build, and the time-zone data written meanwhile is taken.
TEST_F(CacheFolderChangesTest, AMonitorHeldPastItsQueueReadsTheFolderAgain) {
  write(folder / "gone.bin", "g");
  ASSERT_TRUE(waitUntil([&] { return listed("gone.bin"); }));
  const auto watch = std::make_shared<MonitorWatch>();  // the hook may outlive a failure
  trace.onLine([watch](const std::string& line) {
    if (line.find("for name[hold.txt]") != npos) {
      watch->hold();
    }
  });
  write(folder / "hold.txt", "h");
  const int files = overflowTheQueue(folder);
  fs::remove(folder / "gone.bin");
  write(folder / "tzupdater.ver", "2027b\n");
  watch->release();
  handledSoFar("after-overflow.txt");
  trace.onLine(nullptr);

  EXPECT_EQ(DSTInfo::current().m_sTzolsonVersion, "2027b");
  std::vector<std::string> missing;
  for (int i = 1; i <= files; ++i) {
    if (!listed("ovf" + std::to_string(i))) {
      missing.push_back("ovf" + std::to_string(i));
    }
  }
  EXPECT_EQ(missing, std::vector<std::string>{});
  EXPECT_TRUE(listed("hold.txt"));
  EXPECT_FALSE(listed("gone.bin"));
  const std::string line =
      "Events of " + folder.string() + " lost (inotify queue overflow): the folder is read again";
  EXPECT_EQ(trace.count("inotify queue overflow"), 1u);
  EXPECT_EQ(trace.count(line), 1u);
  EXPECT_EQ(trace.levelOf(line), static_cast<SDI_SystemBitType>(SDI_LEVEL_ERROR));
  EXPECT_EQ(trace.count("watch descriptor not found"), 0u);
}

// After an overflow whether a writer has the list open is not known: it is read, and a writer
// that writes it again while it is read leaves its events behind the read, so what was read is
// not taken; the cached list stays until that writer's close.
TEST_F(CacheFolderChangesTest, AListReadAgainAfterAnOverflowIsNotTakenWhenWrittenDuringTheRead) {
  const fs::path live = folder / "CTLFile.tlv";
  write(live, kOldList);
  ASSERT_TRUE(waitUntil([&] { return trustList() == kOldList; }));
  const auto watch = std::make_shared<MonitorWatch>();  // the hook may outlive a failure
  const auto rewriter = std::make_shared<std::atomic<int>>(-1);
  trace.onLine([watch, rewriter, live](const std::string& line) {
    if (line.find("for name[hold.txt]") != npos) {
      watch->hold();
    } else if (line.find("CacheFile::ReadBinFile(") == 0 && line.find("), sizeleft[") != npos &&
               rewriter->load() < 0) {
      // Traced once the list's length is known, before its first piece is read.
      const int fd = ::open(live.c_str(), O_WRONLY);
      rewriter->store(fd);
      static_cast<void>(::write(fd, "R", 1));
    }
  });
  write(folder / "hold.txt", "h");
  overflowTheQueue(folder);
  write(root.path() / "new.tlv", kNewList);
  fs::rename(root.path() / "new.tlv", live);
  watch->release();
  handledSoFar("after-overflow.txt");
  trace.onLine(nullptr);
  ASSERT_GE(rewriter->load(), 0);
  EXPECT_EQ(trustList(), kOldList);
  EXPECT_EQ(trace.count("Kept CTLFile.tlv in Bin File Cache, the file is written again"), 1u);

  ASSERT_EQ(::close(rewriter->load()), 0);
  EXPECT_TRUE(waitUntil([&] { return trustList() == "R" + kNewList.substr(1); }));
}

}  // namespace
