// The write side of the credential store: setting a password or PIN (optionally as a trial that
// is rolled back), the flags of a credential row, failed attempts and logins, and the PIN
// account check of an end user.
#include <cstring>
#include <memory>
#include <vector>

#include "auth/AuthTrace.h"
#include "auth/CredentialDigest.h"
#include "auth/authException.h"
#include "auth/authenticationConnector.h"
#include "auth/authenticationDB.h"
#include "platform/crypto/VXMEncryption.h"
#include "platform/dbl/SqlQuote.h"
#include "platform/odbc/PreparedStatement.h"
#include "platform/odbc/ResultSet.h"
#include "platform/odbc/SQLException.h"

namespace {

using auth::kTraceMask;
using auth::trace;

// Longest caller id that updateDbCredential accepts (a longer one returns 1 before any database
// work); validateUserDB applies the same limit to the user id and returns -2000.
constexpr std::size_t kMaxUserId = 128;
// The hex form of an encrypted credential must stay below this many characters, else
// updateDbCredential returns 1 without writing.
constexpr std::size_t kHexBuffer = 512;

// What updateDbCredential keeps of the credential row.
struct UpdateRow {
  std::string credentialPolicyOID;
  bool userCantChange = false;
  bool userMustChange = false;
  // Bit 4 set means an end user's password may be changed even while the directory manages
  // passwords; bit 2 is cleared and bit 1 set in the flags written back.
  int imsInfo = 0;
  // Passed to minCharToChangePolicy, and only for passwords of users who are neither end users nor
  // LDAP users.
  int minCharsToChange = 0;
  std::string encryptedCredential;
};

// Maps 2 to SQL null, 1 to 't' and any other value to 'f'. For example,
// updateFullDbCredential(oid, 2, 0, 2, policy, 2, 2, 2) sends null for every flag except
// must-change, which is 'f'.
const char* triState(int value) { return value == 2 ? "null" : value == 1 ? "'t'" : "'f'"; }

// Whether end users' passwords are managed by the directory (LDAP authentication on).
bool directoryManagesPasswords(dbl::Connector& connector) {
  // The table is counted first so that the second query never runs against a schema without it;
  // any count other than exactly 1 means the directory does not manage passwords.
  dbl::XResultSetPtr rs = connector.executeQuery(
      "SELECT count(*) as cnt from systables where tabname='ldapauthentication';");
  if (!rs || !rs->next() || rs->getInt("cnt") != 1) {
    return false;
  }
  rs = connector.executeQuery("SELECT authenticatewithcorpdir from LDAPAuthentication;");
  return rs && rs->next() && rs->getBoolean("authenticatewithcorpdir");
}

// The digest form of `salted`: HMAC-SHA-512 under the credential key, SHA-1 without a key.
std::string digestForm(const std::string& salted) {
  std::vector<unsigned char> digest;
  unsigned char* key = nullptr;
  // A key read (return 1) selects HMAC-SHA-512; a failed HMAC throws authException, which
  // updateDbCredential does not catch, so it reaches that method's caller.
  if (getDKey(&key) == 1) {
    if (!auth::hmacSha512(salted, key, digest)) {
      throw authException("Unable to hash the salted credentials");
    }
  } else {
    trace()->tracef(kTraceMask, "Error while reading Dkey or Missing Dkey File");
    (void)auth::sha1(salted, digest);
  }
  return auth::toHex(digest);
}

}  // namespace

