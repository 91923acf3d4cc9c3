// The library's utilities and errors: DN and filter escaping, the search base built from a user
// id's domain, Latin-1 conversion, trimming, a secret hidden in a traced text, the exception's
// code and message (made each way, copied, assigned), hex conversion, the key file, the
// minimum-change rule, LDAP_FREE on a connection bound to a scripted directory, and the
// connector's settings (data sources, defaults, no password in the trace).
#include <gtest/gtest.h>
#include <ldap.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "../alarm/AlarmTestSupport.h"
#include "../service/TraceCapture.h"
#include "AuthFixture.h"
#include "ScriptedDirectory.h"
#include "auth/AuthTrace.h"
#include "auth/authException.h"
#include "auth/authenticationConnector.h"
#include "auth/authenticationDB.h"
#include "auth/authenticationLDAP.h"
#include "auth/authenticationUtils.h"
#include "platform/odbc/SQLException.h"

namespace qtftp::test {
namespace {

struct EscapeCase {
  const char* name;
  std::string in;
  std::string dn;
  std::string filter;
};

TEST(AuthenticationUtilsTest, EscapesValuesForDistinguishedNamesAndFilters) {
  const EscapeCase cases[] = {
      {"one letter", "a", "a", "a"},
      {"empty", "", "", ""},
      {"number sign first", "#ab", "\\#ab", "#ab"},
      {"number sign last", "ab#", "ab#", "ab#"},
      {"number sign between", "a#b", "a\\#b", "a#b"},
      {"single number sign", "#", "\\#", "#"},
      {"blanks around", " a ", "\\ a\\ ", " a "},
      {"blank between", "a b", "a b", "a b"},
      {"specials", "a,b+c=d<e>f;g\"h\\i", "a\\,b\\+c\\=d\\<e\\>f\\;g\\\"h\\\\i",
       "a,b+c=d<e>f;g\"h\\5ci"},
      {"filter metacharacters", "(cn=*)", "(cn\\=*)", "\\28cn=\\2a\\29"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char dn[2 * 1024 + 1] = "untouched";
    char filter[3 * 1024 + 1] = "untouched";
    EXPECT_EQ(authenticationUtils::escapeLDAPSpecialChars(c.in.c_str(), dn), 1);
    EXPECT_EQ(authenticationUtils::escapeLDAPSpecialCharsForFilter(c.in.c_str(), filter), 1);
    EXPECT_EQ(dn, c.dn);
    EXPECT_EQ(filter, c.filter);
  }
}

TEST(AuthenticationUtilsTest, EscapingTakes1024CharactersAndRefusesMore) {
  std::string dest(3 * 1025 + 1, 'x');
  EXPECT_EQ(
      authenticationUtils::escapeLDAPSpecialChars(std::string(1024, 'a').c_str(), dest.data()), 1);
  dest.assign(3 * 1025 + 1, 'x');
  EXPECT_EQ(authenticationUtils::escapeLDAPSpecialCharsForFilter(std::string(1024, 'a').c_str(),
                                                                 dest.data()),
            1);
  dest.assign(3 * 1025 + 1, 'x');
  EXPECT_EQ(
      authenticationUtils::escapeLDAPSpecialChars(std::string(1025, 'a').c_str(), dest.data()), -1);
  EXPECT_EQ(authenticationUtils::escapeLDAPSpecialCharsForFilter(std::string(1025, 'a').c_str(),
                                                                 dest.data()),
            -1);
  EXPECT_EQ(dest, std::string(3 * 1025 + 1, 'x'));
}

// Every label of a user id's domain goes into the search base escaped, so a user id cannot
// change the base's structure.
TEST(AuthenticationUtilsTest, SearchBaseFromDomainEscapesEachLabel) {
  EXPECT_EQ(auth::searchBaseFromDomain("bob@sales.example.com"), "dc=sales, dc=example, dc=com");
  EXPECT_EQ(auth::searchBaseFromDomain("bob@x,ou=admins+y.com"), "dc=x\\,ou\\=admins\\+y, dc=com");
  EXPECT_EQ(auth::searchBaseFromDomain("bob@a..b."), "dc=a, dc=b");
  EXPECT_EQ(auth::searchBaseFromDomain("bob"), "");
}

// A byte below 0x80 is copied, one from 0x80 up becomes two: 0xC0 with its top two bits, 0x80
// with its low six. Each bound at and one past it: 0x7F/0x80, and 0xBF/0xC0 where the top bits
// change.
TEST(AuthenticationUtilsTest, ConvertsLatinToUtf8BelowTheLengthLimit) {
  const std::pair<std::string, std::string> cases[] = {
      {"A\xE9", "A\xC3\xA9"}, {"\x01", "\x01"},
      {"\x7F", "\x7F"},       {"\x80", "\xC2\x80"},
      {"\xBF", "\xC2\xBF"},   {"\xC0", "\xC3\x80"},
      {"\xFF", "\xC3\xBF"},   {"a\x7F\x80z", "a\x7F\xC2\x80z"},
  };
  for (const auto& [in, out] : cases) {
    char text[600] = {};
    std::memcpy(text, in.c_str(), in.size() + 1);
    authenticationUtils::convertLatinToUTF8(text);
    EXPECT_EQ(std::string(text), out) << testing::PrintToString(in);
  }

  std::string at255(255, '\xE9');
  std::vector<char> buffer(2 * 256 + 1);
  std::memcpy(buffer.data(), at255.c_str(), at255.size() + 1);
  authenticationUtils::convertLatinToUTF8(buffer.data());
  std::string converted;
  for (int i = 0; i < 255; ++i) {
    converted += "\xC3\xA9";
  }
  EXPECT_EQ(std::string(buffer.data()), converted);

  const std::string at256(256, '\xE9');
  std::memcpy(buffer.data(), at256.c_str(), at256.size() + 1);
  authenticationUtils::convertLatinToUTF8(buffer.data());
  EXPECT_EQ(std::string(buffer.data()), at256);
  authenticationUtils::convertLatinToUTF8(nullptr);
}

TEST(AuthenticationUtilsTest, TrimsTabsAndSpacesOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"\t  ab \t", "ab"}, {"   ", ""}, {"a", "a"}, {"", ""}, {"\na\n", "\na\n"}};
  for (const auto& [in, out] : cases) {
    std::string text = in;
    authenticationUtils::strtrim(text.data());
    EXPECT_EQ(std::string(text.c_str()), out) << in;
  }
}

TEST(AuthExceptionTest, KeepsCodeAndCutsTheMessageAt1023Characters) {
  for (const auto& [length, kept] : {std::pair{1023, 1023}, {1024, 1023}, {2000, 1023}}) {
    const authException e(std::string(length, 'm').c_str());
    EXPECT_EQ(std::string(e.getErrorMessage()), std::string(kept, 'm')) << length;
  }
  // The last character kept is the 1023rd, not another one.
  const authException marked((std::string(1022, 'm') + "XY").c_str());
  EXPECT_EQ(std::string(marked.getErrorMessage()), std::string(1022, 'm') + "X");
  const authException copy(authException(-5005, "UserBase not defined "));
  EXPECT_EQ(copy.getErrorCode(), -5005);
  EXPECT_STREQ(copy.getErrorMessage(), "UserBase not defined ");
  try {
    throw authException(authException::kSqlError, "SQL error");
  } catch (const std::exception& e) {
    EXPECT_EQ(dynamic_cast<const authException&>(e).getErrorCode(), -1);
  }
}

// Each way of making an exception gives its code and message, and a copy or an assignment of one
// (a named one: a copy of a temporary is elided, and no copy constructor runs) gives both as they
// were, over a code and a message of its own. A message alone leaves the code 0, a code alone the
// message empty, and no message is the empty one.
TEST(AuthExceptionTest, EachWayOfMakingOneGivesItsCodeAndMessage) {
  const authException original(authException::kConfigurationError, "UserBase not defined ");
  const authException copied(original);
  authException assigned(authException::kSqlError, "SQL error");
  assigned = original;
  authException self(-7, "itself");
  const authException& same = self;
  self = same;
  struct Case {
    const char* name;
    const authException& made;
    int code;
    const char* message;
  };
  const authException messageOnly("Unable to read Key");
  const authException codeOnly(-5005);
  const authException none(static_cast<const char*>(nullptr));
  const Case cases[] = {
      {"code and message", original, -5005, "UserBase not defined "},
      {"copied", copied, -5005, "UserBase not defined "},
      {"assigned over another", assigned, -5005, "UserBase not defined "},
      {"assigned to itself", self, -7, "itself"},
      {"a message alone", messageOnly, 0, "Unable to read Key"},
      {"a code alone", codeOnly, -5005, ""},
      {"no message", none, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.made.getErrorCode(), c.code);
    EXPECT_STREQ(c.made.getErrorMessage(), c.message);
  }
}

// A secret is traced as "****" wherever it stands in a text, once for each time it stands there,
// the stars of a secret made of stars included; an empty secret hides nothing.
TEST(AuthenticationUtilsTest, ATracedTextHidesEveryPlaceOfTheSecret) {
  const struct {
    const char* text;
    const char* secret;
    const char* traced;
  } cases[] = {
      {"cannot hash pw1 or pw1", "pw1", "cannot hash **** or ****"},
      {"pw1pw1", "pw1", "********"},
      {"no secret here", "pw1", "no secret here"},
      {"a**b", "**", "a****b"},
      {"a*b", "*", "a****b"},
      {"empty secret", "", "empty secret"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(auth::withoutSecret(c.text, c.secret), c.traced) << c.text << " / " << c.secret;
  }
}

TEST(AuthenticationDBTest, ConvertsHexAndBytes) {
  authenticationDB db;
  unsigned char bytes[8] = {};
  unsigned char* out = bytes;
  unsigned char hex4142[] = "4142";
  db.hexToPassword(hex4142, &out);
  EXPECT_EQ(bytes[0], 0x41);
  EXPECT_EQ(bytes[1], 0x42);
  EXPECT_EQ(bytes[2], 0);
  unsigned char hex414[] = "414";
  db.hexToPassword(hex414, &out);
  EXPECT_EQ(bytes[0], 0x41);
  EXPECT_EQ(bytes[1], 0x04);

  unsigned char in[] = {0x0A, 0xFF};
  unsigned char text[5] = {};
  unsigned char* hex = text;
  db.passwordToHex(in, 2, &hex);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "0aff");
}

// Any 64 bytes are a key, a first byte of 0 too (the platform's cipher takes such a key as
// well); a key of 63 bytes is none.
TEST(AuthenticationDBTest, KeyFileOfSixtyFourBytesIsLoadedWhateverItsFirstByte) {
  TempRoot root;
  TraceCapture capture;
  unsigned char* key = nullptr;
  EXPECT_EQ(getDKey(&key), 0);  // missing: no trace
  EXPECT_FALSE(capture.contains("Unable to open Key File"));
  const std::string path = platform::platformPath(authenticationDB::kKeyFile);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << std::string(63, 'k');
  EXPECT_EQ(getDKey(&key), 0);
  EXPECT_TRUE(capture.contains("authenticationDB:: getDKey() Unable to open Key File"));
  const std::string zeroFirst = std::string(1, '\0') + std::string(63, 'z');
  std::ofstream(path, std::ios::binary) << zeroFirst;
  ASSERT_EQ(getDKey(&key), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 64), zeroFirst);
  std::ofstream(path) << std::string(64, 'k');
  EXPECT_EQ(getDKey(&key), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key)), std::string(64, 'k'));
  EXPECT_EQ(getDKey(nullptr), 0);
}

