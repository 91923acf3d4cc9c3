// The credential store on PostgreSQL (generated DDL and the store's procedures): password and
// PIN checks in each check's order of account states, credential updates and their refusals,
// the PIN account check, the reads, the administrator names, and that no credential reaches the
// trace. On SQLite the procedure calls fail with a clear error.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>

#include "../service/TraceCapture.h"
#include "AuthFixture.h"
#include "auth/authException.h"
#include "auth/authenticationDB.h"
#include "platform/dbl/Connector.h"
#include "platform/dbl/SqlQuote.h"
#include "platform/odbc/SQLException.h"

namespace qtftp::test {
namespace {

// The right password of every test user, stored in each form that stored() or storedForm() makes;
// the trace checks search every captured line for this text.
constexpr const char* kPassword = "Secret1!";
// The right PIN, stored in each end user's type-4 credential row next to the type-3 password row.
constexpr const char* kPin = "4711";

// One call of updateDbCredential with the code it must return; update() finds the row it watches
// as the user plus "-4" for a PIN or "-3" for a password.
struct UpdateCase {
  const char* name;
  const char* user;
  bool pin;
  const char* credential;
  const char* caller;
  int expected;
  bool stored;  // the row holds the new credential afterwards
};

// Builds rows through m_db's SQL runner and reads them back column by column, keyed by the
// credential's pkid, so every expectation checks the stored row and not only the return code.
class CredentialStoreTest : public testing::Test {
 protected:
  // An ASSERT in SetUp ends the test before its body runs, so no case runs against a database that
  // is not ready.
  void SetUp() override { ASSERT_TRUE(m_db.ready()); }

  // An end user `id` (pkid "eu-<id>") with a password and a PIN credential ("<id>-3", "<id>-4")
  // stored as `form` of kPassword and kPin; `columns` are further "col = value" settings.
  void addEndUser(const std::string& id, const std::string& form, int imsinfo = 1,
                  const std::string& columns = "", int status = 1,
                  const std::string& directory = "") {
    // The same "eu-" pkid is the salt that stored() appends and that the expectations rebuild,
    // e.g. hmacForm("9876" + "eu-eve") for eve's PIN.
    const std::string pkid = "eu-" + id;
    // The id and pkid go through q() so that an id such as O'Brien stays inside its quotes; status
    // and directory are placed as given.
    run("INSERT INTO enduser (pkid, userid, fkdirectorypluginconfig, status) VALUES ('" + q(pkid) +
        "', '" + q(id) + "', '" + directory + "', " + std::to_string(status) + ");");
    // Both rows get the same flags and the same extra columns, so a setting such as usermustchange
    // = 1 holds for the password and the PIN alike.
    addCredential(id + "-3", "fkenduser", pkid, 3, stored(form, kPassword, pkid, imsinfo), imsinfo,
                  columns);
    addCredential(id + "-4", "fkenduser", pkid, 4, stored(form, kPin, pkid, imsinfo), imsinfo,
                  columns);
  }
  // An application user gets only a password row (type 3), stored with flags 0 by storedForm();
  // getDbCredential later deciphers that form back to the text, unlike an end user's digest.
  void addAppUser(const std::string& name, const std::string& columns = "",
                  const std::string& policy = "") {
    const std::string pkid = "au-" + name;
    run("INSERT INTO applicationuser (pkid, name) VALUES ('" + pkid + "', '" + name + "');");
    addCredential(name + "-3", "fkapplicationuser", pkid, 3, storedForm(kPassword), 0, columns,
                  policy);
  }
  // The row is inserted with timelastchanged = ims_now(), so a policy's maximum age counts from
  // now unless `columns` sets timelastchanged; `columns` go into a second statement, an UPDATE, so
  // they can overwrite any value the INSERT just wrote, fkcredentialpolicy included.
  void addCredential(const std::string& oid, const char* userColumn, const std::string& user,
                     int type, const std::string& form, int imsinfo, const std::string& columns,
                     const std::string& policy = "") {
    // The INSERT and the optional UPDATE form one text, so while batching they land in the batch
    // together and keep their order.
    run("INSERT INTO credential (pkid, " + std::string(userColumn) +
        ", tkcredential, credentials, imsinfo, fkcredentialpolicy, timelastchanged) "
        "VALUES ('" +
        q(oid) + "', '" + q(user) + "', " + std::to_string(type) + ", '" + form + "', " +
        std::to_string(imsinfo) + ", '" + policy + "', ims_now());" +
        (columns.empty() ? ""
                         : "UPDATE credential SET " + columns + " WHERE pkid = '" + q(oid) + "';"));
  }
  // The stored form of `text` for the user `pkid`.
  std::string stored(const std::string& form, const std::string& text, const std::string& pkid,
                     int imsinfo) {
    // Bit 1 of the flags salts the text with the pkid: flags 1 (or 3, 5) turn "4711" for
    // "eu-user26" into "4711eu-user26"; flags 0 or 2 leave it bare.
    const std::string salted = (imsinfo & 1) != 0 ? text + pkid : text;
    // The keyed digest depends on m_db's key, so the check that reads the key file must see the
    // same key.
    if (form == "hmac") {
      return m_db.hmacForm(salted);
    }
    if (form == "sha1") {
      // Stands for the legacy SHA-1 form, salted or bare by the same bit; a right check is
      // expected to rewrite it as the keyed digest.
      return AuthDatabase::sha1Form(salted);
    }
    if (form == "db-current") {
      // The database digest is a SHA-512 hex digest of text and pkid, salted whatever the flags
      // say; the table pairs it with flags 2 or 3.
      return AuthDatabase::digestHex(EVP_sha512(), text + pkid);
    }
    if (form == "db-old") {
      // The older database digest uses MD5, again of text and pkid; a right check is expected to
      // replace it with the keyed digest and flags "1".
      return AuthDatabase::digestHex(EVP_md5(), text + pkid);
    }
    // Any other form name, such as "empty", stores an empty credential, which no given text
    // matches.
    return "";
  }
  // The column comes back as text; std::stoi throws if it is not a number.
  int hackCount(const std::string& oid) { return std::stoi(m_db.column(oid, "hackcount")); }
  // Runs `sql` now, or keeps it for flush() while batching (one shell run for many rows).
  void run(const std::string& sql) {
    // Tests set m_batching themselves; only flush() clears it.
    if (m_batching) {
      m_batch += sql + "\n";
    } else {
      m_db.sql().run(sql);
    }
  }
  // Batching ends before the run, so any run() after flush() executes at once; an empty batch
  // sends nothing.
  void flush() {
    m_batching = false;
    if (!m_batch.empty()) {
      m_db.sql().run(m_batch);
      m_batch.clear();
    }
  }
  // Used on values that are placed between single quotes in the built statements.
  static std::string q(const std::string& text) { return dbl::util::sqlQuote(text); }
  // Runs the updates of `cases` in order, each checked for its result and for whether the
  // row holds a new credential afterwards.
  void update(std::span<const UpdateCase> cases) {
    // The cases share one database and run in order, so each sees the rows as the cases before it
    // left them; the history test depends on this.
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // E.g. {"pin of digits", "eve", true, ...} watches row "eve-4".
      const std::string oid = std::string(c.user) + (c.pin ? "-4" : "-3");
      // Read before the call, so a refused update can be shown to leave the row as it was.
      const std::string before = m_db.column(oid, "credentials");
      // A local copy, because the call takes a non-const pointer; no length is passed, and
      // std::string keeps a terminating zero after its characters.
      std::string credential = c.credential;
      authenticationDB db;
      // The last argument false makes this a real update; the trial test passes true and expects
      // nothing stored.
      EXPECT_EQ(db.updateDbCredential(c.user, reinterpret_cast<unsigned char*>(credential.data()),
                                      c.pin, c.caller, false),
                c.expected);
      // A stored case only proves the row changed; the tests compare the exact form afterwards
      // where it matters.
      if (c.stored) {
        EXPECT_NE(m_db.column(oid, "credentials"), before);
      } else if (std::string(c.user) != "nobody") {
        EXPECT_EQ(m_db.column(oid, "credentials"), before);
      }
    }
  }

