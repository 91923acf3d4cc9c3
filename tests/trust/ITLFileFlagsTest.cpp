// The trust-list flags file: initial values without a file, the exact file text after a setter,
// loading lines in any order with extra lines, number parsing and exact hash comparisons.
#include "trust/ITLFileFlags.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/TempRoot.h"

namespace qtftp::test {
namespace {

class ITLFileFlagsTest : public testing::Test {
 protected:
  void SetUp() override { m_root.makeDir("/usr/local/vx/tftp"); }
  std::string fileText() {
    std::ifstream in(ITLFileFlags::path());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  TempRoot m_root;
};

TEST_F(ITLFileFlagsTest, MissingFileKeepsInitialValuesAndSetterWritesAllLines) {
  EXPECT_FALSE(ITLFileFlags::Load());
  EXPECT_EQ(ITLFileFlags::SignerVersion(), 0);
  EXPECT_EQ(ITLFileFlags::TFTPDigestAlgorithmType(), 1);
  EXPECT_EQ(ITLFileFlags::ITLRecoveryFileFlag(), 1);
  EXPECT_TRUE(ITLFileFlags::DataHashMatches(""));

  ITLFileFlags::SetITLFileHash("ABC123");
  EXPECT_EQ(fileText(),
            "dataHash:\nextendedDataHash:\nITLFileHash:ABC123\nITLEXTFileHash:\n"
            "signerVersion:0\nTFTPDigestAlgorithmType:1\nITLRecoveryFileFlag:1\n");
  ITLFileFlags::SetITLRecoveryFileFlag(0);
  EXPECT_NE(fileText().find("ITLRecoveryFileFlag:0\n"), std::string::npos);
}

TEST_F(ITLFileFlagsTest, LoadsAnyOrderAndParsesNumbersLeniently) {
  {
    std::ofstream out(ITLFileFlags::path());
    out << "ITLEXTFileHash:EEE\n"
           "a line without a key\n"
           "signerVersion: 3\n"
           "TFTPDigestAlgorithmType:x4\n"
           "ITLRecoveryFileFlag:0trailing\n"
           "extendedDataHash:DDD\n"
           "dataHash:AAA\n";
  }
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

}  // namespace
}  // namespace qtftp::test