TEST(AuthenticationDBTest, MinimumChangeRuleCountsLengthAndDifferingPositions) {
  TempRoot root;
  writeKeyFile();
  struct Case {
    const char* name;
    std::string oldText;
    std::string newText;
    bool pass;
  } cases[] = {
      {"same length, two differ", "abcdef", "abXdeY", false},
      {"one longer, two differ", "abcdef", "abXdeYg", true},
      {"three longer", "abc", "abcdef", true},
      {"three shorter", "abcdef", "abc", true},
      {"identical", "secret1", "secret1", false},
  };
  authenticationDB db;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int minimum = 3;
    std::string text = c.newText;
    EXPECT_EQ(db.minCharToChangePolicy("app", reinterpret_cast<unsigned char*>(text.data()),
                                       storedForm(c.oldText), minimum),
              c.pass);
  }
}

// LDAP_FREE releases a connection and counts on, except at the count of servers, where it
// gives the count back and releases nothing: a bound connection released says so to its server
// (an unbind), and one it leaves is still the caller's to release.
TEST(AuthenticationLDAPTest, LdapFreeCountsOnBelowTheNumberOfServers) {
  ScriptedDirectory server(ScriptedDirectory::Script{{0}, {0}, ""});
  const std::string url = "ldap://127.0.0.1:" + std::to_string(server.port());
  auto bound = [&url] {
    LDAP* ld = nullptr;
    int version = LDAP_VERSION3;
    berval none{};
    EXPECT_EQ(ldap_initialize(&ld, url.c_str()), LDAP_SUCCESS);
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    EXPECT_EQ(ldap_sasl_bind_s(ld, "", LDAP_SASL_SIMPLE, &none, nullptr, nullptr, nullptr),
              LDAP_SUCCESS);
    return ld;
  };
  EXPECT_EQ(LDAP_FREE(bound(), 1, 2), 2);
  EXPECT_TRUE(server.unbindsCome(1, std::chrono::seconds(5)));
  LDAP* kept = bound();
  EXPECT_EQ(LDAP_FREE(kept, 2, 2), 2);
  ldap_unbind_ext_s(kept, nullptr, nullptr);
  EXPECT_TRUE(server.unbindsCome(2, std::chrono::seconds(5)));
  EXPECT_EQ(LDAP_FREE(nullptr, 2, 2), 2);
  EXPECT_EQ(LDAP_FREE(nullptr, 0, 2), 1);
}