// Returns 0 on success, 25 for a malformed credential, 26 when no caller id is given or the user
// may not change it, 28 for a failed minimum-change policy, 18 when the directory manages the
// password, a nonzero code from ImsUpdateCredential, or 1 for any other failure. With verifyOnly,
// the update runs inside a transaction that is then rolled back.
int authenticationDB::updateDbCredential(std::string UserID, unsigned char* credential, bool isPin,
                                         std::string callerUserId, bool verifyOnly) {
  trace()->tracef(kTraceMask, "authenticationDB::updateDbCredential():enter");
  if (callerUserId.size() > kMaxUserId) {
    return 1;
  }
  // A null credential counts as empty text. An empty PIN passes the digit test because
  // find_first_not_of finds nothing; "12a4" returns 25.
  const std::string text = credential != nullptr ? reinterpret_cast<const char*>(credential) : "";
  const char* type = nullptr;
  if (isPin) {
    trace()->tracef(kTraceMask, "Updating PIN credential");
    if (text.find_first_not_of("0123456789") != std::string::npos) {
      trace()->tracef(kTraceMask, "Invalid Pin, must be numeric");
      return 25;
    }
    // The credential type passed to ImsReadCredential: "4" for a PIN, "3" for a password.
    type = "4";
  } else {
    if (text.find(' ') != std::string::npos) {
      trace()->tracef(kTraceMask, "Invalid Password, must not contain space");
      return 25;
    }
    type = "3";
    trace()->tracef(kTraceMask, "Updating Password credential");
  }

  UpdateRow row;
  try {
    dbl::Connector connector(authenticationConnector::getWriteDSN(),
                             dbl::ROLLBACK_UNCOMMITTED_TRANSACTION);
    dbl::PreparedStatementPtr statement;
    try {
      statement = connector.prepareStatement("execute procedure ImsReadCredential(?,?,'f')", 0, 0);
      statement->setString(1, UserID);
      statement->setString(2, type);
      dbl::XResultSetPtr rs = connector.executeQuery(statement);
      if (!rs || !rs->next()) {
        trace()->tracef(kTraceMask, "No record found for %s", UserID.c_str());
        return 1;
      }
      trace()->tracef(kTraceMask, "Retrieving credentialOID, userOID, and usertype");
      // These three are members, not locals, so the values read here stay on the object after the
      // call and are used below to salt and write.
      credentialOID = rs->getString("credentialOID");
      userOID = rs->getString("userOID");
      userType = rs->getInt("userType");
      row.credentialPolicyOID = rs->getString("credentialPolicyOID");
      row.userCantChange = rs->getBoolean("usercantchange");
      row.userMustChange = rs->getBoolean("usermustchange");
      row.imsInfo = rs->getInt("imsInfo");
      row.minCharsToChange = rs->getInt("minCharsToChange");
      row.encryptedCredential = rs->getString("encryptedCredential");
    } catch (const odbc::SQLException& e) {
      trace()->tracef(kTraceMask, "SQL exception getting PW credentials, %d.  %s\n",
                      e.getErrorCode(), auth::withoutSecret(e.getMessage(), text).c_str());
      return 1;
    }
  } catch (const odbc::SQLException&) {
    trace()->tracef(kTraceMask, "odbc::SQLException");
    trace()->tracef(kTraceMask, "authenticationDB::updateDbCredential():exit: SQL Error");
    return 1;
  }

  // The new password is compared against the stored encrypted one using the row's minimum number
  // of characters that must change.
  if (!isPin && userType != TYPE_END_USER && !isLdapUser(UserID)) {
    trace()->tracef(kTraceMask, "minimumChartoChange value set in database, %d\n",
                    row.minCharsToChange);
    if (!minCharToChangePolicy(UserID, credential, row.encryptedCredential, row.minCharsToChange)) {
      return 28;
    }
  }
  if (callerUserId.empty()) {
    trace()->tracef(kTraceMask, "AuthenticationImpl::updateDbCredential:CallersID not provided");
    return 26;
  }
  // Users flagged as unable to change their credential are refused only when they change their
  // own; a different caller may still change it.
  if (row.userCantChange && UserID == callerUserId) {
    trace()->tracef(kTraceMask,
                    "AuthenticationImpl::updateDbCredential:returning User Can't Change");
    return 26;
  }
  if (userOID.empty()) {
    trace()->tracef(kTraceMask, "Failure retrieving userOID");
    return 1;
  }

  // The salt is the user OID appended to the text. For example, "1234" with OID "77" becomes
  // "123477".
  const std::string salted = text + userOID;
  const bool overrideDirectory = (row.imsInfo & 4) != 0;
  if (overrideDirectory) {
    trace()->tracef(kTraceMask, "override LDAP bit set");
  }
  // The digest is computed for every user type and is always sent as the procedure's fourth
  // argument, even when the stored form is encrypted.
  const std::string digest = digestForm(salted);

  std::string stored;
  // End users store only the digest. Every other user type stores the reversibly encrypted text in
  // hex.
  if (userType == TYPE_END_USER) {
    if (!isPin) {
      trace()->tracef(kTraceMask, "Updating Password");
      if (!overrideDirectory) {
        try {
          authenticationConnector connector(authenticationConnector::READ);
          // Only end-user passwords reach this check; PINs are never blocked by the directory
          // setting.
          if (directoryManagesPasswords(connector)) {
            trace()->tracef(kTraceMask,
                            "authenticationDB::updateDbCredential():Attempt to update credential "
                            "while using LDAP");
            return 18;
          }
        } catch (const odbc::SQLException& e) {
          trace()->tracef(kTraceMask, "odbc::SQLException");
          trace()->tracef(kTraceMask,
                          "SQL exception authenticationDB::updateDbCredential() in LDAP auth, "
                          "%d.  %s\n",
                          e.getErrorCode(), auth::withoutSecret(e.getMessage(), text).c_str());
          return 1;
        }
      }
    }
    stored = digest;
  } else {
    VXMEncryption crypto;
    unsigned char* enciphered = nullptr;
    int length = 0;
    if (!crypto.EncryptText(reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()), &enciphered, &length) ||
        enciphered == nullptr) {
      trace()->tracef(kTraceMask, "Failure encrypting credential");
      return 1;
    }
    std::vector<unsigned char> bytes(enciphered, enciphered + length);
    // The encrypted buffer is copied and released here, before either return below can leave it
    // allocated.
    std::free(enciphered);
    stored = auth::toHex(bytes);
    if (stored.size() >= kHexBuffer) {
      // The stored form has a fixed room in the credential row.
      trace()->tracef(kTraceMask, "Failure encrypting credential");
      return 1;
    }
  }

  // One decimal character, as the procedure expects (a value of 10 or more keeps its first digit).
  const std::string flags = std::to_string((row.imsInfo & ~2) | 1).substr(0, 1);

  // Stays 1 when the procedure returns no row.
  int result = 1;
  try {
    authenticationConnector connector(authenticationConnector::WRITE);
    dbl::PreparedStatementPtr statement;
    try {
      statement =
          connector.prepareStatement("execute procedure ImsUpdateCredential(?,?,?,?,?,?)", 0, 0);
      statement->setString(1, credentialOID);
      statement->setString(2, stored);
      statement->setString(3, text);
      statement->setString(4, digest);
      statement->setString(5, flags);
      statement->setString(6, callerUserId);
      if (verifyOnly) {
        connector.beginTransaction();
      }
      dbl::XResultSetPtr rs = connector.executeQuery(statement);
      if (rs && rs->next()) {
        const int dbReturn = rs->getInt("errorCode");
        trace()->tracef(kTraceMask, "dbReturn is: %d", dbReturn);
        if (dbReturn != 0) {
          trace()->tracef(kTraceMask, "updateCred failed, retcode: %d", dbReturn);
          result = dbReturn;
        } else {
          trace()->tracef(kTraceMask, "updateCred success");
          result = 0;
          // Must-change is cleared only after a real change made by the user in person. That
          // update uses its own connection, and a failure there is traced only: result stays 0.
          if (row.userMustChange && !verifyOnly && UserID == callerUserId) {
            const int cleared =
                updateFullDbCredential(credentialOID, 2, 0, 2, row.credentialPolicyOID, 2, 2, 2);
            trace()->tracef(kTraceMask, cleared == 0 ? "'mustChange' update success"
                                                     : "'mustChange' update failure");
          }
        }
      }
      if (verifyOnly) {
        connector.rollback();
      }
    } catch (const odbc::SQLException& e) {
      trace()->tracef(kTraceMask,
                      "SQL exception authenticationDB::updateDbCredential() attempting "
                      "imsUpdateCredential, %d.  %s\n",
                      e.getErrorCode(), auth::withoutSecret(e.getMessage(), text).c_str());
      if (verifyOnly) {
        try {
          // A failed rollback is ignored, so the method still returns 1 with the SQL error traced.
          connector.rollback();
        } catch (const odbc::SQLException&) {
          // The connector's policy rolls back what is left when it closes.
        }
      }
      return 1;
    }
  } catch (const odbc::SQLException& e) {
    trace()->tracef(kTraceMask, "SQL exception authenticationDB::updateDbCredential(), %d.  %s\n",
                    e.getErrorCode(), auth::withoutSecret(e.getMessage(), text).c_str());
    return 1;
  }
  return result;
}

