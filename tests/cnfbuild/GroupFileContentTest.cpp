// The group files written into the caller's buffer: names from the row's key (the default
// service profile by its flag), the index walk that sets the key, and failures (a buffer too
// small) that give length 0 and reach the service's failure handling instead of the caller.
#include "cnfbuild/TFTPList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "generated/imdb/softkeytemplate.h"
#include "generated/imdb/typeportaluri.h"
#include "generated/imdb/ucserviceprofile.h"
#include "platform/odbc/SQLException.h"
#include "service/TraceCapture.h"
#include "xml/InMemoryTables.h"
#include "xml/XmlLint.h"

namespace {

using qtftp::test::put;

// The list under test is built over this object, so a builder's failure lands in these counters
// rather than throwing to the test.
class CountingFailures : public BuildFailureHandling {
 public:
  void handleException(const odbc::SQLException&) override { ++sql; }
  void handleException() override { ++unknown; }
  int sql = 0;
  int unknown = 0;
};

class GroupFileContentTest : public testing::Test {
 protected:
  void SetUp() override {
    qtftp::test::clearTables({&qtftpdb_get_softkeytemplate_table(),
                              &qtftpdb_get_ucserviceprofile_table(),
                              &qtftpdb_get_typeportaluri_table()});
    // The buffer is filled with 0xee rather than zero, so the strlen check below only passes if
    // the builder wrote its own NUL.
    m_buffer.assign(64 * 1024, 0xee);
  }
  static void addSoftkeyTemplate(const std::string& pkid) {
    QTFTPDB_SOFTKEYTEMPLATE row;
    row.pkid_m = pkid;
    row.versionstamp_m = "v-" + pkid;
    put(qtftpdb_get_softkeytemplate_table(), row);
  }
  static void addServiceProfile(const std::string& pkid, bool isDefault) {
    QTFTPDB_UCSERVICEPROFILE row;
    row.pkid_m = pkid;
    row.isdefault_m = isDefault;
    row.versionstamp_m = "v-" + pkid;
    put(qtftpdb_get_ucserviceprofile_table(), row);
  }
  static void addPortal(int value, const std::string& name) {
    QTFTPDB_TYPEPORTALURI row;
    row.enum_m = value;
    row.name_m = name;
    row.moniker_m = "M_" + name;
    row.istoplevel_m = false;
    put(qtftpdb_get_typeportaluri_table(), row);
  }
  // This takes exactly length bytes, so the NUL after the text is left out.
  std::string text(long length) const {
    return std::string(reinterpret_cast<const char*>(m_buffer.data()), length);
  }
  // The list standing at index of every group kind.
  TFTPList& listAt(int index) {
    // Both indices are set to the same value on the shared m_list. The index therefore stays in
    // place between calls until listAt is called again.
    m_list.m_softkeyIdx = index;
    m_list.m_serviceprofileIdx = index;
    return m_list;
  }
  std::vector<unsigned char> m_buffer;
  CountingFailures m_failures;
  // This is declared after m_failures, so the reference it is built over already exists when it is
  // built.
  TFTPList m_list{m_failures};
};

TEST_F(GroupFileContentTest, SoftkeyTemplateFromTheIndexGetsThatRowsKeyAndName) {
  addSoftkeyTemplate("sk-7");
  unsigned char* const data = m_buffer.data();
  long length = static_cast<long>(m_buffer.size());
  std::string name;
  std::string id;
  // With an empty id and index 1, the one row in the table is chosen, and its pkid is written back
  // into id.
  listAt(1).GetSoftkeyTemplateXML(data, &length, name, id);
  EXPECT_EQ(id, "sk-7");
  // The name is "SK", then the row's pkid, then ".xml".
  EXPECT_EQ(name, "SKsk-7.xml");
  ASSERT_GT(length, 0);
  EXPECT_EQ(static_cast<long>(std::strlen(reinterpret_cast<const char*>(data))), length)
      << "the text ends with a NUL the length does not count";
  EXPECT_NE(text(length).find("<versionStamp>v-sk-7</versionStamp>"), std::string::npos);
  qtftp::test::expectWellFormed(text(length));

  std::string byId = "sk-7";
  long again = static_cast<long>(m_buffer.size());
  // At index 0 the given id picks the row, and it yields the same length as the index walk.
  listAt(0).GetSoftkeyTemplateXML(data, &again, name, byId);
  EXPECT_EQ(again, length) << "the same row by its key";
  EXPECT_EQ(name, "SKsk-7.xml");
  EXPECT_EQ(m_failures.unknown + m_failures.sql, 0);
}

TEST_F(GroupFileContentTest, NoRowAtTheIndexBuildsNoFile) {
  unsigned char* const data = m_buffer.data();
  long length = static_cast<long>(m_buffer.size());
  std::string name = "stale";
  std::string id;
  // With no row at the index, name and id are both cleared and the length is 0.
  listAt(1).GetSoftkeyTemplateXML(data, &length, name, id);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(name, "");
  EXPECT_EQ(id, "");
}

TEST_F(GroupFileContentTest, ServiceProfileNamesFollowTheDefaultFlag) {
  qtftp::test::TraceCapture trace;
  addServiceProfile("sp-1", true);
  addServiceProfile("sp-2", false);
  struct Case {
    const char* id;
    const char* name;
  };
  // The default profile is named "SPDefault.cnf.xml" whatever its pkid. Others are named "SP",
  // then the pkid, then ".cnf.xml".
  const std::vector<Case> cases = {
      {"sp-1", "SPDefault.cnf.xml"},
      {"sp-2", "SPsp-2.cnf.xml"},
  };
  unsigned char* const data = m_buffer.data();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    long length = static_cast<long>(m_buffer.size());
    std::string name;
    std::string id = c.id;
    listAt(0).GetServiceProfileXML(data, &length, name, id);
    EXPECT_EQ(name, c.name);
    EXPECT_GT(length, 0);
    EXPECT_TRUE(trace.contains(std::string("TFTPList::GetServiceProfileXML() filename - (") +
                               c.name + ")"));
  }
}

