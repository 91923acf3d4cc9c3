// The removal of the service's temporary folders at start and stop: a folder that is not there
// yet (the scratch folder on a fresh root) is no fault, one that cannot be read is. Runs in a
// private QTFTP_ROOT with the application trace captured.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/PlatformPath.h"
#include "platform/trace/SDIMasks.h"
#include "service/CServiceModule.h"
#include "service/TraceCapture.h"
#include "support/TempRoot.h"

namespace {

constexpr const char* kCannotOpen = "Failed to load files";

TEST(TempFoldersTest, AFolderNotThereYetIsTracedInDetailAndOneThatCannotBeReadAsAnError) {
  const qtftp::test::TempRoot root;
  const auto folder = root.makeDir("/usr/local/vx/tftp/tftpcache");
  std::ofstream(folder / "cached.bin") << "x";
  const auto notAFolder = root.path() / "not-a-folder";
  std::ofstream(notAFolder) << "x";
  struct Case {
    const char* name;
    std::filesystem::path path;
    SDI_SystemBitType level;  // of the line kCannotOpen; 0: no such line
  };
  const Case cases[] = {
      {"a folder with a file", folder, 0},
      {"a folder not there", root.path() / "usr/local/vx/tftp/missing", SDI_LEVEL_DETAILED},
      {"a file where the folder should be", notAFolder, SDI_LEVEL_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qtftp::test::TraceCapture trace;
    CServiceModule::removeDirectory(c.path.string());
    EXPECT_EQ(trace.levelOf(kCannotOpen), c.level);
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(std::filesystem::exists(notAFolder));
}

namespace fs = std::filesystem;

constexpr const char* kTftp = "usr/local/vx/tftp/";

// An entry made under the TFTP folder before the clean-up: a file, a folder, a fifo, or a
// symbolic link to `target` (relative to the link's own folder, as an operator would write it).
struct Entry {
  enum Kind { kFile, kFolder, kFifo, kLink, kFolderLink } kind;
  const char* path;
  const char* target = "";
};

void make(const fs::path& tftp, const Entry& entry) {
  const fs::path path = tftp / entry.path;
  fs::create_directories(path.parent_path());
  switch (entry.kind) {
    case Entry::kFile:
      std::ofstream(path) << entry.path;
      break;
    case Entry::kFolder:
      fs::create_directory(path);
      break;
    case Entry::kFifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
      break;
    case Entry::kLink:
      fs::create_symlink(entry.target, path);
      break;
    case Entry::kFolderLink:
      fs::create_directory_symlink(entry.target, path);
      break;
  }
}

// Every entry under `tftp`, links not followed, one line each in name order: "path kind" with
// a file's content and a link's target.
std::vector<std::string> listing(const fs::path& tftp) {
  std::vector<std::string> lines;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tftp)) {
    std::string line = entry.path().lexically_relative(tftp).string();
    const fs::file_status status = entry.symlink_status();
    if (fs::is_symlink(status)) {
      line += " link -> " + fs::read_symlink(entry.path()).string();
    } else if (fs::is_directory(status)) {
      line += " folder";
    } else if (fs::is_fifo(status)) {
      line += " fifo";
    } else {
      std::ifstream in(entry.path());
      line += " file " + std::string(std::istreambuf_iterator<char>(in), {});
    }
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The clean-up deletes files and folders only: a symbolic link (to a file, a folder or nothing)
// or a fifo in a cleaned folder is an operator's, left in place with every folder above it, and
// nothing is followed through a link. The signed-files folder itself always stays.
TEST(TempFoldersTest, OnlyFilesAndFoldersGoAndWhatElseIsThereStaysWithTheFoldersAboveIt) {
  using E = Entry;
  struct Case {
    const char* name;
    std::vector<Entry> made;  // in this order, under the TFTP folder
    const char* cleaned;      // the platform path removed
    std::vector<std::string> remaining;
  };
  const Case cases[] = {
      {"files and nested folders",
       {{E::kFile, "tftpcache/a.bin"},
        {E::kFile, "tftpcache/sub/b.bin"},
        {E::kFolder, "tftpcache/sub/deeper/empty"},
        {E::kFile, "SEP1.cnf.xml"}},
       CServiceModule::kTempCacheFolder,
       {"SEP1.cnf.xml file SEP1.cnf.xml"}},
      {"a link to a file beside a file",
       {{E::kFile, "SEP1.cnf.xml"},
        {E::kLink, "tftpcache/SEP1.cnf.xml", "../SEP1.cnf.xml"},
        {E::kFile, "tftpcache/a.bin"}},
       CServiceModule::kTempCacheFolder,
       {"SEP1.cnf.xml file SEP1.cnf.xml", "tftpcache folder",
        "tftpcache/SEP1.cnf.xml link -> ../SEP1.cnf.xml"}},
      {"a link to a folder in a sub-folder, beside one that goes",
       {{E::kFile, "phones/SEP2.cnf.xml"},
        {E::kFolderLink, "tftpcache/keep/phones", "../../phones"},
        {E::kFile, "tftpcache/keep/b.bin"},
        {E::kFile, "tftpcache/gone/c.bin"}},
       CServiceModule::kTempCacheFolder,
       {"phones folder", "phones/SEP2.cnf.xml file phones/SEP2.cnf.xml", "tftpcache folder",
        "tftpcache/keep folder", "tftpcache/keep/phones link -> ../../phones"}},
      {"a link to nothing and a fifo",
       {{E::kLink, "tftpcache/dangling", "../missing"}, {E::kFifo, "tftpcache/sub/pipe"}},
       CServiceModule::kTempCacheFolder,
       {"tftpcache folder", "tftpcache/dangling link -> ../missing", "tftpcache/sub folder",
        "tftpcache/sub/pipe fifo"}},
      {"the signed-files folder emptied",
       {{E::kFile, "tftpsgn/a.sgn"}, {E::kFile, "tftpsgn/sub/dir/b.sgn"}},
       CServiceModule::kSignedFolder,
       {"tftpsgn folder"}},
      {"the signed-files folder with a link to a folder",
       {{E::kFile, "tftpsgn/a.sgn"},
        {E::kFolderLink, "tftpsgn/sub/phones", "../../phones"},
        {E::kFile, "phones/SEP3.cnf.xml"}},
       CServiceModule::kSignedFolder,
       {"phones folder", "phones/SEP3.cnf.xml file phones/SEP3.cnf.xml", "tftpsgn folder",
        "tftpsgn/sub folder", "tftpsgn/sub/phones link -> ../../phones"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qtftp::test::TempRoot root;
    const fs::path tftp = root.path() / kTftp;
    for (const Entry& entry : c.made) {
      make(tftp, entry);
    }
    CServiceModule::removeDirectory(platform::platformPath(c.cleaned));
    EXPECT_EQ(listing(tftp), c.remaining);
  }
}

// At start and stop the scratch folder is made anew, empty and the service's own (no one else
// writes there), and the signed-files folder is emptied but kept; a scratch folder that cannot
// be made is traced with its path.
TEST(TempFoldersTest, TheScratchFolderIsMadeAnewForTheServiceAloneAndTheSignedFolderEmptied) {
  const qtftp::test::TempRoot root;
  const fs::path tftp = root.path() / kTftp;
  for (const char* file : {"tftpcache/a.bin", "tftpcache/sub/b.bin", "tftpsgn/c.sgn",
                           "tftpsgn/sub/dir/d.sgn", "SEP1.cnf.xml"}) {
    make(tftp, {Entry::kFile, file});
  }
  fs::permissions(tftp / "tftpcache", fs::perms::all);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  CServiceModule module;
  const std::string cache = platform::platformPath(CServiceModule::kTempCacheFolder);
  {
    const qtftp::test::TraceCapture trace;
    module.handleTempCache();
    module.DeleteSgnFiles();
    EXPECT_TRUE(trace.contains("Directory[" + cache + "] created successfully"));
  }
  EXPECT_EQ(listing(tftp), (std::vector<std::string>{"SEP1.cnf.xml file SEP1.cnf.xml",
                                                     "tftpcache folder", "tftpsgn folder"}));
  struct stat made {};
  ASSERT_EQ(::stat(cache.c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 07777, 0750 & ~mask);

  fs::remove_all(tftp);
  const qtftp::test::TraceCapture trace;
  module.handleTempCache();
  EXPECT_TRUE(trace.contains("Failed to create Directory[" + cache + "]"));
  EXPECT_FALSE(fs::exists(tftp));
}

}  // namespace
