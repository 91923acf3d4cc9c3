// The trust-list flags file: initial values without a file, the exact file text after each
// setter, loading lines in any order with extra lines, number parsing, exact hash comparisons,
// and the members a load leaves as they were, a FIFO at the name read without a wait.
#include "trust/ITLFileFlags.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/FifoRelease.h"
#include "support/TempRoot.h"

namespace qtftp::test {
namespace {

// The seven lines of the file, in its order.
const char* const kKeys[] = {
    "dataHash:",      "extendedDataHash:",        "ITLFileHash:",        "ITLEXTFileHash:",
    "signerVersion:", "TFTPDigestAlgorithmType:", "ITLRecoveryFileFlag:"};

std::string fileOf(const std::vector<std::string>& values) {
  std::string text;
  for (std::size_t k = 0; k < values.size(); ++k) {
    text += kKeys[k] + values[k] + "\n";
  }
  return text;
}

class ITLFileFlagsTest : public testing::Test {
 protected:
  void SetUp() override { m_root.makeDir("/usr/local/vx/tftp"); }
  std::string fileText() {
    std::ifstream in(ITLFileFlags::path());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void write(const std::string& text) { std::ofstream(ITLFileFlags::path()) << text; }
  // Every member, as the file the flags write of themselves.
  std::string members() {
    EXPECT_TRUE(ITLFileFlags::Persist());
    return fileText();
  }
  TempRoot m_root;
};

// Each setter writes every member, its own on its own line; the setters run one after another,
// so each row's file holds the values of the rows before it too.
TEST_F(ITLFileFlagsTest, MissingFileKeepsInitialValuesAndSetterWritesAllLines) {
  EXPECT_FALSE(ITLFileFlags::Load());
  EXPECT_EQ(ITLFileFlags::SignerVersion(), 0);
  EXPECT_EQ(ITLFileFlags::TFTPDigestAlgorithmType(), 1);
  EXPECT_EQ(ITLFileFlags::ITLRecoveryFileFlag(), 1);
  EXPECT_TRUE(ITLFileFlags::DataHashMatches(""));

  struct Case {
    const char* name;
    std::function<void()> set;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {"ITL file hash",
       [] { ITLFileFlags::SetITLFileHash("ABC123"); },
       {"", "", "ABC123", "", "0", "1", "1"}},
      {"data hash",
       [] { ITLFileFlags::SetDataHash("D1"); },
       {"D1", "", "ABC123", "", "0", "1", "1"}},
      {"extended data hash",
       [] { ITLFileFlags::SetExtendedDataHash("E1"); },
       {"D1", "E1", "ABC123", "", "0", "1", "1"}},
      {"extended ITL file hash",
       [] { ITLFileFlags::SetITLEXTFileHash("X1"); },
       {"D1", "E1", "ABC123", "X1", "0", "1", "1"}},
      {"signer version",
       [] { ITLFileFlags::SetSignerVersion(4); },
       {"D1", "E1", "ABC123", "X1", "4", "1", "1"}},
      {"digest type",
       [] { ITLFileFlags::SetTFTPDigestAlgorithmType(2); },
       {"D1", "E1", "ABC123", "X1", "4", "2", "1"}},
      {"recovery flag",
       [] { ITLFileFlags::SetITLRecoveryFileFlag(0); },
       {"D1", "E1", "ABC123", "X1", "4", "2", "0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    EXPECT_EQ(fileText(), fileOf(c.values));
  }
  EXPECT_TRUE(ITLFileFlags::DataHashMatches("D1"));
  EXPECT_TRUE(ITLFileFlags::ExtendedDataHashMatches("E1"));
  EXPECT_TRUE(ITLFileFlags::ITLFileHashMatches("ABC123"));
  EXPECT_TRUE(ITLFileFlags::ITLEXTFileHashMatches("X1"));
  EXPECT_EQ(ITLFileFlags::SignerVersion(), 4);
  EXPECT_EQ(ITLFileFlags::TFTPDigestAlgorithmType(), 2);
  EXPECT_EQ(ITLFileFlags::ITLRecoveryFileFlag(), 0);

  // A file that cannot be written keeps the new value in memory all the same.
  std::filesystem::remove_all(std::filesystem::path(ITLFileFlags::path()).parent_path());
  ITLFileFlags::SetSignerVersion(9);
  EXPECT_EQ(ITLFileFlags::SignerVersion(), 9);
  EXPECT_FALSE(ITLFileFlags::Persist());
}

TEST_F(ITLFileFlagsTest, LoadsAnyOrderAndParsesNumbersLeniently) {
  write(
      "ITLEXTFileHash:EEE\n"
      "a line without a key\n"
      "signerVersion: 3\n"
      "TFTPDigestAlgorithmType:x4\n"
      "ITLRecoveryFileFlag:0trailing\n"
      "extendedDataHash:DDD\n"
      "dataHash:AAA\n");
  ASSERT_TRUE(ITLFileFlags::Load());
  EXPECT_TRUE(ITLFileFlags::DataHashMatches("AAA"));
  EXPECT_FALSE(ITLFileFlags::DataHashMatches("aaa"));
  EXPECT_TRUE(ITLFileFlags::ExtendedDataHashMatches("DDD"));
  EXPECT_TRUE(ITLFileFlags::ITLEXTFileHashMatches("EEE"));
  EXPECT_TRUE(ITLFileFlags::ITLFileHashMatches("")) << "ITLEXTFileHash: is not ITLFileHash:";
  EXPECT_EQ(ITLFileFlags::SignerVersion(), 3);
  EXPECT_EQ(ITLFileFlags::TFTPDigestAlgorithmType(), 0);
  EXPECT_EQ(ITLFileFlags::ITLRecoveryFileFlag(), 0);
}

// Every row starts from a loaded file whose values all differ from the initial ones: a key the
// next file lacks leaves its member as it was, as does a file that cannot be opened. A FIFO at the
// name reads as an empty file, without a wait for a writer: the first trust-list update, and the
// serving held around it, would wait with it (a guard frees a load still waiting after 20 s).
TEST_F(ITLFileFlagsTest, ALoadLeavesTheMembersOfMissingKeysAsTheyWere) {
  const std::vector<std::string> before = {"A1", "B1", "C1", "D1", "5", "6", "0"};
  const std::vector<std::string> after = {"A2", "B2", "C2", "D2", "7", "8", "1"};
  enum class At { kNothing, kFile, kFifo };
  struct Case {
    std::string name;
    At at;
    std::string file;
    std::vector<std::string> values;
  };
  std::vector<Case> cases = {
      {"no file", At::kNothing, "", before},
      {"an empty file", At::kFile, "", before},
      {"a FIFO", At::kFifo, "", before},
      {"a key after other text on its line",
       At::kFile,
       "# saved dataHash:A3\n",
       {"A3", "B1", "C1", "D1", "5", "6", "0"}},
      {"of two keys on a line the earlier in the key order",
       At::kFile,
       "signerVersion:9 dataHash:A3\n",
       {"A3", "B1", "C1", "D1", "5", "6", "0"}},
      {"a last line without its line feed",
       At::kFile,
       "TFTPDigestAlgorithmType:2",
       {"A1", "B1", "C1", "D1", "5", "2", "0"}},
  };
  for (std::size_t missing = 0; missing < 7; ++missing) {
    Case c{std::string("without ") + kKeys[missing], At::kFile, "", after};
    for (std::size_t k = 0; k < 7; ++k) {
      if (k != missing) {
        c.file += kKeys[k] + after[k] + "\n";
      }
    }
    c.values[missing] = before[missing];
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(fileOf(before));
    ASSERT_TRUE(ITLFileFlags::Load());
    std::filesystem::remove(ITLFileFlags::path());
    if (c.at == At::kFile) {
      write(c.file);
    } else if (c.at == At::kFifo) {
      ASSERT_EQ(::mkfifo(ITLFileFlags::path().c_str(), 0644), 0);
    }
    {
      const FifoRelease release({ITLFileFlags::path()}, std::chrono::seconds(20));
      EXPECT_EQ(ITLFileFlags::Load(), c.at != At::kNothing);
      EXPECT_FALSE(release.released()) << "the load waited for a writer of the FIFO";
    }
    EXPECT_EQ(members(), fileOf(c.values));
  }
}

}  // namespace
}  // namespace qtftp::test
