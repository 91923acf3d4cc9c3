// LDAP authentication against real slapd instances made at test time (own folder, small LDIF,
// ldap and ldaps with a test authority): users found and bound, wrong passwords, unknown users,
// failover to the second server, a refused manager password, certificate checking on ldaps,
// escaped filter values, the directory path of the password check, and a referral to a second
// slapd that is followed without the manager's credentials.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../service/TraceCapture.h"
#include "AuthFixture.h"
#include "Slapd.h"
#include "auth/authException.h"
#include "auth/authenticationDB.h"
#include "auth/authenticationLDAP.h"
#include "auth/authenticationLDAPConfig.h"

namespace qtftp::test {
namespace {

constexpr const char* kAlicePassword = "Alice-Pw1";

std::string directoryLdif(const std::string& extra = "") {
  return std::string(
             "dn: dc=example,dc=com\nobjectClass: dcObject\nobjectClass: organization\n"
             "dc: example\no: Example\n\n"
             "dn: ou=people,dc=example,dc=com\nobjectClass: organizationalUnit\nou: people\n\n"
             "dn: uid=alice,ou=people,dc=example,dc=com\nobjectClass: inetOrgPerson\n"
             "uid: alice\ncn: Alice\nsn: A\nuserPassword: ") +
         kAlicePassword +
         "\n\ndn: uid=o'hara,ou=people,dc=example,dc=com\nobjectClass: inetOrgPerson\n"
         "uid: o'hara\ncn: OHara\nsn: O\nuserPassword: Hara-Pw2\n\n" +
         extra;
}

class LdapAuthenticationTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_db.ready());
    ASSERT_TRUE(m_ca.ok());
    m_db.sql().run(
        "INSERT INTO typeldapserver VALUES (1, 'Directory', '(objectclass=inetOrgPerson)');"
        "INSERT INTO ldapsystemconfig VALUES ('s1', 'uid', 1);"
        "INSERT INTO directorypluginconfig VALUES ('dir-1', 'corp', 'dc=example,dc=com', '');"
        "INSERT INTO enduser (pkid, userid, fkdirectorypluginconfig) VALUES "
        "('eu-alice', 'alice', 'dir-1'), ('eu-star', '*', 'dir-1'), "
        "('eu-ghost', 'ghost', 'dir-1'), ('eu-carol', 'carol', 'dir-1'), "
        "('eu-ohara', 'O''Hara', 'dir-1');"
        "INSERT INTO typeservice (enum, name) VALUES (77, 'Norva DirSync');"
        "INSERT INTO processconfig (pkid, fkprocessnode, paramname, paramvalue, tkservice) VALUES "
        "('pc-1', '', 'LDAPConnectionTimeout', '5', 77);");
  }

  // The manager account and the servers (host rows in this order), the trust file setting.
  void configure(const std::string& managerPassword,
                 const std::vector<std::pair<int, bool>>& servers, const std::string& trustFile,
                 int corpdir = 0) {
    m_db.sql().run("INSERT INTO ldapauthentication VALUES ('l1', '" + std::string(kManagerDn) +
                   "', '" + storedForm(managerPassword) + "', 'dc=example,dc=com', " +
                   std::to_string(corpdir) + ");");
    int priority = 1;
    for (const auto& [port, tls] : servers) {
      m_db.sql().run("INSERT INTO ldapauthenticationhost VALUES ('h" + std::to_string(priority) +
                     "', '127.0.0.1', " + std::to_string(port) + ", " + (tls ? "1" : "0") + ", " +
                     std::to_string(priority) + ");");
      ++priority;
    }
    writeImsHive({{"readdsn", m_db.dsn()},
                  {"writedsn", m_db.dsn()},
                  {"configdsn", m_db.dsn()},
                  {"ldaptrustfile", trustFile}});
  }

  static int check(authenticationLDAP& ldap, const std::string& user, std::string password) {
    return ldap.authenticateUserWithPassword(
        reinterpret_cast<const unsigned char*>(user.c_str()),
        reinterpret_cast<const unsigned char*>(password.c_str()), static_cast<int>(password.size()),
        false);
  }

  AuthDatabase m_db;
  TestCa m_ca{m_db.root() / "ca"};
};