  // Supplies the SQL runner, column reads by credential pkid, and the keyed digest with the key
  // the code under test reads.
  AuthDatabase m_db;
  bool m_batching = false;
  std::string m_batch;
};

// One account, set up from these fields, and one check of it; the expected hack count is hackDelta
// more than before, unless the check returns 0.
struct CheckCase {
  const char* name;
  bool pin;
  bool appUser;
  const char* form;  // stored form of the right credential
  // The flags the row stores; bit 1 salts (see stored()), and the table also uses 2, 3 and 5.
  int imsinfo;
  const char* columns;    // further settings of the credential row
  int status;             // end user status
  const char* directory;  // the end user's directory (empty: local user)
  // The text offered to the check.
  const char* given;
  bool countFailures;  // PIN: hackCountIncrementEnabled
  int expected;
  // Rises from the count before the check; a result of 0 instead expects the count at 0.
  int hackDelta;
  bool upgraded;  // stored again in the current digest form
};

// clang-format off
const CheckCase kChecks[] = {
  {"password hmac right", false, false, "hmac", 1, "", 1, "", kPassword, true, 0, 0, false},
  {"password hmac wrong", false, false, "hmac", 1, "", 1, "", "wrong", true, -5003, 1, false},
  {"password legacy sha1 upgraded", false, false, "sha1", 1, "", 1, "", kPassword, true, 0, 0, true},
  {"password unsalted sha1 upgraded", false, false, "sha1", 0, "", 1, "", kPassword, true, 0, 0, true},
  {"password database digest", false, false, "db-current", 2, "", 1, "", kPassword, true, 0, 0, false},
  {"password old database digest upgraded", false, false, "db-old", 2, "", 1, "", kPassword, true, 0, 0, true},
  {"password database digest wrong", false, false, "db-current", 2, "", 1, "", "nope", true, -5003, 1, false},
  {"password database digest, salted flag set too", false, false, "db-current", 3, "", 1, "", kPassword, true, 0, 0, false},
  {"password hmac salted, override flag set too", false, false, "hmac", 5, "", 1, "", kPassword, true, 0, 0, false},
  {"password empty stored credential", false, false, "empty", 1, "", 1, "", "anything", true, -5003, 1, false},
  {"password locked after attempts", false, false, "hmac", 1, "timehackedlockout = ims_now()", 1, "", kPassword, true, 3, 1, false},
  {"password inactive before locks", false, false, "hmac", 1, "inactive = 1, timeoflockout = 5", 1, "", kPassword, true, 4, 0, false},
  {"password admin locked and expired", false, false, "hmac", 1, "timeoflockout = 5, fkcredentialpolicy = 'p-1day', timelastchanged = 1000", 1, "", kPassword, true, 2, 0, false},
  {"password expired", false, false, "hmac", 1, "fkcredentialpolicy = 'p-1day', timelastchanged = 1000", 1, "", kPassword, true, 5, 0, false},
  {"password expired never expiring", false, false, "hmac", 1, "doesnotexpire = 1, fkcredentialpolicy = 'p-1day', timelastchanged = 1000", 1, "", kPassword, true, 0, 0, false},
  {"password must change", false, false, "hmac", 1, "usermustchange = 1", 1, "", kPassword, true, 8, 0, false},
  {"password end user inactive", false, false, "hmac", 1, "", 2, "", kPassword, true, 27, 0, false},
  {"password end user inactive wrong", false, false, "hmac", 1, "", 2, "", "wrong", true, -5003, 1, false},
  {"password end user inactive directory user", false, false, "hmac", 1, "", 2, "dir-1", "wrong", true, 7, 0, false},
  {"password app user right", false, true, "", 0, "", 1, "", kPassword, true, 0, 0, false},
  {"password app user wrong", false, true, "", 0, "", 1, "", "wrong", true, -5003, 1, false},
  {"password app user expired and locked", false, true, "", 0, "timeoflockout = 5, timehackedlockout = 5, fkcredentialpolicy = 'p-1day', timelastchanged = 1000", 1, "", kPassword, true, 5, 0, false},
  {"password app user locked after attempts", false, true, "", 0, "timehackedlockout = ims_now()", 1, "", kPassword, true, 3, 1, false},
  {"password app user locked, expired but never expiring", false, true, "", 0, "timeoflockout = 5, doesnotexpire = 1, fkcredentialpolicy = 'p-1day', timelastchanged = 1000", 1, "", kPassword, true, 2, 0, false},
  {"password app user locked and must change", false, true, "", 0, "timeoflockout = 5, usermustchange = 1", 1, "", kPassword, true, 8, 0, false},
  {"pin right", true, false, "hmac", 1, "", 1, "", kPin, true, 0, 0, false},
  {"pin legacy sha1 upgraded", true, false, "sha1", 1, "", 1, "", kPin, true, 0, 0, true},
  {"pin wrong counted", true, false, "hmac", 1, "", 1, "", "1234", true, -5003, 1, false},
  {"pin wrong not counted", true, false, "hmac", 1, "", 1, "", "1234", false, -5003, 0, false},
  {"pin locked after attempts counted", true, false, "hmac", 1, "timehackedlockout = ims_now()", 1, "", kPin, true, 3, 1, false},
  {"pin locked after attempts not counted", true, false, "hmac", 1, "timehackedlockout = ims_now()", 1, "", kPin, false, -5003, 0, false},
  {"pin end user inactive first", true, false, "hmac", 1, "inactive = 1, timeoflockout = 5", 2, "", kPin, true, 27, 0, false},
  {"pin inactive", true, false, "hmac", 1, "inactive = 1, timeoflockout = 5", 1, "", kPin, true, 4, 0, false},
  {"pin admin locked", true, false, "hmac", 1, "timeoflockout = 5", 1, "", kPin, true, 2, 0, false},
  {"pin expired", true, false, "hmac", 1, "fkcredentialpolicy = 'p-1day', timelastchanged = 1000", 1, "", kPin, true, 5, 0, false},
  {"pin must change", true, false, "hmac", 1, "usermustchange = 1", 1, "", kPin, true, 8, 0, false},
};
// clang-format on

TEST_F(CredentialStoreTest, PasswordAndPinChecksFollowTheirOrderOfAccountStates) {
  // Policy p-1day allows one day; rows that also set timelastchanged = 1000 changed long before
  // that, so they are expired.
  m_db.sql().run(
      "INSERT INTO credentialpolicy (pkid, displayname, maxdays) VALUES "
      "('p-1day', 'One day', 1);");
  // All rows are collected and sent in one run at flush(), before any check.
  m_batching = true;
  // Both loops number the users user0, user1, ... from the same counter, so they must walk kChecks
  // in the same order.
  int n = 0;
  for (const auto& c : kChecks) {
    const std::string id = "user" + std::to_string(n++);
    // An application user ignores form, flags, status and directory: its row always holds
    // storedForm(kPassword).
    if (c.appUser) {
      addAppUser(id, c.columns);
    } else {
      addEndUser(id, c.form, c.imsinfo, c.columns, c.status, c.directory);
    }
  }
  // Every row must exist before the first check.
  flush();
  // Capture starts before the first check, so the final loop searches the traces of all of them.
  TraceCapture capture;
  n = 0;
  for (const auto& c : kChecks) {
    SCOPED_TRACE(c.name);
    const std::string id = "user" + std::to_string(n++);
    const std::string oid = id + (c.pin ? "-4" : "-3");
    // Read before the check, so a case that must not touch the row can be compared, and an upgrade
    // can be told apart.
    const std::string before = m_db.column(oid, "credentials");
    const int hacks = hackCount(oid);
    std::string given = c.given;
    authenticationDB db;
    // Both checks get the length explicitly; false leaves out the time-bound directory lookup
    // counted in the hundredth-lookup test, and the PIN check gets countFailures last.
    const int result =
        c.pin ? db.authenticateUserWithPIN(id, reinterpret_cast<unsigned char*>(given.data()),
                                           static_cast<int>(given.size()), false, c.countFailures)
              : db.authenticateUserWithPassword(id, reinterpret_cast<unsigned char*>(given.data()),
                                                static_cast<int>(given.size()), false);
    EXPECT_EQ(result, c.expected);
    // E.g. "password hmac wrong" starts at 0 and expects 1; "password locked after attempts"
    // returns 3 for the right password yet still counts 1; "pin wrong not counted" keeps the
    // count.
    EXPECT_EQ(hackCount(oid), result == 0 ? 0 : hacks + c.hackDelta);
    const std::string after = m_db.column(oid, "credentials");
    // Only end users are upgraded here, hence the "eu-" pkid: "password old database digest
    // upgraded" is user5, stored as the MD5 form of "Secret1!eu-user5", and afterwards holds
    // hmacForm("Secret1!eu-user5") with flags "1".
    if (c.upgraded) {
      const std::string pkid = "eu-" + id;
      EXPECT_EQ(after, m_db.hmacForm((c.pin ? kPin : kPassword) + pkid));
      EXPECT_EQ(m_db.column(oid, "imsinfo"), "1");
    } else {
      // Every other case, failing ones included, leaves the stored credential as it was.
      EXPECT_EQ(after, before);
    }
  }
  // Only the password text is searched for, not the PIN.
  for (const auto& line : capture.lines()) {
    EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
  }
}

// The input bounds of the checks: a credential of 127 characters and a user id of 128 are
// checked (a wrong credential is recorded as an attempt, an unknown id answers -5003); one
// character more, or no credential at all, is refused before the database is asked. A PIN of an
// application user is refused even when it is right.
TEST_F(CredentialStoreTest, ChecksRefuseBadInputBeforeAnyDatabaseAccess) {
  // kPinAccount calls validateUserDB, which takes no credential, so its cases carry std::nullopt.
  enum class Check { kPassword, kPin, kPinAccount };
  struct Case {
    const char* name;
    Check check;
    std::string user;
    std::optional<std::string> credential;  // none: a null pointer
    int expected;
    int attempts;  // recorded on the row the check reads
  };
  // No rows exist for these ids: 128 characters are within bounds and answer -5003 like any
  // unknown id, while 129 are refused with -2000.
  const std::string u128(128, 'u');
  const std::string u129(129, 'u');
  // clang-format off
  const Case cases[] = {
    {"password of 127 characters is checked", Check::kPassword, "bob", std::string(127, 'p'), -5003, 1},
    {"password of 128 characters is refused", Check::kPassword, "bob", std::string(128, 'p'), -5000, 0},
    {"no password", Check::kPassword, "bob", std::nullopt, -5000, 0},
    {"empty password", Check::kPassword, "bob", "", -5000, 0},
    {"PIN of 127 digits is checked", Check::kPin, "bob", std::string(127, '1'), -5003, 1},
    {"PIN of 128 digits is refused", Check::kPin, "bob", std::string(128, '1'), -5001, 0},
    {"no PIN", Check::kPin, "bob", std::nullopt, -5001, 0},
    {"empty PIN", Check::kPin, "bob", "", -5001, 0},
    {"password check, user id of 128 characters", Check::kPassword, u128, kPassword, -5003, 0},
    {"password check, user id of 129 characters", Check::kPassword, u129, kPassword, -2000, 0},
    {"PIN check, user id of 128 characters", Check::kPin, u128, kPin, -5003, 0},
    {"PIN check, user id of 129 characters", Check::kPin, u129, kPin, -2000, 0},
    {"PIN account check, user id of 128 characters", Check::kPinAccount, u128, std::nullopt, -5003, 0},
    {"PIN account check, user id of 129 characters", Check::kPinAccount, u129, std::nullopt, -2000, 0},
    {"right PIN of an application user", Check::kPin, "app", kPin, -5003, 0},
    {"PIN account check of an application user", Check::kPinAccount, "app", std::nullopt, -5003, 0},
  };
  // clang-format on
  addEndUser("bob", "hmac");
  // The application user gets only its password row app-3 here; the next statement adds its PIN
  // row.
  addAppUser("app");
  // The application user's PIN row holds the end-user form of the right PIN: only the user's
  // type refuses it.
  addCredential("app-4", "fkapplicationuser", "au-app", 4, stored("hmac", kPin, "au-app", 1), 1,
                "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool pin = c.check != Check::kPassword;
    const std::string oid = c.user + (pin ? "-4" : "-3");
    // Ids of 128 or more characters have no rows to count on.
    const int before = c.user.size() < 128 ? hackCount(oid) : 0;
    // A missing credential still yields an empty buffer, so length is 0 whether the pointer is
    // null or not.
    std::string credential = c.credential.value_or("");
    unsigned char* given =
        c.credential ? reinterpret_cast<unsigned char*>(credential.data()) : nullptr;
    // E.g. 127 'p' characters give 127; an empty or missing credential gives 0.
    const int length = static_cast<int>(credential.size());
    authenticationDB db;
    switch (c.check) {
      case Check::kPassword:
        EXPECT_EQ(db.authenticateUserWithPassword(c.user, given, length, false), c.expected);
        break;
      case Check::kPin:
        // Counting is on, so a wrong PIN of 127 digits records one attempt, while a right PIN of
        // the application user records none.
        EXPECT_EQ(db.authenticateUserWithPIN(c.user, given, length, false, true), c.expected);
        break;
      case Check::kPinAccount:
        EXPECT_EQ(db.validateUserDB(c.user), c.expected);
        break;
    }
    // Rows exist only for bob and app, so only those cases compare the count.
    if (c.user.size() < 128) {
      EXPECT_EQ(hackCount(oid), before + c.attempts);
    }
  }
}

// A missing key makes the check of a keyed-digest row throw authException instead of returning a
// code.
TEST_F(CredentialStoreTest, MissingKeyFailsTheCheckOfAnHmacCredential) {
  addEndUser("bob", "hmac");
  // Bob's row was already stored with m_db's key; only the file the check reads is removed.
  std::filesystem::remove(platform::platformPath(authenticationDB::kKeyFile));
  authenticationDB db;
  std::string password = kPassword;
  try {
    db.authenticateUserWithPassword("bob", reinterpret_cast<unsigned char*>(password.data()),
                                    static_cast<int>(password.size()), false);
    // Reached only when the check returned instead of throwing.
    FAIL() << "no exception";
  } catch (const authException& e) {
    EXPECT_STREQ(e.getErrorMessage(), "Unable to read Key");
  }
}

// A database error raised while a credential was bound is traced without the credential.
TEST_F(CredentialStoreTest, DatabaseErrorQuotingTheCredentialIsTracedWithoutIt) {
  // Flags 2 store bob's password in the database digest form.
  addEndUser("bob", "db-current", 2);
  // CREATE OR REPLACE swaps the stored function for one that always raises an error whose text
  // includes its p_clear argument.
  m_db.sql().run(
      "CREATE OR REPLACE FUNCTION ImsGetAlternateHash(p_credoid TEXT, p_clear TEXT) RETURNS "
      "TABLE (AltHash1 TEXT, AltHash2 TEXT) AS $$ BEGIN RAISE EXCEPTION 'cannot hash %', p_clear; "
      "END; $$ LANGUAGE plpgsql;");
  TraceCapture capture;
  authenticationDB db;
  std::string password = kPassword;
  // The error ends in -5003, the answer for a wrong credential, and not in an exception.
  EXPECT_EQ(
      db.authenticateUserWithPassword("bob", reinterpret_cast<unsigned char*>(password.data()),
                                      static_cast<int>(password.size()), false),
      -5003);
  // The message is traced with the credential masked as "****".
  EXPECT_TRUE(capture.contains("cannot hash ****"));
  for (const auto& line : capture.lines()) {
    EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
  }
}

TEST_F(CredentialStoreTest, UpdatesCheckTextCallerPolicyAndDirectory) {
  // p-strict: at least 6 characters, 3 earlier credentials remembered, and 3 characters must
  // change.
  m_db.sql().run(
      "INSERT INTO credentialpolicy (pkid, displayname, minlength, prevcredcount, "
      "mincharstochange) VALUES ('p-strict', 'Strict', 6, 3, 3);");
  addEndUser("eve", "hmac");
  // usercantchange = 1 refuses only the user's own change ("may not change own" returns 26);
  // "admin" may change it.
  addEndUser("fixed", "hmac", 1, "usercantchange = 1");
  // Set up like eve; it differs only after the directory starts managing passwords below.
  addEndUser("ldapuser", "hmac", 1);
  // Flags 5 = 1 (salted) + 4, the flag that lets this row override the directory.
  addEndUser("override", "hmac", 5);
  addEndUser("strict", "hmac", 1, "fkcredentialpolicy = 'p-strict'");
  addAppUser("app", "", "p-strict");
  // With authenticatewithcorpdir 0 the directory manages no passwords during the cases.
  m_db.sql().run(
      "INSERT INTO ldapauthentication (pkid, authenticatewithcorpdir) VALUES ('l-1', 0);");
  // Caller ids of 129 characters are refused with 1; 128 are taken.
  const std::string longCaller(129, 'c');
  const std::string caller128(128, 'c');
  // The platform's cipher adds 29 bytes (version, nonce, tag): 226 characters fill the 255
  // bytes an application user's stored password has room for, 227 do not fit.
  const std::string longest(226, 'L');
  const std::string tooLong(227, 'T');
  // clang-format off
  const UpdateCase cases[] = {
    {"pin with a letter", "eve", true, "12a4", "admin", 25, false},
    {"empty pin passes the digit test", "eve", true, "", "admin", 0, true},
    {"pin of digits", "eve", true, "9876", "admin", 0, true},
    {"password with a blank", "eve", false, "new pass", "admin", 25, false},
    {"password with a tab", "eve", false, "new\tpass", "admin", 0, true},
    {"caller id of 129", "eve", false, "Another1", longCaller.c_str(), 1, false},
    {"caller id of 128", "eve", false, "Another0", caller128.c_str(), 0, true},
    {"no caller", "eve", false, "Another2", "", 26, false},
    {"may not change own", "fixed", false, "Another3", "fixed", 26, false},
    {"another caller may", "fixed", false, "Another4", "admin", 0, true},
    {"no such user", "nobody", false, "Another5", "admin", 1, false},
    {"policy minimum length", "strict", false, "short", "admin", 20, false},
    {"policy accepts", "strict", false, "LongEnough1", "admin", 0, true},
    {"policy refuses reuse", "strict", false, "LongEnough1", "admin", 22, false},
    {"app user too similar", "app", false, "Secret1?", "admin", 28, false},
    {"app user changed enough", "app", false, "Different9", "admin", 0, true},
    {"app user's password of 255 enciphered bytes", "app", false, longest.c_str(), "admin", 0, true},
    {"app user's password of 256 enciphered bytes", "app", false, tooLong.c_str(), "admin", 1, false},
  };
  // clang-format on
  update(cases);
  // The stored forms: an end user's is the keyed digest of credential and user, an
  // application user's deciphers to the credential.
  EXPECT_EQ(m_db.column("eve-4", "credentials"), m_db.hmacForm(std::string("9876") + "eu-eve"));
  // The 227-character case after it was refused, so the row still holds the 226-character
  // password, which deciphers back in full.
  EXPECT_EQ(authenticationDB().getDbCredential("app"), longest);

  // With the directory managing passwords, an end user's password cannot be changed here,
  // unless the row overrides it; PINs still can.
  m_db.sql().run("UPDATE ldapauthentication SET authenticatewithcorpdir = 1;");
  // One text for both password updates; the two differ only in the row's override flag.
  std::string text = "Changed77";
  authenticationDB db;
  // The directory now manages ldapuser's password, so the change is refused with 18.
  EXPECT_EQ(db.updateDbCredential("ldapuser", reinterpret_cast<unsigned char*>(text.data()), false,
                                  "admin", false),
            18);
  // Flags 5 include the override, so the same change is stored.
  EXPECT_EQ(db.updateDbCredential("override", reinterpret_cast<unsigned char*>(text.data()), false,
                                  "admin", false),
            0);
  std::string pin = "2468";
  // PINs are not managed by the directory and are still stored.
  EXPECT_EQ(db.updateDbCredential("ldapuser", reinterpret_cast<unsigned char*>(pin.data()), true,
                                  "admin", false),
            0);
}

// The credential history: a policy remembers its count of credentials before the current one.
// Those are refused (22), the oldest of them too; one older than that is free again.
TEST_F(CredentialStoreTest, HistoryRefusesTheRememberedCredentials) {
  // One policy remembers 1 earlier credential, the other 3.
  m_db.sql().run(
      "INSERT INTO credentialpolicy (pkid, displayname, prevcredcount) VALUES "
      "('p-remember1', 'Remember one', 1), ('p-remember3', 'Remember three', 3);");
  addEndUser("one", "hmac", 1, "fkcredentialpolicy = 'p-remember1'");
  addEndUser("three", "hmac", 1, "fkcredentialpolicy = 'p-remember3'");
  // clang-format off
  const UpdateCase cases[] = {
    {"remembers one: first", "one", false, "First-1", "admin", 0, true},
    {"remembers one: second", "one", false, "Second-2", "admin", 0, true},
    {"remembers one: the previous refused", "one", false, "First-1", "admin", 22, false},
    {"remembers one: third", "one", false, "Third-3", "admin", 0, true},
    {"remembers one: the one before the previous is free", "one", false, "First-1", "admin", 0, true},
    {"remembers three: first", "three", false, "Pw-A1", "admin", 0, true},
    {"remembers three: second", "three", false, "Pw-A2", "admin", 0, true},
    {"remembers three: third", "three", false, "Pw-A3", "admin", 0, true},
    {"remembers three: fourth", "three", false, "Pw-A4", "admin", 0, true},
    {"remembers three: the oldest remembered refused", "three", false, "Pw-A1", "admin", 22, false},
    {"remembers three: fifth", "three", false, "Pw-A5", "admin", 0, true},
    {"remembers three: the one before the oldest is free", "three", false, "Pw-A1", "admin", 0, true},
  };
  // clang-format on
  update(cases);
  // The last case of each user stored the once-refused credential again, salted with the pkid.
  EXPECT_EQ(m_db.column("one-3", "credentials"), m_db.hmacForm("First-1eu-one"));
  EXPECT_EQ(m_db.column("three-3", "credentials"), m_db.hmacForm("Pw-A1eu-three"));
}

// The last argument true tries an update: its checks run, but nothing stays.
TEST_F(CredentialStoreTest, TrialUpdateIsRolledBackAndMustChangeIsClearedOnlyByTheUser) {
  m_db.sql().run(
      "INSERT INTO credentialpolicy (pkid, displayname, minlength) VALUES ('p-6', 'Six', 6);");
  // mia must change, and her policy asks for at least 6 characters.
  addEndUser("mia", "hmac", 1, "usermustchange = 1, fkcredentialpolicy = 'p-6'");
  const std::string before = m_db.column("mia-3", "credentials");
  authenticationDB db;
  std::string good = "Trial123";
  std::string shortOne = "abc";
  // A trial with a good password answers 0; one of 3 characters answers 20 for the minimum length.
  EXPECT_EQ(db.updateDbCredential("mia", reinterpret_cast<unsigned char*>(good.data()), false,
                                  "mia", true),
            0);
  EXPECT_EQ(db.updateDbCredential("mia", reinterpret_cast<unsigned char*>(shortOne.data()), false,
                                  "mia", true),
            20);
  // Neither trial stored a credential, cleared the must-change flag or wrote history.
  EXPECT_EQ(m_db.column("mia-3", "credentials"), before);
  EXPECT_EQ(m_db.column("mia-3", "usermustchange"), "1");
  EXPECT_EQ(m_db.sql().run("SELECT count(*) FROM credentialhistory;"), "0\n");

  // An administrator's change is stored, but the must-change flag stays set.
  EXPECT_EQ(db.updateDbCredential("mia", reinterpret_cast<unsigned char*>(good.data()), false,
                                  "admin", false),
            0);
  EXPECT_EQ(m_db.column("mia-3", "usermustchange"), "1");
  std::string mine = "Mine4567";
  // Only mia's own change clears the flag, and it stores her salted keyed digest.
  EXPECT_EQ(db.updateDbCredential("mia", reinterpret_cast<unsigned char*>(mine.data()), false,
                                  "mia", false),
            0);
  EXPECT_EQ(m_db.column("mia-3", "usermustchange"), "0");
  EXPECT_EQ(m_db.column("mia-3", "credentials"), m_db.hmacForm("Mine4567eu-mia"));
}

TEST_F(CredentialStoreTest, FlagsTextIsOneCharacterWithSaltedSetAndDatabaseDigestCleared) {
  // Each pair is the row's flags before a PIN update and the flags text expected after it: 4
  // becomes "5", 2 becomes "1", 13 and 0 become "1".
  const std::pair<int, const char*> cases[] = {{4, "5"}, {2, "1"}, {13, "1"}, {0, "1"}};
  int n = 0;
  for (const auto& [flags, text] : cases) {
    SCOPED_TRACE(flags);
    // Ids f0 to f3, one fresh user per pair.
    const std::string id = "f" + std::to_string(n++);
    addEndUser(id, "hmac", flags);
    std::string pin = "1357";
    EXPECT_EQ(authenticationDB().updateDbCredential(
                  id, reinterpret_cast<unsigned char*>(pin.data()), true, "admin", false),
              0);
    EXPECT_EQ(m_db.column(id + "-4", "imsinfo"), text);
  }
}

TEST_F(CredentialStoreTest, FullCredentialUpdateSetsTriStatesAndRefusesOthers) {
  // kim starts with 4 recorded attempts and a hacked-lockout time, so the update can be seen
  // clearing both.
  addEndUser("kim", "hmac", 1, "hackcount = 4, timehackedlockout = 9");
  m_db.sql().run("INSERT INTO credentialpolicy (pkid, displayname) VALUES ('p-x', 'X');");
  authenticationDB db;
  // The expected row below: the flags as set, policy p-x, hack count and hacked lockout cleared,
  // and an admin lockout time above 0.
  EXPECT_EQ(db.updateFullDbCredential("kim-3", 1, 0, 2, "p-x", 1, 1, 2), 0);
  // The columns are joined with commas so one read compares them all; timeoflockout is reduced to
  // whether it is above 0, as its exact value is not fixed.
  EXPECT_EQ(m_db.column("kim-3",
                        "usercantchange || ',' || usermustchange || ',' || doesnotexpire "
                        "|| ',' || fkcredentialpolicy || ',' || hackcount || ',' || "
                        "timehackedlockout || ',' || (timeoflockout > 0)::int"),
            "1,0,0,p-x,0,0,1");
  // A tri-state is 0, 1 or 2: one past either end is refused and changes nothing.
  EXPECT_EQ(db.updateFullDbCredential("kim-3", 3, 0, 0, "", 0, 0, 0), 1);
  EXPECT_EQ(db.updateFullDbCredential("kim-3", -1, 0, 0, "", 0, 0, 0), 1);
  // An identifier with a quote stays data.
  EXPECT_EQ(db.updateFullDbCredential("kim-3' OR '1'='1", 0, 0, 0, "", 0, 0, 0), 0);
  EXPECT_EQ(m_db.column("kim-3", "usercantchange"), "1");
  // The full update cleared the count, so one increment makes it 1; the second id matches no row
  // and deletes nothing, so kim-3 is still there to read.
  db.incrementHackCount("kim-3");
  db.incrementHackCount("x'); DELETE FROM credential; --");
  EXPECT_EQ(hackCount("kim-3"), 1);
  // Clears the count and sets the last successful login time above its starting value.
  db.resetLastLoginTime("kim-3");
  EXPECT_EQ(hackCount("kim-3"), 0);
  EXPECT_NE(m_db.column("kim-3", "lastsuccessfullogintime"), "0");
}

TEST_F(CredentialStoreTest, PinAccountCheckOrder) {
  m_db.sql().run(
      "INSERT INTO credentialpolicy (pkid, displayname, maxdays) VALUES "
      "('p-1day', 'One day', 1);");
  // Each row has a state the check looks at early plus states it looks at later, showing which
  // answers first: v1 (directory user, inactive, locked) gives 7, v2 (local user, same) gives 27,
  // v3 gives 4 before its lock, v4 gives 2 before its expiry.
  struct Case {
    const char* id;
    const char* columns;
    int status;
    const char* directory;
    int expected;
  } cases[] = {
      {"v0", "", 1, "", 0},
      {"v1", "timeoflockout = 5", 2, "dir-1", 7},
      {"v2", "timeoflockout = 5", 2, "", 27},
      {"v3", "inactive = 1, timeoflockout = 5", 1, "", 4},
      {"v4", "timeoflockout = 5, fkcredentialpolicy = 'p-1day', timelastchanged = 1000", 1, "", 2},
      {"v5", "timehackedlockout = ims_now()", 1, "", 3},
      {"v6", "fkcredentialpolicy = 'p-1day', timelastchanged = 1000", 1, "", 5},
      {"v7", "doesnotexpire = 1, fkcredentialpolicy = 'p-1day', timelastchanged = 1000", 1, "", 0},
      {"v8", "doesnotexpire = 1, usermustchange = 1", 1, "", 8},
      {"v9", "inactive = 2", 1, "", 4},  // the flag counts when not 0
  };
  // Each user is added and checked at once; the rows of earlier cases stay but have other ids.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    addEndUser(c.id, "hmac", 1, c.columns, c.status, c.directory);
    EXPECT_EQ(authenticationDB().validateUserDB(c.id), c.expected);
  }
  addAppUser("app");
  // Application users and unknown ids answer -5003; an id of 129 characters is refused with -2000.
  EXPECT_EQ(authenticationDB().validateUserDB("app"), -5003);
  EXPECT_EQ(authenticationDB().validateUserDB("nobody"), -5003);
  EXPECT_EQ(authenticationDB().validateUserDB(std::string(129, 'u')), -2000);
}

