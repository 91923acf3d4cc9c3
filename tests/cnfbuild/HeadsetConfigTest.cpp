// A user's headset text from in-memory rows: the standard template, the template of the user's
// (or the default) UC profile, the user's own settings, and the unknown user; and the
// soft-client file of a service-profile detail.
#include "cnfbuild/HeadsetConfig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cnfbuild/SoftClientConfig.h"
#include "generated/imdb/defaultucuserprofile.h"
#include "generated/imdb/enduser.h"
#include "generated/imdb/headsetenduserconfig.h"
#include "generated/imdb/headsettemplate.h"
#include "generated/imdb/ucserviceprofiledetail.h"
#include "generated/imdb/ucuserprofileheadsettemplatemap.h"
#include "servicecore/FileBuilding.h"
#include "servicecore/FileSignals.h"
#include "xml/InMemoryTables.h"
#include "xml/XmlLint.h"

namespace {

using qtftp::test::interned;
using qtftp::test::put;

// Every built headset text starts with these 19 characters. The chosen template's data follows
// without its own opening brace, and " }" closes the text. With no template data at all, the text
// is these 19 characters plus "} }", 22 in all.
constexpr const char* kOpening = "{\"headsetConfig\":{ ";

// Each test fills the in-memory tables through the static helpers, then calls the builder and
// compares the whole text of the response.
class HeadsetConfigTest : public testing::Test {
 protected:
  // The in-memory tables live for the whole process, so all six tables these tests write are
  // emptied first; rows from an earlier test would otherwise pick the template or the user.
  void SetUp() override {
    qtftp::test::clearTables({&qtftpdb_get_headsettemplate_table(), &qtftpdb_get_enduser_table(),
                              &qtftpdb_get_defaultucuserprofile_table(),
                              &qtftpdb_get_ucuserprofileheadsettemplatemap_table(),
                              &qtftpdb_get_headsetenduserconfig_table(),
                              &qtftpdb_get_ucserviceprofiledetail_table()});
  }
  // One headset template; `standard` marks the template used when no profile template applies.
  static void addTemplate(const std::string& pkid, const std::string& data, bool standard) {
    QTFTPDB_HEADSETTEMPLATE row;
    row.pkid_m = pkid;
    row.data_m = data;
    row.isstandard_m = standard;
    put(qtftpdb_get_headsettemplate_table(), row);
  }
  // The profile key is interned like any other key. An empty `profile` stands for a user without a
  // profile of their own.
  static void addUser(const std::string& pkid, const std::string& userid,
                      const std::string& profile) {
    QTFTPDB_ENDUSER row;
    row.pkid_m = pkid;
    row.userid_m = userid;
    row.fkucuserprofile_m = interned(profile);
    put(qtftpdb_get_enduser_table(), row);
  }
  // The map row's key comes from the profile, so each profile is given one mapping.
  // `headsetTemplate` need not name an existing template ("deleted" below).
  static void mapProfile(const std::string& profile, const std::string& headsetTemplate) {
    QTFTPDB_UCUSERPROFILEHEADSETTEMPLATEMAP row;
    row.pkid_m = "map-" + profile;
    row.fkucuserprofile_m = interned(profile);
    row.fkheadsettemplate_m = interned(headsetTemplate);
    put(qtftpdb_get_ucuserprofileheadsettemplatemap_table(), row);
  }
  // A user's own settings, matched by user id; their data is appended after the template's.
  static void ownSettings(const std::string& userid, const std::string& data) {
    QTFTPDB_HEADSETENDUSERCONFIG row;
    row.pkid_m = "own-" + userid;
    row.userid_m = userid;
    row.data_m = data;
    put(qtftpdb_get_headsetenduserconfig_table(), row);
  }
  // The single default-profile row; it is used for users whose own profile key is empty.
  static void defaultProfile(const std::string& profile) {
    QTFTPDB_DEFAULTUCUSERPROFILE row;
    row.pkid_m = "default";
    row.fkucuserprofile_m = interned(profile);
    put(qtftpdb_get_defaultucuserprofile_table(), row);
  }
  // Copies exactly `mLen` bytes, so the comparison does not depend on a NUL after the text.
  static std::string text(const FileResponseInfo& response) {
    return std::string(response.cnfData.mBuffer, static_cast<std::size_t>(response.cnfData.mLen));
  }
};

TEST_F(HeadsetConfigTest, RequestWithoutUserGetsTheStandardTemplate) {
  // This template comes first in key order but is not standard. The text stays empty, which shows
  // the build picks by the flag and not by order.
  addTemplate("a-first", "{\"notStandard\":1}", false);  // first in key order, not standard
  FileResponseInfo response;
  BuildHeadSetConfig(response, "");
  EXPECT_EQ(response.fileStatus, FILE_FOUND);
  EXPECT_EQ(text(response), std::string(kOpening) + "} }");
  EXPECT_EQ(response.fileContentLength, 22);

  // Reuses the same response; the second build replaces both the text and its length.
  addTemplate("std", "{\"standard\":1}", true);
  BuildHeadSetConfig(response, "");
  EXPECT_EQ(text(response), std::string(kOpening) + "\"standard\":1} }");
  EXPECT_EQ(response.fileContentLength, static_cast<std::int64_t>(text(response).size()));
}

// alice's profile maps to t1, bob's to a template that does not exist, carol's to no template, and
// dave's to a template whose data "x" adds nothing. erin has no profile but has her own settings.
TEST_F(HeadsetConfigTest, UsersGetTheirProfilesTemplateAndTheirOwnSettings) {
  addTemplate("a-first", "{\"notStandard\":1}", false);
  addTemplate("std", "{\"standard\":1}", true);
  addTemplate("t1", "{\"t1\":1}", false);
  addTemplate("t-default", "{\"default\":1}", false);
  addTemplate("tiny", "x", false);
  mapProfile("p-t1", "t1");
  mapProfile("p-gone", "deleted");
  mapProfile("p-tiny", "tiny");
  mapProfile("p-default", "t-default");
  addUser("u1", "alice", "p-t1");
  addUser("u2", "bob", "p-gone");
  addUser("u3", "carol", "p-unmapped");
  addUser("u4", "dave", "p-tiny");
  addUser("u5", "erin", "");  // no profile of her own
  ownSettings("alice", "{\"own\":\"a\"}");
  ownSettings("erin", "{\"own\":\"e\"}");
  struct Case {
    const char* userid;
    std::string expected;
  };
  // Own settings are appended after ", " without their braces. ALICE still finds alice's user row,
  // because her text carries t1. A missing template gives an empty "templateconfiguration" object,
  // and an unmapped profile falls back on the standard template.
  const std::vector<Case> cases = {
      {"alice", std::string(kOpening) + "\"t1\":1, \"own\":\"a\"} }"},
      {"ALICE", std::string(kOpening) + "\"t1\":1} }"},  // own settings compare exactly
      {"bob", std::string(kOpening) + "\"templateconfiguration\":{ }} }"},
      {"carol", std::string(kOpening) + "\"standard\":1} }"},
      {"dave", std::string(kOpening) + "} }"},
      {"erin", std::string(kOpening) + ", \"own\":\"e\"} }"},
  };
  // A default profile changes only the text of the user without a profile of their own.
  for (const bool withDefault : {false, true}) {
    SCOPED_TRACE(withDefault ? "with a default profile" : "without a default profile");
    if (withDefault) {
      defaultProfile("p-default");
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.userid);
      FileResponseInfo response;
      BuildHeadSetConfig(response, c.userid);
      EXPECT_EQ(response.fileStatus, FILE_FOUND);
      // Only erin has no profile of her own, so only her text changes: the default profile's
      // template comes before her own settings.
      EXPECT_EQ(text(response), withDefault && std::string(c.userid) == "erin"
                                    ? std::string(kOpening) + "\"default\":1, \"own\":\"e\"} }"
                                    : c.expected);
    }
  }
}