TEST_F(LdapAuthenticationTest, ChecksUsersOverLdapsWithTheTrustedAuthority) {
  Slapd slapd(m_db.root() / "slapd", directoryLdif(), m_ca);
  ASSERT_TRUE(slapd.running()) << slapd.error();
  configure(kManagerPassword, {{slapd.ldapsPort(), true}}, m_ca.caFile());
  TraceCapture capture;
  authenticationLDAP ldap;
  EXPECT_EQ(check(ldap, "alice", kAlicePassword), 0);
  EXPECT_EQ(check(ldap, "alice", "wrong"), -5003);
  EXPECT_EQ(check(ldap, "ghost", "whatever"), -5003);
  // A filter metacharacter in the user id is escaped: "*" finds nobody instead of everybody.
  EXPECT_EQ(check(ldap, "*", kAlicePassword), -5003);
  EXPECT_EQ(check(ldap, "alice)(uid=*", kAlicePassword), -5003);
  for (const auto& line : capture.lines()) {
    EXPECT_EQ(line.find(kAlicePassword), std::string::npos) << line;
    EXPECT_EQ(line.find(kManagerPassword), std::string::npos) << line;
  }
  EXPECT_NE(slapd.log().find("BIND dn=\"uid=alice,ou=people,dc=example,dc=com\""),
            std::string::npos);
}

TEST_F(LdapAuthenticationTest, RefusesInputBeforeAnyDirectoryAccess) {
  configure(kManagerPassword, {{freePort(), false}}, "");
  authenticationLDAP ldap;
  std::string password(129, 'p');
  EXPECT_EQ(ldap.authenticateUserWithPassword(
                reinterpret_cast<const unsigned char*>("alice"),
                reinterpret_cast<const unsigned char*>(password.c_str()), 129, false),
            -5000);
  EXPECT_EQ(check(ldap, "alice", ""), -5000);
  EXPECT_EQ(ldap.authenticateUserWithPassword(nullptr, reinterpret_cast<const unsigned char*>("pw"),
                                              2, false),
            -2000);
  EXPECT_EQ(ldap.authenticateUserWithPassword(reinterpret_cast<const unsigned char*>("alice"),
                                              nullptr, 2, false),
            -5000);
  EXPECT_EQ(check(ldap, std::string(1025, 'u'), "pw"), -2000);
}

// A certificate from an authority that is not trusted is refused: no bind, no password sent.
TEST_F(LdapAuthenticationTest, UntrustedCertificateIsRefused) {
  Slapd slapd(m_db.root() / "slapd", directoryLdif(), m_ca);
  ASSERT_TRUE(slapd.running()) << slapd.error();
  TestCa other(m_db.root() / "other");
  ASSERT_TRUE(other.ok());
  configure(kManagerPassword, {{slapd.ldapsPort(), true}}, other.caFile());
  authenticationLDAP ldap;
  EXPECT_EQ(check(ldap, "alice", kAlicePassword), -1);
  EXPECT_EQ(slapd.log().find("BIND dn="), std::string::npos);
}

TEST_F(LdapAuthenticationTest, SystemAuthoritiesDoNotVouchForTheTestServer) {
  Slapd slapd(m_db.root() / "slapd", directoryLdif(), m_ca);
  ASSERT_TRUE(slapd.running()) << slapd.error();
  configure(kManagerPassword, {{slapd.ldapsPort(), true}}, "");
  authenticationLDAP ldap;
  EXPECT_EQ(check(ldap, "alice", kAlicePassword), -1);
  EXPECT_EQ(slapd.log().find("BIND dn="), std::string::npos);
}

TEST_F(LdapAuthenticationTest, FailsOverToTheSecondServer) {
  Slapd slapd(m_db.root() / "slapd", directoryLdif(), m_ca);
  ASSERT_TRUE(slapd.running()) << slapd.error();
  configure(kManagerPassword, {{freePort(), false}, {slapd.ldapPort(), false}}, m_ca.caFile());
  authenticationLDAP ldap;
  EXPECT_EQ(check(ldap, "alice", kAlicePassword), 0);
  EXPECT_EQ(ldap.managerServer(), 1);
  EXPECT_EQ(check(ldap, "alice", "wrong"), -5003);
}

TEST_F(LdapAuthenticationTest, NoServerAnsweringGivesMinusOne) {
  configure(kManagerPassword, {{freePort(), false}, {freePort(), true}}, m_ca.caFile());
  authenticationLDAP ldap;
  EXPECT_EQ(check(ldap, "alice", kAlicePassword), -1);
}

TEST_F(LdapAuthenticationTest, WrongManagerPasswordGivesMinusOne) {
  Slapd slapd(m_db.root() / "slapd", directoryLdif(), m_ca);
  ASSERT_TRUE(slapd.running()) << slapd.error();
  configure("not-the-manager-password", {{slapd.ldapPort(), false}}, "");
  authenticationLDAP ldap;
  EXPECT_EQ(ldap.connect(), -1);
  EXPECT_EQ(check(ldap, "alice", kAlicePassword), -1);
}