// A password check that reads the directory setting with the time bound set counts itself; the
// hundredth such check sets the count back to 0 (and keeps its connection out of the pool). A
// check without the time bound, or one whose row overrides the directory, does not count.
TEST_F(CredentialStoreTest, TheHundredthTimeBoundDirectoryLookupResetsTheCount) {
  // bob's checks count; override's flags 5 make its check skip the counting.
  addEndUser("bob", "hmac");
  addEndUser("override", "hmac", 5);
  // A new authenticationDB for each call, so the count shown is not held per object.
  auto check = [](const char* user, bool timeBound) {
    std::string given = kPassword;
    return authenticationDB().authenticateUserWithPassword(
        user, reinterpret_cast<unsigned char*>(given.data()), static_cast<int>(given.size()),
        timeBound);
  };
  TraceCapture capture;
  // dbcount is static, shared by every authenticationDB, and must start at 0 for the counts below.
  ASSERT_EQ(authenticationDB::dbcount, 0);
  EXPECT_EQ(check("bob", true), 0);
  EXPECT_EQ(authenticationDB::dbcount, 1);
  // As after 98 such checks:
  authenticationDB::dbcount = 98;
  // From 98 the time-bound check gives 99.
  EXPECT_EQ(check("bob", true), 0);
  EXPECT_EQ(authenticationDB::dbcount, 99);
  // A check without the time bound and one of the overriding row leave the count at 99.
  EXPECT_EQ(check("bob", false), 0);
  EXPECT_EQ(check("override", true), 0);
  EXPECT_EQ(authenticationDB::dbcount, 99);
  EXPECT_EQ(capture.count("DEBUG: Resetting Connector"), 0u);
  // The hundredth counted check sets the count to 0 and traces the reset once.
  EXPECT_EQ(check("bob", true), 0);
  EXPECT_EQ(authenticationDB::dbcount, 0);
  EXPECT_EQ(capture.count("DEBUG: Resetting Connector"), 1u);
  // Counting resumes from 0: the next time-bound check gives 1.
  EXPECT_EQ(check("bob", true), 0);
  EXPECT_EQ(authenticationDB::dbcount, 1);
}