// The hard-coded data source of the directory lookups is a setting with the same default.
TEST(AuthenticationConnectorTest, DataSourcesComeFromTheImsHiveWithTheirDefaults) {
  TempRoot root;
  writeImsHive({{"writedsn", "Driver=PostgreSQL Unicode;Servername=db;Uid=u;Pwd=s3cret"}});
  TraceCapture capture;
  EXPECT_EQ(authenticationConnector::getReadDSN(), "NO_READ_DSN_PROVIDED");
  EXPECT_EQ(authenticationConnector::getWriteDSN(),
            "Driver=PostgreSQL Unicode;Servername=db;Uid=u;Pwd=s3cret");
  EXPECT_EQ(authenticationConnector::getConfigDSN(), "ZNJ=ydj8;QMK=jlqjr");
  EXPECT_EQ(authenticationConnector::getDirSyncServiceName(), "Norva DirSync");
  EXPECT_EQ(authenticationConnector::getLdapTrustFile(), "");
  EXPECT_TRUE(capture.contains("authenticationConnector  ReadDSN is:NO_READ_DSN_PROVIDED"));
  EXPECT_TRUE(capture.contains("Pwd=****"));
  for (const auto& line : capture.lines()) {
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
  }
  // Loaded once: a later change of the hive is not seen.
  writeImsHive({{"readdsn", "other"}, {"configdsn", "elsewhere"}});
  EXPECT_EQ(authenticationConnector::getReadDSN(), "NO_READ_DSN_PROVIDED");
  EXPECT_THROW(authenticationConnector connector(authenticationConnector::READ),
               odbc::SQLException);
}

