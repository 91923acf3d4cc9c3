// Static serving from a real TFTP folder under a temporary root and a real file cache: the
// whole-file and built-file caches, files on disk (2 GiB and more too), the enveloped and signed
// fallbacks, signing on the fly through a stand-in signer, ring lists, the refusal of unsafe
// names, files there that cannot be opened for want of descriptors (busy, not "not found"), a file
// found (a signed copy in its own folder too) handed over opened with its own length, and no
// regular file at a listed name (not found).
#include "http/ServeStaticFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FakeClusterView.h"
#include "service/TraceCapture.h"
#include "support/FifoRelease.h"
#include "support/OpenFilesLimit.h"
#include "support/TempRoot.h"
#include "tftp/TFTPCache.h"

namespace http_test {
namespace {

namespace fs = std::filesystem;

// A signed image as the envelope format lays it out: the header length in bytes 8 and 9.
std::string enveloped(const std::string& content, int header = 16) {
  std::string image(header, 'E');
  image[8] = static_cast<char>(header >> 8);
  image[9] = static_cast<char>(header & 0xff);
  return image + content;
}

std::string text(const FileResponseInfo::SharedContent& buffer, int length) {
  return std::string(reinterpret_cast<const char*>(buffer.get()), length);
}

class ServeStaticFileTest : public ::testing::Test {
 protected:
  ServeStaticFileTest() : folder(root.makeDir("/usr/local/vx/tftp")) {
    sources.cache = &cache;
    sources.cluster = cluster;
    sources.sign = [this](const std::string& name, int fd, SignedImage& image) {
      ++signings;
      if (failSigning) {
        return 0;
      }
      char content[256] = {};
      const ssize_t n = ::read(fd, content, sizeof content);
      const std::string signedFile = enveloped(name + ":" + std::string(content, n));
      auto* bytes = new unsigned char[signedFile.size()];
      std::memcpy(bytes, signedFile.data(), signedFile.size());
      image = SignedImage(bytes, std::default_delete<unsigned char[]>());
      return static_cast<int>(signedFile.size());
    };
  }

  void write(const std::string& name, const std::string& content) {
    fs::create_directories((folder / name).parent_path());
    std::ofstream(folder / name, std::ios::binary) << content;
    cache.build_filelist(folder.c_str());
  }
  void cacheBuilt(const std::string& name, const std::string& content) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
    const int n = static_cast<int>(content.size());
    if (name.find(".xml") != std::string::npos) {
      cache.DeviceInsert(
          tftp::FilePathName("", nullptr, 0, name, name, bytes, n, 0, "", nullptr, 0));
    } else {
      cache.DeviceInsert(
          tftp::FilePathName(name, bytes, n, name, "", nullptr, 0, 0, "", nullptr, 0));
    }
  }
  FileResponseInfo serve(const std::string& name) {
    FileRequestInfo request;
    request.fileName = name;
    request.requestId = 77;
    request.clientIP = "10.0.0.8";
    request.senderPID = SdlProcessId(1, 600, 9, 4);
    request.staticFileRange = FileRange(true, 5, 0, 0, -2);
    request.isProxyReq = true;
    request.forceProxySearch = true;
    request.isAuthReq = true;
    return ServeStaticFile::processFileRequest(request, sources);
  }
  std::string path(const std::string& name) const { return (folder / name).string(); }