// A credential expires once its policy's maximum age in days has passed: on its last day it
// still serves (0 days left), the day after it is expired (-1). The days are the database's:
// whole 86400-second spans since the last change, so each credential here is set half a span
// into its day, far from either edge, and no clock of the test's own comes into it.
TEST_F(CredentialStoreTest, ACredentialExpiresTheDayAfterItsLastDay) {
  // The policy's maximum age in days, also used to place each row's last change.
  constexpr int kMaxDays = 30;
  m_db.sql().run(
      "INSERT INTO credentialpolicy (pkid, displayname, maxdays) VALUES "
      "('p-30', 'Thirty days', " +
      std::to_string(kMaxDays) + ");");
  struct Day {
    const char* name;
    int daysLeft;
    int answer;        // of every check of a right credential
    int lockedAnswer;  // of an application user's password check with an admin lock
  };
  // Expired credentials answer 5 on every check, and a locked application user's expired password
  // answers 5 rather than 2.
  const Day days[] = {
      {"expires today", 0, 0, 2},
      {"expired yesterday", -1, 5, 5},
      {"expires tomorrow", 1, 0, 2},
  };
  // All nine rows go in one run at flush().
  m_batching = true;
  for (const Day& d : days) {
    // Ids from daysLeft + 1: 0 gives "1", -1 gives "0", 1 gives "2".
    const std::string n = std::to_string(d.daysLeft + 1);
    // (30 - daysLeft) * 86400 + 43200 seconds ago: 2635200 (30.5 days) for 0 days left, 2721600
    // (31.5) for -1, 2548800 (29.5) for 1.
    const std::string changed = "fkcredentialpolicy = 'p-30', timelastchanged = ims_now() - " +
                                std::to_string((kMaxDays - d.daysLeft) * 86400 + 43200);
    addEndUser("eu" + n, "hmac", 1, changed);
    addAppUser("app" + n, changed);
    // The same age plus an admin lockout.
    addAppUser("locked" + n, changed + ", timeoflockout = 5");
  }
  flush();

  auto password = [](const std::string& id) {
    std::string given = kPassword;
    return authenticationDB().authenticateUserWithPassword(
        id, reinterpret_cast<unsigned char*>(given.data()), static_cast<int>(given.size()), false);
  };
  auto pin = [](const std::string& id) {
    std::string given = kPin;
    return authenticationDB().authenticateUserWithPIN(
        id, reinterpret_cast<unsigned char*>(given.data()), static_cast<int>(given.size()), false,
        true);
  };
  // readDbCredential fills r and must answer 0; the test then reads only its days to expiry.
  auto daysLeft = [](const std::string& id, bool isPin) {
    CredentialResult r;
    EXPECT_EQ(authenticationDB().readDbCredential(id, isPin, r), 0);
    return r.daysToExpiry;
  };
  for (const Day& d : days) {
    SCOPED_TRACE(d.name);
    const std::string n = std::to_string(d.daysLeft + 1);
    // The end user's password and PIN rows share the same last change, so both report the same
    // days.
    EXPECT_EQ(daysLeft("eu" + n, false), d.daysLeft);
    EXPECT_EQ(daysLeft("eu" + n, true), d.daysLeft);
    EXPECT_EQ(daysLeft("app" + n, false), d.daysLeft);
    // The PIN account check, both password checks and the PIN check answer alike on each day.
    EXPECT_EQ(authenticationDB().validateUserDB("eu" + n), d.answer) << "PIN account check";
    EXPECT_EQ(password("eu" + n), d.answer) << "end user's password";
    EXPECT_EQ(pin("eu" + n), d.answer) << "end user's PIN";
    EXPECT_EQ(password("app" + n), d.answer) << "application user's password";
    EXPECT_EQ(password("locked" + n), d.lockedAnswer) << "locked application user's password";
  }
}