TEST_F(GroupFileContentTest, BufferTooSmallGivesNoFileAndGoesToFailureHandling) {
  qtftp::test::TraceCapture trace;
  addSoftkeyTemplate("sk-1");
  unsigned char* const data = m_buffer.data();
  // 8 bytes cannot hold the file. The builder's failure is caught inside as an unknown exception,
  // gives length 0 and clears the name.
  long length = 8;
  std::string name;
  std::string id;
  EXPECT_NO_THROW(listAt(1).GetSoftkeyTemplateXML(data, &length, name, id));
  EXPECT_EQ(length, 0);
  EXPECT_EQ(name, "");
  EXPECT_EQ(m_failures.unknown, 1);
  EXPECT_TRUE(trace.contains("TFTPList::GetSoftkeyTemplateXML(), Caught unknown exception"));

  // A portal row gives the global settings build its content before it runs out of room in the
  // same 8 bytes.
  addPortal(1, "Care");
  std::string file;
  long settings = 8;
  EXPECT_NO_THROW(m_list.GetGlobalSettingsXML(data, &settings, file));
  EXPECT_EQ(settings, 0);
  // The counter goes from 1 to 2, one count for each failed builder.
  EXPECT_EQ(file, "global-settings.xml") << "named before the build";
  EXPECT_EQ(m_failures.unknown, 2);
  EXPECT_TRUE(trace.contains("TFTPList::GetGlobalSettingsXML(), Caught unknown exception"));
}

// With a full buffer and one portal row, the global settings builder writes text that must parse
// as well-formed XML.
TEST_F(GroupFileContentTest, GlobalSettingsFileIsWellFormed) {
  addPortal(1, "Care");
  unsigned char* const data = m_buffer.data();
  long length = static_cast<long>(m_buffer.size());
  std::string file;
  m_list.GetGlobalSettingsXML(data, &length, file);
  EXPECT_EQ(file, "global-settings.xml");
  ASSERT_GT(length, 0);
  qtftp::test::expectWellFormed(text(length));
}

}  // namespace