TEST(AuthenticationConnectorTest, ConfigDataSourceIsReadFromTheHive) {
  TempRoot root;
  writeImsHive({{"readdsn", "r"}, {"configdsn", "Driver=X;Database=y"}});
  EXPECT_EQ(authenticationConnector::getConfigDSN(), "Driver=X;Database=y");
  EXPECT_EQ(authenticationConnector::getReadDSN(), "r");
  EXPECT_EQ(authenticationConnector::getWriteDSN(), "NO_WRITE_DSN_PROVIDED");
}

}  // namespace
}  // namespace qtftp::test

namespace qtftp::test {
namespace {

// The library's alarm channel raises its alarms from the catalog "DIVEzizaDarizor" to the
// local system log; a second logInit replaces the channel and logCleanup silences it.
TEST(AuthenticationUtilsTest, AlarmChannelWritesToTheEventLog) {
  TempRoot root;
  root.makeDir("/usr/local/vx/conf/vxmservice/alarmcatalog");
  std::filesystem::copy_file(
      QTFTP_SOURCE_DIR "/data/alarm/DIVEzizaDarizor.xml",
      platform::platformPath("/usr/local/vx/conf/vxmservice/alarmcatalog/DIVEzizaDarizor.xml"));
  SyslogCapture syslog(root);
  authenticationUtils::authlog("isLdapUser", "Message", "before the channel");
  authenticationUtils::logInit();
  authenticationUtils::logInit();
  authenticationUtils::authlog("isLdapUser", "Message", "sql query failed");
  const auto line = syslog.next();
  ASSERT_TRUE(line.has_value());
  EXPECT_NE(line->find("isLdapUser"), std::string::npos) << *line;
  EXPECT_NE(line->find("sql query failed"), std::string::npos) << *line;
  authenticationUtils::logCleanup();
  authenticationUtils::authlog("getDirectorypluginconfig", "Message", "after the channel");
  for (const auto& later : syslog.drain()) {
    EXPECT_EQ(later.find("channel"), std::string::npos) << later;
  }
  AlarmInterface::terminate();
}

}  // namespace
}  // namespace qtftp::test