TEST_F(CredentialStoreTest, ReadsRecordsPoliciesUsersAndNames) {
  // P-B and P-C use 2 as a flag, showing that any value other than 0 reads as true; au-root is in
  // the admin group and au-zed and au-ops are in the interface group; node 7 is node-one.
  m_db.sql().run(
      "INSERT INTO credentialpolicy (pkid, displayname, maxhacks, trivialcredchecking, "
      "isstandard, mincharstochange) VALUES ('P-A', 'Alpha', 5, 1, 1, 2), "
      "('P-B', 'Beta', 0, 2, 0, 0), ('P-C', 'Gamma', 0, 0, 2, 0);"
      "INSERT INTO dirgroup VALUES ('g1', 'Standard VXM Admin Users'), "
      "('g2', 'Standard VXM Admin Interface Users');"
      "INSERT INTO applicationuserdirgroupmap VALUES ('m1', 'au-root', 'g1'), "
      "('m0', 'au-zed', 'g2'), ('m2', 'au-ops', 'g2');"
      "INSERT INTO processnode (pkid, name, nodeid) VALUES ('n1', 'node-one', 7);");
  // A directory user whose id holds a quote, so the reads must keep it as data.
  addEndUser("O'Brien", "hmac", 1, "", 1, "dir-1");
  // "empty" stores an empty credential, read back below as null.
  addEndUser("plain", "empty");
  addAppUser("root");
  // Two users of the interface group, stored out of their names' order: the first by name
  // answers.
  addAppUser("zed");
  addAppUser("ops");
  authenticationDB db;

  CredentialResult r;
  // Set before a failing read to show that the read leaves r untouched.
  r.hackCount = 42;
  EXPECT_EQ(db.readDbCredential("nobody", true, r), 1);
  EXPECT_EQ(r.hackCount, 42);
  // The same r is reused; a successful read fills it in.
  EXPECT_EQ(db.readDbCredential("O'Brien", true, r), 0);
  EXPECT_EQ(r.credentialOID, "O'Brien-4");
  EXPECT_EQ(r.userType, 1);
  EXPECT_FALSE(r.isCredentialNull);
  EXPECT_EQ(db.readDbCredential("plain", false, r), 0);
  EXPECT_EQ(r.credentialOID, "plain-3");
  EXPECT_TRUE(r.isCredentialNull);

  CredentialPolicyResult p;
  // Policy ids are matched exactly: "p-a" does not find "P-A".
  EXPECT_EQ(db.readDbPolicy("p-a", p), 1);
  EXPECT_EQ(db.readDbPolicy("P-A", p), 0);
  EXPECT_EQ(p.displayName, "Alpha");
  EXPECT_EQ(p.maxHacks, 5);
  EXPECT_TRUE(p.trivialCredChecking);
  EXPECT_TRUE(p.isStandard);
  EXPECT_EQ(p.minCharsToChange, 2);
  // The two flags are integer columns, true when not 0.
  EXPECT_EQ(db.readDbPolicy("P-B", p), 0);
  EXPECT_TRUE(p.trivialCredChecking);
  EXPECT_FALSE(p.isStandard);
  EXPECT_EQ(db.readDbPolicy("P-C", p), 0);
  EXPECT_FALSE(p.trivialCredChecking);
  EXPECT_TRUE(p.isStandard);

  // Root's stored password deciphers back to kPassword.
  EXPECT_EQ(db.getDbCredential("root"), kPassword);
  // The enciphered form is compared by size only.
  EXPECT_EQ(db.getDbEncryptedPassword("root").size(), storedForm(kPassword).size());
  EXPECT_EQ(db.getDbCredential("plain"), "");  // a digest does not decipher
  EXPECT_EQ(db.getDbCredential("nobody"), "");

  // Ids match regardless of case here: "o'brien" and "O'BRIEN" both find O'Brien's row.
  EXPECT_TRUE(db.isLdapUser("o'brien"));
  EXPECT_FALSE(db.isLdapUser("plain"));
  EXPECT_FALSE(db.isLdapUser("nobody"));
  EXPECT_EQ(db.getDirectorypluginconfig("O'BRIEN"), "dir-1");
  // The quote is doubled; empty text stays empty.
  EXPECT_EQ(authenticationDB::sqlstring("'"), "''");
  EXPECT_EQ(authenticationDB::sqlstring(""), "");

  // Node ids are looked up through nodeid: "7" finds node-one, an unknown "8" finds nothing.
  EXPECT_EQ(db.getHostName("7"), "node-one");
  EXPECT_EQ(db.getHostName("8"), "");
  EXPECT_EQ(db.getHostName("7 OR 1=1"), "");            // only a number goes into the statement
  EXPECT_EQ(db.getHostName("0000000007"), "node-one");  // ten digits: the longest id taken
  EXPECT_EQ(db.getHostName("00000000007"), "");
  EXPECT_EQ(db.getHostName(""), "");

  // The admin name is the member of the admin group; the interface name is the member of the
  // interface group that comes first by name.
  EXPECT_EQ(db.getAdminUserName(), "root");
  EXPECT_EQ(db.getDCXUserName(), "ops");
  EXPECT_EQ(getAdminUser(), "root");
  m_db.sql().run("DELETE FROM applicationuser;");
  EXPECT_EQ(getAdminUser(), "root");  // cached for the process
}