// alice exists, so the table is not empty; the lookup itself fails for "mallory".
TEST_F(HeadsetConfigTest, UnknownUserIsNotFoundAndTheResponseKeepsItsContent) {
  addUser("u1", "alice", "");
  FileResponseInfo response;
  // The response is preset with a 7-byte text. The unknown user leaves that text and its length as
  // they were and changes only the status.
  response.cnfData.setBuffer("earlier", 7);
  response.fileContentLength = 7;
  BuildHeadSetConfig(response, "mallory");
  EXPECT_EQ(response.fileStatus, FILE_NOT_FOUND);
  EXPECT_EQ(text(response), "earlier");
  EXPECT_EQ(response.fileContentLength, 7);
}

TEST_F(HeadsetConfigTest, SoftClientFileOfTheRequestedProfile) {
  // A detail of service 1 under profile-1 does not count: the profile builds nothing yet.
  QTFTPDB_UCSERVICEPROFILEDETAIL other;
  other.pkid_m = "d0";
  other.tkucservice_m = 1;
  other.fkucserviceprofile_m = interned("profile-1");
  put(qtftpdb_get_ucserviceprofiledetail_table(), other);
  SoftClientConfigProfiles profiles;
  CNFFileBuffer buffers;
  EXPECT_EQ(profiles.buildParlexConfig("profile-1", buffers), std::nullopt)
      << "only the soft-client configuration service counts";

  // Copies the first detail, so it has the same profile, and changes only its key and its service
  // to 43; now the profile builds a file.
  QTFTPDB_UCSERVICEPROFILEDETAIL detail = other;
  detail.pkid_m = "d1";
  detail.tkucservice_m = 43;
  put(qtftpdb_get_ucserviceprofiledetail_table(), detail);
  const std::optional<long> length = profiles.buildParlexConfig("profile-1", buffers);
  ASSERT_TRUE(length.has_value());
  ASSERT_GT(*length, 0);
  // Only the first `*length` bytes of the buffer are the file.
  qtftp::test::expectWellFormed(
      std::string(reinterpret_cast<const char*>(buffers.xmlbuf.get()), *length));

  long untouched = 99;
  // With a null buffer the length passed in is left at 99.
  BuildParlexConfig(nullptr, &untouched, detail);
  EXPECT_EQ(untouched, 99) << "no buffer, no build";
}

}  // namespace
