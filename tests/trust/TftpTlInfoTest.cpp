// This node's trust-list hash row in "TftpTlInfo", on SQLite and PostgreSQL: a new row, the
// hash updated in place, a short name renamed to the full one, rows of other nodes whose names
// merely contain this one left alone, and names with quotes kept as data.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "imdb/SchemaDatabaseTest.h"
#include "trust/ITLFileUpdate.h"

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

INSTANTIATE_TEST_SUITE_P(Backends, TftpTlInfoTest,
                         testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

}  // namespace
}  // namespace qtftp::test