// Each int flag is 0, 1 or 2 (see triState); returns 0 once the procedure has run, else 1.
int authenticationDB::updateFullDbCredential(std::string credentialOID_, int userCantChange,
                                             int userMustChange, int doesNotExpire_,
                                             std::string credentialPolicyOID, int resetHackCount,
                                             int lockout, int touchLastAccess) {
  trace()->tracef(kTraceMask, "authenticationDB::updateFullDbCredential():enter");
  for (const int value :
       {userCantChange, userMustChange, doesNotExpire_, resetHackCount, lockout, touchLastAccess}) {
    // Any value outside 0 to 2 (for example 3 or -1) returns 1 before a connection is opened.
    if (value < 0 || value > 2) {
      trace()->tracef(kTraceMask, "authenticationDB::updateFullDbCredential():Invalid Input");
      return 1;
    }
  }
  // The identifiers come from the database, but they are data: quoted (design.md §7).
  const std::string sql =
      "execute procedure ImsUpdateFullCredential( '" + dbl::util::sqlQuote(credentialOID_) + "', " +
      triState(userCantChange) + ", " + triState(userMustChange) + ", " + triState(doesNotExpire_) +
      ", '" + dbl::util::sqlQuote(credentialPolicyOID) + "', " + triState(resetHackCount) + ", " +
      triState(lockout) + ", " + triState(touchLastAccess) + " )";
  try {
    dbl::Connector connector(authenticationConnector::getWriteDSN(),
                             dbl::ROLLBACK_UNCOMMITTED_TRANSACTION);
    try {
      // Both OIDs are passed through sqlQuote because this statement is built as text rather than
      // prepared.
      connector.execute(sql);
    } catch (const odbc::SQLException&) {
      trace()->tracef(kTraceMask, "SQL exception setting Full Credential.");
      return 1;
    }
  } catch (const odbc::SQLException&) {
    trace()->tracef(kTraceMask, "odbc::SQLException");
    trace()->tracef(kTraceMask, "authenticationDB::updateFullDbCredential():exit: SQL Error");
    return 1;
  }
  return 0;
}