TEST_F(CredentialStoreTest, AdminUserDefaultsAndIsAskedAgain) {
  // With no member of the admin group the answer is the default name; the next call asks again and
  // finds boss.
  EXPECT_EQ(getAdminUser(), "VXMSysUser");
  m_db.sql().run(
      "INSERT INTO dirgroup VALUES ('g1', 'Standard VXM Admin Users');"
      "INSERT INTO applicationuserdirgroupmap VALUES ('m1', 'au-boss', 'g1');");
  addAppUser("boss");
  EXPECT_EQ(getAdminUser(), "boss");
}

// SQLite has no stored procedures: the calls fail with an error that says so, and the library
// reports its failure codes.
TEST(CredentialStoreSqliteTest, ProcedureCallsFailClearly) {
  // A temporary root with a key file and an empty SQLite file that all three DSNs of the hive
  // point at.
  TempRoot root;
  writeKeyFile();
  const auto file = root.path() / "auth.db";
  std::ofstream{file};
  const std::string dsn = "Driver=SQLite3;Database=" + file.string() + ";";
  writeImsHive({{"readdsn", dsn}, {"writedsn", dsn}, {"configdsn", dsn}});
  TraceCapture capture;
  authenticationDB db;
  CredentialResult r;
  // The read answers 1, and the trace names SQLite as the cause.
  EXPECT_EQ(db.readDbCredential("bob", false, r), 1);
  EXPECT_TRUE(capture.contains("cannot run on SQLite"));
  std::string password = kPassword;
  // The password check answers -5003 instead of throwing.
  EXPECT_EQ(
      db.authenticateUserWithPassword("bob", reinterpret_cast<unsigned char*>(password.data()),
                                      static_cast<int>(password.size()), false),
      -5003);
  // A connector on the same file, used to run a procedure call directly.
  dbl::Connector connector(dsn, dbl::ROLLBACK_UNCOMMITTED_TRANSACTION);
  try {
    // Calling a stored procedure throws an SQLException whose message names the procedure and
    // states that SQLite has no stored procedures.
    connector.executeQuery("execute procedure ImsIncrementHackCount ('x')");
    FAIL() << "no exception";
  } catch (const odbc::SQLException& e) {
    EXPECT_NE(e.getMessage().find("ImsIncrementHackCount"), std::string::npos) << e.getMessage();
    EXPECT_NE(e.getMessage().find("no stored procedures"), std::string::npos) << e.getMessage();
  }
}

}  // namespace
}  // namespace qtftp::test
