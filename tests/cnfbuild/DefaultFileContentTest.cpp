// The default and stand-alone files written into the caller's buffer: the default policy's
// token, the dial-rule files traced before and after, and failures that reach the caller (the
// buffer's overflow; a database failure of the default device file, traced and passed on).
#include "cnfbuild/TFTPList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cnfbuild/BuildFileNames.h"
#include "generated/imdb/applicationdialrule.h"
#include "generated/imdb/typefeaturecontrol.h"
#include "platform/odbc/SQLException.h"
#include "service/TraceCapture.h"
#include "xml/CFCPDefault.h"
#include "xml/InMemoryTables.h"

namespace {

class DefaultFileContentTest : public testing::Test {
 protected:
  void SetUp() override {
    qtftp::test::clearTables(
        {&qtftpdb_get_typefeaturecontrol_table(), &qtftpdb_get_applicationdialrule_table()});
    m_buffer.assign(64 * 1024, 0xee);
  }
  long capacity() const { return static_cast<long>(m_buffer.size()); }
  std::string text() const { return reinterpret_cast<const char*>(m_buffer.data()); }
  std::vector<unsigned char> m_buffer;
};

TEST_F(DefaultFileContentTest, DefaultPolicyNamesItselfByItsToken) {
  long length = capacity();
  std::string token;
  TFTPList::GetFcpXMLDefault(m_buffer.data(), &length, token);
  EXPECT_EQ(token, CFCPDefault::kZeroVStamp);
  EXPECT_EQ(GetFcpDefaultFileName(token), std::string("DefaultFP") + token + ".xml");
  EXPECT_EQ(length, static_cast<long>(text().size()));
  EXPECT_EQ(text().rfind("<featurePolicy  name=\"Default Policy\">", 0), 0U);
}

TEST_F(DefaultFileContentTest, DialRuleFilesAreTracedBeforeAndAfter) {
  using Build = void (*)(unsigned char*, long*);
  const struct {
    const char* name;
    Build build;
  } files[] = {
      {"GetAppDialRuleXml", TFTPList::GetAppDialRuleXml},
      {"GetDirLookupDialRuleXml", TFTPList::GetDirLookupDialRuleXml},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    qtftp::test::TraceCapture trace;
    long length = capacity();
    file.build(m_buffer.data(), &length);
    EXPECT_EQ(length, static_cast<long>(text().size()));
    const std::string prefix = std::string("TFTPList::") + file.name + "([";
    EXPECT_TRUE(trace.contains(prefix) &&
                trace.contains("], [" + std::to_string(capacity()) + "])"));
    EXPECT_TRUE(trace.contains("], [" + std::to_string(length) + "])"));
  }
}

TEST_F(DefaultFileContentTest, OverflowReachesTheCaller) {
  long length = 8;
  std::string token;
  EXPECT_THROW(TFTPList::GetFcpXMLDefault(m_buffer.data(), &length, token), const char*);
}

TEST_F(DefaultFileContentTest, DatabaseFailureOfTheDefaultDeviceFileIsTracedAndPassedOn) {
  qtftp::test::TraceCapture trace;
  long length = capacity();
  EXPECT_THROW(TFTPList::GetCnfXMLDefault(m_buffer.data(), &length), odbc::SQLException);
  EXPECT_TRUE(trace.contains("Caught exception in GetCnfXMLDefault"));
}

}  // namespace