  qtftp::test::TempRoot root;
  fs::path folder;
  tftp::TFTPCache cache;
  std::shared_ptr<FakeClusterView> cluster = std::make_shared<FakeClusterView>();
  ServeStaticFile::Sources sources;
  int signings = 0;
  bool failSigning = false;
};

TEST_F(ServeStaticFileTest, TheTrustListComesFromMemoryWhenCachedAndFromDiskOtherwise) {
  write("CTLFile.tlv", "trust-list");
  FileResponseInfo onDisk = serve("CTLFile.tlv");
  EXPECT_EQ(onDisk.fileStatus, FILE_FOUND);
  EXPECT_TRUE(onDisk.isStatic);
  EXPECT_EQ(onDisk.fileName, path("CTLFile.tlv"));
  EXPECT_EQ(onDisk.clientIP, "10.0.0.8");
  EXPECT_EQ(onDisk.staticFileRange.mStartRange, 5);

  ASSERT_TRUE(cache.BinFileCacheInsert(folder.c_str(), "CTLFile.tlv"));
  FileResponseInfo inMemory = serve("ctlfile.tlv");
  EXPECT_EQ(inMemory.fileStatus, FILE_FOUND);
  EXPECT_FALSE(inMemory.isStatic);
  EXPECT_EQ(text(inMemory.fileBuffer, inMemory.fileContentLength), "trust-list");
  EXPECT_EQ(inMemory.clientIP, "");
  EXPECT_EQ(inMemory.requestId, 77u);
  EXPECT_EQ(inMemory.senderPID, SdlProcessId(1, 600, 9, 4));
}

TEST_F(ServeStaticFileTest, FilesOf2GiBAndMoreAreFoundWithTheirWholeLength) {
  constexpr std::int64_t kGiB = std::int64_t{1} << 30;
  for (const std::int64_t size : {2 * kGiB - 1, 2 * kGiB, 3 * kGiB + 5, 5 * kGiB}) {
    SCOPED_TRACE(size);
    // Sparse: nothing of it is written.
    write("big.bin", "");
    fs::resize_file(folder / "big.bin", static_cast<std::uintmax_t>(size));
    const FileResponseInfo answer = serve("big.bin");
    EXPECT_EQ(answer.fileStatus, FILE_FOUND);
    EXPECT_TRUE(answer.isStatic);
    EXPECT_EQ(answer.fileContentLength, size);
  }
}

// The file found on disk is handed over opened, with that file's length: another put at the path
// afterwards changes neither (the connection sends from the opened file). So is a signed copy
// found in the signed-copy folder only, and an empty file (found, not left to the fallbacks).
TEST_F(ServeStaticFileTest, AFileOnDiskIsHandedOverOpenedWithItsOwnLength) {
  struct Case {
    const char* asked;
    const char* stored;
    std::string content;
  };
  const Case cases[] = {{"fw/one.bin", "fw/one.bin", "first version"},
                        {"load4.bin", "load4.sbn", enveloped("first version")},
                        {"fw/two.cnf.sgn", "tftpsgn/fw/two.cnf.sgn", enveloped("signed copy")},
                        {"fw/empty.bin", "fw/empty.bin", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    write(c.stored, c.content);
    const FileResponseInfo answer = serve(c.asked);
    const fs::path next = folder / "next";
    std::ofstream(next, std::ios::binary) << "a later and longer version of it";
    fs::rename(next, folder / c.stored);
    ASSERT_EQ(answer.fileStatus, FILE_FOUND);
    EXPECT_EQ(answer.fileName, path(c.stored));
    EXPECT_EQ(answer.fileContentLength, static_cast<std::int64_t>(c.content.size()));
    ASSERT_TRUE(answer.openedFile);
    EXPECT_EQ(answer.openedFile->error(), 0);
    char bytes[64] = {};
    const ssize_t n = ::pread(answer.openedFile->fd(), bytes, sizeof bytes, 0);
    EXPECT_EQ(std::string(bytes, n > 0 ? n : 0), c.content);
  }
}

// Only regular files are listed on disk: a folder or a FIFO put in a listed file's place is not
// there (the FIFO opened without waiting for a writer; a guard frees an open still waiting after
// 20 s), and nothing is handed over opened.
TEST_F(ServeStaticFileTest, WhatIsNoRegularFileAtAListedNameIsNotFound) {
  write("dir.bin", "x");
  write("fifo.bin", "x");
  fs::remove(folder / "dir.bin");
  fs::create_directory(folder / "dir.bin");
  fs::remove(folder / "fifo.bin");
  ASSERT_EQ(::mkfifo(path("fifo.bin").c_str(), 0644), 0);
  const qtftp::test::FifoRelease release({folder / "fifo.bin"}, std::chrono::seconds(20));
  for (const char* name : {"dir.bin", "fifo.bin"}) {
    SCOPED_TRACE(name);
    std::string listed = name;
    ASSERT_TRUE(cache.getNameOnDisk(listed));
    const FileResponseInfo answer = serve(name);
    EXPECT_EQ(answer.fileStatus, FILE_NOT_FOUND);
    EXPECT_EQ(answer.fileName, name);
    EXPECT_EQ(answer.fileContentLength, 0);
    EXPECT_FALSE(answer.openedFile);
  }
  EXPECT_FALSE(release.released()) << "the search waited for a writer of the FIFO";
  EXPECT_EQ(signings, 0);
}

TEST_F(ServeStaticFileTest, ABuiltFileIsSharedWithTheCacheAndOutlivesItsRemoval) {
  cacheBuilt("tones.xml", "<tones/>");
  FileResponseInfo answer = serve("Tones.xml");
  ASSERT_EQ(answer.fileStatus, FILE_FOUND);
  cache.RefreshConfigFileCache();
  EXPECT_EQ(text(answer.fileBuffer, answer.fileContentLength), "<tones/>");
  EXPECT_FALSE(answer.isStatic);
}

TEST_F(ServeStaticFileTest, FallbacksFindEnvelopedAndSignedForms) {
  struct Case {
    const char* asked;
    const char* stored;  // on disk
    bool skipEnvelope;
  };
  for (const Case& c : {Case{"load1.bin", "load1.sbn", true}, Case{"x.zup", "x.sbin", true},
                        Case{"x.cnf", "x.cnf.sgn", true}, Case{"load2.bin", "load2.bin.sgn", true},
                        Case{"fw/plain.bin", "fw/plain.bin", false}}) {
    SCOPED_TRACE(c.asked);
    write(c.stored, enveloped("content"));
    FileResponseInfo answer = serve(c.asked);
    EXPECT_EQ(answer.fileStatus, FILE_FOUND);
    EXPECT_EQ(answer.fileName, path(c.stored));
    EXPECT_TRUE(answer.isStatic);
    EXPECT_EQ(answer.isSkipEnvelope, c.skipEnvelope);
    EXPECT_EQ(answer.fileContentLength, static_cast<int>(enveloped("content").size()));
  }
  EXPECT_EQ(signings, 0);
}

TEST_F(ServeStaticFileTest, ASignedBuiltFileIsServedFromMemoryWithoutItsEnvelope) {
  cacheBuilt("abc.xml.sgn", enveloped("<abc/>", 20));
  FileResponseInfo answer = serve("abc.xml");
  ASSERT_EQ(answer.fileStatus, FILE_FOUND);
  EXPECT_FALSE(answer.isStatic);
  EXPECT_EQ(text(answer.fileBuffer, answer.fileContentLength), "<abc/>");
}

TEST_F(ServeStaticFileTest, AnUnsignedFileIsSignedOnceAndItsCopyServedAfterwards) {
  write("sub/dir/y.bin", "firmware");
  const std::string copy = (root.path() / "usr/local/vx/tftp/tftpsgn/sub/dir/y.bin.sgn").string();
  FileResponseInfo first = serve("sub/dir/y.bin.sgn");
  ASSERT_EQ(first.fileStatus, FILE_FOUND);
  EXPECT_EQ(first.fileName, copy);
  EXPECT_TRUE(first.isStatic);
  const std::string expected = enveloped("sub/dir/y.bin:firmware");
  EXPECT_EQ(first.fileContentLength, static_cast<int>(expected.size()));
  std::ifstream in(copy, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected);
  EXPECT_EQ(fs::status(fs::path(copy).parent_path()).permissions() & fs::perms::others_write,
            fs::perms::none);

  FileResponseInfo second = serve("sub/dir/y.bin.sgn");
  EXPECT_EQ(second.fileStatus, FILE_FOUND);
  EXPECT_EQ(second.fileName, copy);
  EXPECT_FALSE(second.isSkipEnvelope);
  EXPECT_EQ(signings, 1);
}

// A file found to be signed is signed as it was found, as a file found to be sent is sent: what is
// put at its name once it was found (here a FIFO, whose open would hold the static-file process
// until a writer came; a guard frees it after 20 s) is neither opened nor signed.
TEST_F(ServeStaticFileTest, AFileIsSignedAsFoundWhateverStandsAtItsNameByThen) {
  write("x.bin", "firmware");
  const fs::path file = folder / "x.bin";
  qtftp::test::TraceCapture trace;
  trace.onLine([&](const std::string& line) {
    if (line == "Unsigned File Found On Disk, Sign and Serve") {
      fs::remove(file);
      EXPECT_EQ(::mkfifo(file.c_str(), 0644), 0);
    }
  });
  const qtftp::test::FifoRelease release({file}, std::chrono::seconds(20));
  const FileResponseInfo answer = serve("x.bin.sgn");
  trace.onLine(nullptr);
  EXPECT_FALSE(release.released()) << "the signing waited for a writer of the FIFO";
  const std::string copy = (folder / "tftpsgn/x.bin.sgn").string();
  EXPECT_EQ(answer.fileStatus, FILE_FOUND);
  EXPECT_EQ(answer.fileName, copy);
  EXPECT_EQ(answer.fileContentLength, static_cast<int>(enveloped("x.bin:firmware").size()));
  std::ifstream in(copy, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), enveloped("x.bin:firmware"));
  EXPECT_EQ(signings, 1);
}

TEST_F(ServeStaticFileTest, SigningThatFailsOrCannotBeStoredIsNotFound) {
  write("x.bin", "firmware");
  failSigning = true;
  FileResponseInfo failed = serve("x.bin.sgn");
  EXPECT_EQ(failed.fileStatus, FILE_NOT_FOUND);
  EXPECT_EQ(failed.fileName, path("x.bin"));

  // A link in place of the signed-copy folder is never written through.
  failSigning = false;
  const fs::path elsewhere = root.makeDir("/elsewhere");
  fs::create_directory_symlink(elsewhere, folder / "tftpsgn");
  FileResponseInfo refused = serve("x.bin.sgn");
  EXPECT_EQ(refused.fileStatus, FILE_NOT_FOUND);
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(ServeStaticFileTest, AFileThereButShortOfDescriptorsIsBusyOnlyAMissingOneIsNotFound) {
  write("Ring1.raw", "ring");
  write("load3.sbn", enveloped("firmware"));
  write("x.bin", "firmware");
  write("k.cnf.sgn", enveloped("conf"));
  struct Case {
    const char* asked;
    FileStatus whileShort;
  };
  // A file found by its name, one found by a fallback, one to be signed, a signed one found by its
  // name (not looked for in the signed-copy folder), one missing.
  const Case cases[] = {{"Ring1.raw", FILE_BUSY},
                        {"load3.bin", FILE_BUSY},
                        {"x.bin.sgn", FILE_BUSY},
                        {"k.cnf.sgn", FILE_BUSY},
                        {"missing.bin", FILE_NOT_FOUND}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    qtftp::test::OpenFilesLimit limit;
    ASSERT_TRUE(limit.exhaust());
    const FileResponseInfo answer = serve(c.asked);
    limit.restore();
    EXPECT_EQ(answer.fileStatus, c.whileShort);
    EXPECT_EQ(answer.fileName, c.asked);
    EXPECT_EQ(answer.requestId, 77u);
    EXPECT_EQ(serve(c.asked).fileStatus, c.whileShort == FILE_BUSY ? FILE_FOUND : FILE_NOT_FOUND);
  }
  EXPECT_EQ(signings, 1);
}

TEST_F(ServeStaticFileTest, UnsafeNamesAndLinksAreNotFoundWithoutFallbacks) {
  write("real.bin", "x");
  fs::create_symlink(folder / "real.bin", folder / "link.bin");
  cache.build_filelist(folder.c_str());
  for (const char* name : {"../etc/passwd", "a/../../x.bin", "link.bin"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(serve(name).fileStatus, FILE_NOT_FOUND);
  }
  EXPECT_EQ(serve("../x.bin").isStatic, false);  // refused at once, before any fallback
  EXPECT_EQ(signings, 0);
}

TEST_F(ServeStaticFileTest, NamesUpTo263CharactersAreLookedForAndLongerOnesAreNotFound) {
  // Two folder levels keep every part of a name within the file system's limit.
  const auto nameOf = [](std::size_t length, char fill) {
    return std::string(130, 'a') + "/" + std::string(length - 131, fill);
  };
  const std::string longest = nameOf(ServeStaticFile::kMaxNameLength - 4, 'b');
  ASSERT_EQ(longest.size(), 263u);
  const std::string tooLong = nameOf(264, 'b');
  const std::string signedOnly = nameOf(263, 's');
  write(longest, "x");
  write(tooLong, "x");
  // Only its signed form is there: the fallback's name takes the buffer's last 4 characters.
  write(signedOnly + ".sgn", enveloped("x"));

  FileResponseInfo found = serve(longest);
  EXPECT_EQ(found.fileStatus, FILE_FOUND);
  EXPECT_EQ(found.fileName, path(longest));
  EXPECT_EQ(found.fileContentLength, 1);

  FileResponseInfo stripped = serve(signedOnly);
  EXPECT_EQ(stripped.fileStatus, FILE_FOUND);
  EXPECT_EQ(stripped.fileName, path(signedOnly + ".sgn"));
  EXPECT_TRUE(stripped.isSkipEnvelope);

  FileResponseInfo refused = serve(tooLong);
  EXPECT_EQ(refused.fileStatus, FILE_NOT_FOUND);
  EXPECT_EQ(refused.fileName, tooLong);
  EXPECT_TRUE(refused.isStatic);
  EXPECT_EQ(refused.fileContentLength, 0);
  EXPECT_EQ(refused.requestId, 77u);
  EXPECT_TRUE(refused.isProxyReq);
  EXPECT_TRUE(refused.forceProxySearch);
  EXPECT_TRUE(refused.isAuthReq);
  EXPECT_EQ(refused.staticFileRange.mStartRange, 5);
}

TEST_F(ServeStaticFileTest, ANameFoundNowhereCarriesTheRequestsFlags) {
  FileResponseInfo answer = serve("missing.bin");
  EXPECT_EQ(answer.fileStatus, FILE_NOT_FOUND);
  EXPECT_EQ(answer.fileName, "missing.bin");
  EXPECT_TRUE(answer.isStatic);
  EXPECT_TRUE(answer.isProxyReq);
  EXPECT_TRUE(answer.forceProxySearch);
  EXPECT_TRUE(answer.isAuthReq);
  EXPECT_EQ(answer.staticFileRange.mStartRange, 5);
}

TEST_F(ServeStaticFileTest, RingListsAreLeftToThePeersUnlessThisClusterLeads) {
  write("RingList.xml", "<list/>");
  struct Case {
    bool initialized;
    bool offClusters;
    bool highest;
    FileStatus status;
  };
  for (const Case& c :
       {Case{false, true, true, CLOSE_CONNECTION}, Case{true, true, false, FILE_NOT_FOUND},
        Case{true, true, true, FILE_FOUND}, Case{true, false, false, FILE_FOUND}}) {
    SCOPED_TRACE(testing::Message() << c.initialized << c.offClusters << c.highest);
    cluster->initialized = c.initialized;
    cluster->offClusters = c.offClusters;
    cluster->highestVersion = c.highest;
    FileResponseInfo answer = serve("RingList.xml");
    EXPECT_EQ(answer.fileStatus, c.status);
    if (c.status == FILE_NOT_FOUND) {
      EXPECT_TRUE(answer.isProxyReq);
      EXPECT_TRUE(answer.forceProxySearch);
    }
  }
}

}  // namespace
}  // namespace http_test