namespace {

// Runs one row procedure over the read data source; a failure is traced, never thrown, except
// that of connecting.
void runRowProcedure(const char* name, const std::string& credOID, const char* member) {
  authenticationConnector connector(authenticationConnector::READ);
  try {
    connector.execute(std::string("execute procedure ") + name + " ('" +
                      dbl::util::sqlQuote(credOID) + "')");
  } catch (const odbc::SQLException& e) {
    trace()->tracef(kTraceMask, "authenticationDB::%s(): Exception thrown: %s", member,
                    e.getMessage().c_str());
    trace()->tracef(kTraceMask, "authenticationDB::%s(): FAILED!", member);
  }
}

}  // namespace

// Neither this method nor resetLastLoginTime reports a failed procedure to its caller; only a
// failure to connect escapes, as an exception.
void authenticationDB::incrementHackCount(std::string credOID) {
  trace()->tracef(kTraceMask, "Executing ImsIncrementHackCount");
  runRowProcedure("ImsIncrementHackCount", credOID, "incrementHackCount");
}

void authenticationDB::resetLastLoginTime(std::string credOID) {
  trace()->tracef(kTraceMask, "authenticationDB::resetLastLoginTime: Enter");
  runRowProcedure("ImsUpdateSuccessfulLoginTime", credOID, "resetLastLoginTime");
}