// The password check of the library sends a directory user to the directory when LDAP
// authentication is on.
TEST_F(LdapAuthenticationTest, PasswordCheckOfADirectoryUserGoesToTheDirectory) {
  Slapd slapd(m_db.root() / "slapd", directoryLdif(), m_ca);
  ASSERT_TRUE(slapd.running()) << slapd.error();
  configure(kManagerPassword, {{slapd.ldapPort(), false}}, "", 1);
  m_db.sql().run(
      "INSERT INTO credential (pkid, fkenduser, tkcredential, credentials, imsinfo) "
      "VALUES ('alice-3', 'eu-alice', 3, '', 1), ('ohara-3', 'eu-ohara', 3, '', 1);");
  authenticationDB db;
  std::string right = kAlicePassword;
  std::string wrong = "wrong";
  EXPECT_EQ(db.authenticateUserWithPassword("alice", reinterpret_cast<unsigned char*>(right.data()),
                                            static_cast<int>(right.size()), false),
            0);
  EXPECT_EQ(db.authenticateUserWithPassword("alice", reinterpret_cast<unsigned char*>(wrong.data()),
                                            static_cast<int>(wrong.size()), false),
            -5003);
  // A user id with a quote finds its directory too.
  std::string hara = "Hara-Pw2";
  EXPECT_EQ(db.authenticateUserWithPassword("O'Hara", reinterpret_cast<unsigned char*>(hara.data()),
                                            static_cast<int>(hara.size()), false),
            0);
}

TEST_F(LdapAuthenticationTest, SettingsFailuresAreReportedAndLeaveNoInstance) {
  m_db.sql().run("INSERT INTO ldapauthentication VALUES ('l1', 'cn=m', 'abcd', 'dc=x', 0);");
  writeImsHive({{"configdsn", m_db.dsn()}});
  try {
    authenticationLDAPConfig::getInstance();
    FAIL() << "no exception";
  } catch (const authException& e) {
    EXPECT_EQ(e.getErrorCode(), -5005);
    EXPECT_STREQ(e.getErrorMessage(), "Failed to decrypt LDAP Admin Password");
  }
  m_db.sql().run("UPDATE ldapauthentication SET ldappassword = '" + storedForm("pw") + "';");
  try {
    authenticationLDAPConfig::getInstance();
    FAIL() << "no exception";
  } catch (const authException& e) {
    EXPECT_STREQ(e.getErrorMessage(), "Configuration Information not available");
  }
  m_db.sql().run(
      "INSERT INTO ldapauthenticationhost VALUES ('h1', 'dir', 636, 1, 1);"
      "UPDATE ldapsystemconfig SET useridattributename = '';");
  auto& config = authenticationLDAPConfig::getInstance();
  EXPECT_STREQ(config.getUserIdAttrName(), "samAccountName");
  EXPECT_STREQ(config.getLDAPManagerPW(), "pw");
  EXPECT_EQ(config.availableServers(), 1);
  EXPECT_TRUE(config.server(0).sslEnabled);
  EXPECT_EQ(config.getLDAPConnectionTimeout(), 5);
}

// The referred server is a stranger: it gets an anonymous bind, never the manager's.
TEST_F(LdapAuthenticationTest, ReferralIsFollowedWithoutTheManagerCredentials) {
  Slapd remote(m_db.root() / "remote",
               "dn: dc=example,dc=com\nobjectClass: dcObject\nobjectClass: organization\n"
               "dc: example\no: Example\n\n"
               "dn: ou=remote,dc=example,dc=com\nobjectClass: organizationalUnit\nou: remote\n\n"
               "dn: uid=carol,ou=remote,dc=example,dc=com\nobjectClass: inetOrgPerson\n"
               "uid: carol\ncn: Carol\nsn: C\nuserPassword: Carol-Pw1\n",
               m_ca);
  ASSERT_TRUE(remote.running()) << remote.error();
  Slapd local(m_db.root() / "local",
              directoryLdif("dn: ou=remote,dc=example,dc=com\nobjectClass: referral\n"
                            "objectClass: extensibleObject\nou: remote\nref: ldap://127.0.0.1:" +
                            std::to_string(remote.ldapPort()) + "/ou=remote,dc=example,dc=com\n"),
              m_ca);
  ASSERT_TRUE(local.running()) << local.error();
  configure(kManagerPassword, {{local.ldapPort(), false}}, "");
  authenticationLDAP ldap;
  const int result = check(ldap, "carol", "Carol-Pw1");
  const std::string log = remote.log();
  EXPECT_NE(log.find("SRCH base=\"ou=remote,dc=example,dc=com\""), std::string::npos) << log;
  EXPECT_NE(log.find("BIND dn=\"\""), std::string::npos) << log;
  EXPECT_EQ(log.find(std::string("BIND dn=\"") + kManagerDn), std::string::npos) << log;
  // Carol's entry lives on the referred server only: the user bind goes to the configured
  // server, which does not know her.
  EXPECT_EQ(result, -5003);
}

}  // namespace
}  // namespace qtftp::test
