// This node's trust-list hash row in "TftpTlInfo", on SQLite and PostgreSQL: a new row, the
// hash updated in place, a short name renamed to the full one, rows of other nodes whose names
// merely contain this one left alone, names with quotes kept as data, and which updates of the
// trust lists write it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "imdb/SchemaDatabaseTest.h"
#include "trust/ITLFileUpdate.h"
#include "trust/ITLRecordSelection.h"
#include "trust/TrustListScene.h"

namespace qtftp::test {
namespace {

class TftpTlInfoTest : public SchemaDatabaseTest {
 protected:
  void SetUp() override {
    SchemaDatabaseTest::SetUp();
    // The table as the daemon's database gets it.
    std::ifstream in(QTFTP_SOURCE_DIR "/data/00-platform-tables.sql");
    std::stringstream text;
    text << in.rdbuf();
    const std::string sql = text.str();
    m_shell->run(sql.substr(sql.find("CREATE TABLE IF NOT EXISTS tftptlinfo")));
  }
  std::string rows() {
    return m_shell->run("SELECT tftpserver || '=' || itlhash FROM tftptlinfo ORDER BY tftpserver;");
  }
};

TEST_P(TftpTlInfoTest, RowOfExactlyThisNodeIsWrittenWithBoundValues) {
  m_shell->run(
      "INSERT INTO tftptlinfo VALUES ('node10', 'aaaa');"
      "INSERT INTO tftptlinfo VALUES ('xnode1', 'bbbb');");
  updateTftpTlInfo("ABC1", "node1", "(none)");
  EXPECT_EQ(rows(), "node1=abc1\nnode10=aaaa\nxnode1=bbbb\n");

  updateTftpTlInfo("DEF2", "node1", "");
  EXPECT_EQ(rows(), "node1=def2\nnode10=aaaa\nxnode1=bbbb\n");

  // With a domain the short row becomes the full name.
  updateTftpTlInfo("DEF3", "node1", "example.com");
  EXPECT_EQ(rows(), "node1.example.com=def3\nnode10=aaaa\nxnode1=bbbb\n");

  // A quote in a name is data, never SQL.
  updateTftpTlInfo("0", "o'hara", "");
  EXPECT_EQ(rows(), "node1.example.com=def3\nnode10=aaaa\no'hara=0\nxnode1=bbbb\n");
}

// The trust-list update's writes of the row: the main trust list's hash when it writes the file,
// but not when phone SAST recovery certificates joined it; the unchanged file loaded from disk by
// the next update then brings the row up to date.
class TftpTlInfoUpdateTest : public TftpTlInfoTest, protected TrustListScene {
 protected:
  void SetUp() override {
    TftpTlInfoTest::SetUp();
    setUpScene(m_root.path());
  }
  void TearDown() override { tearDownScene(); }

  std::string rowOfTheMainTrustList() {
    std::string hash = hashText(readBytes(m_root.path() / "usr/local/vx/tftp/ITLFile.tlv"));
    std::transform(hash.begin(), hash.end(), hash.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return "node1=" + hash + "\n";
  }
};

TEST_P(TftpTlInfoUpdateTest, MainTrustListHashReachesTheRowUnlessPhoneSastCertificatesJoinedIt) {
  // Another node's server certificate goes into the extended trust list alone: the two files
  // differ, so the row shows which one it was written from.
  addRow("c-other", kServiceTelvane, "node2", "node2");
  ASSERT_TRUE(m_update.updateITLFile(false));
  const std::string first = rowOfTheMainTrustList();
  EXPECT_EQ(rows(), first);

  addRow("c-ps", kServicePhoneSast, "node2", "ITLRECOVERY_phone");
  ASSERT_TRUE(m_update.updateITLFile(false));
  EXPECT_NE(rowOfTheMainTrustList(), first) << "rewritten with the phone SAST certificate";
  EXPECT_EQ(rows(), first);

  ASSERT_TRUE(m_update.updateITLFile(false));
  EXPECT_EQ(rows(), rowOfTheMainTrustList()) << "loaded from disk unchanged";
}

INSTANTIATE_TEST_SUITE_P(Backends, TftpTlInfoTest,
                         testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);
INSTANTIATE_TEST_SUITE_P(Backends, TftpTlInfoUpdateTest,
                         testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

}  // namespace
}  // namespace qtftp::test