// Returns -2000 for an overlong id and -5003 when no PIN row is found, the read fails or the user
// is not an end user. The account checks then run in a fixed order, and the first that matches
// wins: 7 or 27, 4, 2, 3, 5, 8, otherwise 0.
int authenticationDB::validateUserDB(std::string userid) {
  trace()->tracef(kTraceMask, "authenticationDB::validateUserDB():enter");
  try {
    // The connection is made before the length check, so a connection failure is rethrown even for
    // an overlong id.
    authenticationConnector connector(authenticationConnector::READ);
    if (userid.size() > kMaxUserId) {
      trace()->tracef(kTraceMask, "authenticationDB::validateUserDB():exit: Invalid USerID length");
      return -2000;
    }
    try {
      if (!readCheckRow(connector, userid, "4")) {
        trace()->tracef(kTraceMask, "authenticationDB::login no record found in database for PIN.");
        return -5003;
      }
    } catch (const odbc::SQLException& e) {
      trace()->tracef(kTraceMask, "SQL exception getting PW credentials, %d.  %s\n",
                      e.getErrorCode(), e.getMessage().c_str());
      // A failed row read becomes -5003, like a missing row, while failures outside it are
      // rethrown below.
      return -5003;
    }
  } catch (const odbc::SQLException&) {
    trace()->tracef(kTraceMask, "odbc::SQLException");
    trace()->tracef(kTraceMask, "authenticationDB::validateUserDB():exit: odbc::SQLException");
    throw;
  } catch (const std::exception&) {
    trace()->tracef(kTraceMask, "std::exception");
    trace()->tracef(kTraceMask, "authenticationDB::validateUserDB():exit: std::exception");
    throw;
  } catch (...) {
    trace()->tracef(kTraceMask, "authenticationDB::validateUserDB():exit: Unknown Error");
    throw;
  }
  if (userType != TYPE_END_USER) {
    trace()->tracef(kTraceMask, "Found appuser when looking for enduser");
    return -5003;
  }
  // Status 2 is checked before the inactive flag: LDAP users get 7 and all others get 27.
  if (endUserStatus == 2) {
    trace()->tracef(kTraceMask, "Enduser Inactive");
    return isLdapUser(userid) ? 7 : 27;
  }
  if (isInactive) {
    trace()->tracef(kTraceMask, "Enduser is Inactive");
    return 4;
  }
  // Any nonzero lockout time counts as locked, checked before the lockout after failed attempts
  // (3).
  if (timeOfLockout != 0) {
    trace()->tracef(kTraceMask, "Enduser is Admin Locked");
    return 2;
  }
  if (timeHackedLockout != 0) {
    return 3;
  }
  // Expiry applies only when doesNotExpire is false. Zero days left is still valid; -1 returns 5.
  if (!doesNotExpire && daysToExpiry < 0) {
    return 5;
  }
  // Must-change is reported only when every earlier check has passed.
  if (userMustChange) {
    return 8;
  }
  trace()->tracef(kTraceMask, "authenticationDB::validateUserDB():exit: Validated");
  return 0;
}
