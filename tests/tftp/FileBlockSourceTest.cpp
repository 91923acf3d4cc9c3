// Static files of the TFTP folder as transfer sources, in a private QTFTP_ROOT: whole reads in
// blocks, and the names and files that are refused before or at the open.
#include "tftp/FileBlockSource.h"

#include "platform/PlatformPath.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace tftp {
namespace {

class FileBlockSourceTest : public testing::Test {
 protected:
  // root is declared before folder, so the temporary root already exists when folder's initializer
  // runs.
  FileBlockSourceTest() : folder(platform::platformPath("/usr/local/vx/tftp")) {
    std::filesystem::create_directories(folder / "sub");
    write("a.bin", std::string(1300, 'a'));
    write("sub/Ring.raw", "ring");
    // link.bin is a symbolic link to a readable file, so its refusal below comes from the link
    // itself and not from a missing target.
    std::filesystem::create_symlink(folder / "a.bin", folder / "link.bin");
    std::filesystem::create_symlink(root.path(), folder / "out");
  }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(folder / name, std::ios::binary) << bytes;
  }

  qtftp::test::TempRoot root;
  std::filesystem::path folder;
};

TEST_F(FileBlockSourceTest, FileIsReadInWholeBlocksThenEnds) {
  int error = -1;
  const BlockSourcePtr source = FileBlockSource::open("a.bin", &error);
  ASSERT_TRUE(source);
  EXPECT_EQ(error, 0);
  char block[kSegmentSize];
  // The 1300 bytes written by the fixture split into two full 512-byte blocks and a final 276-byte
  // one; the fourth read returns 0 at the end.
  EXPECT_EQ(source->readBlock(block, sizeof block), 512);
  EXPECT_EQ(source->readBlock(block, sizeof block), 512);
  EXPECT_EQ(source->readBlock(block, sizeof block), 276);
  EXPECT_EQ(source->readBlock(block, sizeof block), 0);
  EXPECT_TRUE(FileBlockSource::open("sub/Ring.raw", &error));
}

// Missing files, names that climb out of the folder or contain a control byte, and a folder all
// get kFileNotFound; only the link gets kSystemErrorBase plus ELOOP.
TEST_F(FileBlockSourceTest, RefusedNamesAndFilesGetTheirProtocolAnswer) {
  const struct {
    const char* name;
    int error;
  } cases[] = {
      {"missing.bin", kFileNotFound},         {"../escape", kFileNotFound},
      {"/etc/passwd", kFileNotFound},         {"sub/../a.bin", kFileNotFound},
      {"bad\x01name", kFileNotFound},         {"sub", kFileNotFound},
      {"link.bin", kSystemErrorBase + ELOOP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // error starts at 0, so a matching nonzero value can only come from open.
    int error = 0;
    EXPECT_FALSE(FileBlockSource::open(c.name, &error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace tftp
