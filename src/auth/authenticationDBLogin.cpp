// The password and PIN checks: the credential row through ImsReadCredential, the comparison with
// the stored form (enciphered for application users' passwords, digests otherwise), the account
// states in each check's own order, the record of the outcome, and the upgrade of a credential
// stored in an older digest. Credentials never reach a trace.
#include <openssl/crypto.h>

#include <cstring>
#include <memory>
#include <vector>

#include "auth/AuthTrace.h"
#include "auth/CredentialDigest.h"
#include "auth/authException.h"
#include "auth/authenticationConnector.h"
#include "auth/authenticationDB.h"
#include "auth/authenticationLDAP.h"
#include "platform/crypto/VXMEncryption.h"
#include "platform/odbc/PreparedStatement.h"
#include "platform/odbc/ResultSet.h"
#include "platform/odbc/SQLException.h"

namespace {

using auth::kTraceMask;
using auth::trace;

// User ids of up to 128 characters pass. One of 129 characters is answered with -2000 by both
// checks.
constexpr std::size_t kMaxUserId = 128;
// With the strict test below, credentials of 1 to 127 characters are accepted. A length of 0, or
// of 128 and more, gives -5000 for a password and -5001 for a PIN.
constexpr std::size_t kMaxCredential = 128;  // a credential must be shorter

// Runs `check`, tracing an exception that leaves it with the texts of `member` and throwing
// it on.
template <class Check>
int traced(const char* member, const char* sqlTrace, Check check) {
  // Each exception is rethrown unchanged after tracing, so callers see the same exceptions as
  // without the wrapper. A non-null sqlTrace selects the password check's texts, and null selects
  // the PIN check's.
  try {
    return check();
  } catch (const odbc::SQLException& e) {
    if (sqlTrace != nullptr) {
      trace()->tracef(kTraceMask, "authenticateUserWithPassword()odbc::SQLException, %d.  %s\n",
                      e.getErrorCode(), e.getMessage().c_str());
      trace()->tracef(kTraceMask, "authenticationDB::%s():exit: SQL Error", member);
    } else {
      trace()->tracef(kTraceMask, "odbc::SQLException");
      trace()->tracef(kTraceMask, "authenticationDB::%s():exit: odbc::SQLException", member);
    }
    throw;
  } catch (const std::exception&) {
    trace()->tracef(kTraceMask, "std::exception");
    trace()->tracef(kTraceMask, "authenticationDB::%s():exit: std::exception", member);
    throw;
  } catch (...) {
    trace()->tracef(kTraceMask, "authenticationDB::%s():exit: %s", member,
                    sqlTrace != nullptr ? "Unkown Error" : "Unknown Error");
    throw;
  }
}

}  // namespace

// Type "3" reads the password row and "4" the PIN row, as loadCheckRow passes them. Only the first
// row is used. All check fields, including imsInfo and encryptedCredential, are overwritten from
// it, and later calls such as compareWithDigests and lockState work on them. The traces leave out
// the ids and the stored credential.
bool authenticationDB::readCheckRow(dbl::Connector& connector, const std::string& userid,
                                    const char* type) {
  dbl::PreparedStatementPtr statement =
      connector.prepareStatement("execute procedure ImsReadCredential(?,?,'t')", 0, 0);
  statement->setString(1, userid);
  statement->setString(2, type);
  dbl::XResultSetPtr rs = connector.executeQuery(statement);
  if (!rs || !rs->next()) {
    statement.release();
    return false;
  }
  trace()->tracef(kTraceMask, "Setting Fields");
  credentialOID = rs->getString("credentialOID");
  userOID = rs->getString("userOID");
  userType = rs->getInt("userType");
  encryptedCredential = rs->getString("encryptedCredential");
  timeOfLockout = rs->getInt("timeOfLockout");
  hackCount = rs->getInt("hackCount");
  timeHackedLockout = rs->getInt("timeHackedLockout");
  daysToExpiry = rs->getInt("daysToExpiry");
  doesNotExpire = rs->getBoolean("doesNotExpire");
  useExpiryWarning = rs->getBoolean("useExpiryWarning");
  isInactive = rs->getBoolean("isInactive");
  userMustChange = rs->getBoolean("userMustChange");
  endUserStatus = rs->getInt("endUserStatus");
  imsInfo = rs->getInt("imsInfo");
  lastSuccessfulLoginTime = rs->getInt("lastSuccessfulLoginTime");
  statement.release();
  trace()->tracef(kTraceMask, "userType is: %d", userType);
  trace()->tracef(kTraceMask, "timeOfLockout is: %d", timeOfLockout);
  trace()->tracef(kTraceMask, "timeHackedLockout is: %d", timeHackedLockout);
  trace()->tracef(kTraceMask, "hackCount is: %d", hackCount);
  trace()->tracef(kTraceMask, "daysToExpiry is: %d", daysToExpiry);
  trace()->tracef(kTraceMask, "doesNotExpire is: %d", doesNotExpire ? 1 : 0);
  trace()->tracef(kTraceMask, "useExpiryWarning is: %d", useExpiryWarning ? 1 : 0);
  trace()->tracef(kTraceMask, "isInactive is: %d", isInactive ? 1 : 0);
  trace()->tracef(kTraceMask, "userMustChange is: %d", userMustChange ? 1 : 0);
  trace()->tracef(kTraceMask, "endUserStatus is: %d", endUserStatus);
  trace()->tracef(kTraceMask, "imsInfo is: %d", imsInfo);
  trace()->tracef(kTraceMask, "lastSuccessfulLoginTime is: %d", lastSuccessfulLoginTime);
  return true;
}

// Both failures keep the connection out of the pool through forceNoRetToPool before answering
// false, and the callers turn false into -5003. An SQL exception from readCheckRow stops here and
// does not reach traced.
bool authenticationDB::loadCheckRow(dbl::Connector& connector, const std::string& userid,
                                    bool isPin) {
  try {
    if (readCheckRow(connector, userid, isPin ? "4" : "3")) {
      return true;
    }
    if (isPin) {
      trace()->tracef(kTraceMask, "authenticationDB::login no record found in database for PIN.");
    } else {
      trace()->tracef(kTraceMask, "No record found for %s", userid.c_str());
    }
  } catch (const odbc::SQLException& e) {
    trace()->tracef(kTraceMask, "SQL exception getting PW credentials, %d.  %s\n", e.getErrorCode(),
                    e.getMessage().c_str());
  }
  connector.forceNoRetToPool();
  return false;
}

int authenticationDB::compareWithDigests(dbl::Connector& connector, const std::string& credential,
                                         bool password, bool& upgrade) {
  // Cleared first, so every return other than a match leaves the flag false.
  upgrade = false;
  // Bit 2 of imsInfo takes precedence over the salt bit. The procedure digests the clear
  // credential in the database and returns two candidate hashes. A match with either one succeeds,
  // but only a match with the second marks the credential for upgrade.
  if ((imsInfo & 2) != 0) {
    if (password) {
      trace()->tracef(kTraceMask, "authenticationDB::using ALTernate hash.");
    }
    try {
      dbl::PreparedStatementPtr statement =
          connector.prepareStatement("execute procedure ImsGetAlternateHash(?,?)", 0, 0);
      statement->setString(1, credentialOID);
      statement->setString(2, credential);
      dbl::XResultSetPtr rs = connector.executeQuery(statement);
      if (!rs || !rs->next()) {
        trace()->tracef(kTraceMask, "No record found for %s", credentialOID.c_str());
        connector.forceNoRetToPool();
        return -5003;
      }
      altHash1 = rs->getString("AltHash1");
      altHash2 = rs->getString("AltHash2");
    } catch (const odbc::SQLException& e) {
      // The message goes through withoutSecret, so the credential bound to the call is left out of
      // the trace.
      trace()->tracef(kTraceMask, "SQL exception getting Alternate Hashes, %d.  %s\n",
                      e.getErrorCode(), auth::withoutSecret(e.getMessage(), credential).c_str());
      connector.forceNoRetToPool();
      return -5003;
    }
    const bool second = auth::sameText(encryptedCredential, altHash2);
    if (auth::sameText(encryptedCredential, altHash1) || second) {
      trace()->tracef(kTraceMask, "Credential matches.");
      upgrade = second;
      return 1;
    }
    return 0;
  }

  // Bit 1 appends userOID to the credential before digesting. With credential "abc" and userOID
  // "42", the digested text is "abc42".
  const bool salted = (imsInfo & 1) != 0;
  if (password) {
    trace()->tracef(kTraceMask, salted ? "authenticationDB::login IS using salt"
                                       : "authenticationDB::login NOT using salt");
  }
  const std::string text = salted ? credential + userOID : credential;
  std::vector<unsigned char> digest;
  // The stored length picks the algorithm. 128 hex characters mean an HMAC-SHA512 digest keyed
  // with the credential key. 40 mean an SHA-1 digest, which marks the credential for upgrade on a
  // match. Any other length computes no digest.
  if (encryptedCredential.size() == 128) {
    unsigned char* key = nullptr;
    // A credential key that cannot be read throws authException rather than answering a mismatch,
    // and traced passes it on to the caller.
    if (getDKey(&key) != 1) {
      throw authException("Unable to read Key");
    }
    if (!auth::hmacSha512(text, key, digest)) {
      throw authException("Unable to hash the salted credentials");
    }
  } else if (encryptedCredential.size() == 40) {
    (void)auth::sha1(text, digest);
    upgrade = true;
  }
  const std::string hex = auth::toHex(digest);
  // Only a password check treats an empty hex form of a non-empty digest as an error. A PIN check
  // falls through to the comparison, which then fails.
  if (password && hex.empty() && !digest.empty()) {
    throw authException("Null hex password");
  }
  if (!password) {
    trace()->tracef(kTraceMask, "Authenticating PIN against EndUser Table");
  }
  // The non-empty test keeps an empty stored credential from matching an empty hex form.
  if (auth::sameText(hex, encryptedCredential) && !hex.empty()) {
    trace()->tracef(kTraceMask, password
                                    ? "authenticationDB::authenticateUserWithPassword():exit: TRUE"
                                    : "authenticationDB::authenticateUserWithPIN():exit: TRUE");
    return 1;
  }
  // A mismatch must not leave the upgrade flag that the SHA-1 branch set.
  upgrade = false;
  return 0;
}

void authenticationDB::upgradeCredential(const std::string& userid, const std::string& credential,
                                         bool isPin) {
  // updateDbCredential takes a NUL-terminated buffer. The credential is therefore copied with a
  // terminator and wiped with OPENSSL_cleanse after the call, whatever its result.
  std::vector<unsigned char> copy(credential.begin(), credential.end());
  copy.push_back(0);
  // The rewrite runs under the administrator user's name with verifyOnly false. A non-zero result
  // is only traced.
  const int result = updateDbCredential(userid, copy.data(), isPin, getAdminUser(), false);
  OPENSSL_cleanse(copy.data(), copy.size());
  if (result == 0) {
    trace()->tracef(kTraceMask, "converted credential to stronger algorithm hash");
  } else if (!isPin) {
    trace()->tracef(kTraceMask,
                    " authenticationDB::authenticateUserWithPassword(): Unable to convert "
                    "credential to stronger algorithm hash %d",
                    result);
  } else {
    trace()->tracef(kTraceMask | 0x10000,
                    "authenticationDB::authenticateUserWithPIN(): Unable to convert credential to "
                    "stronger algorithm hash %d",
                    result);
  }
}

// Answers false without a query when imsInfo bit 4 is set. It also answers false when the
// ldapauthentication table is absent or the setting has no row. SQL errors are left to the caller.
bool authenticationDB::directoryEnabled(bool isDBTimeBound) {
  if ((imsInfo & 4) != 0) {
    trace()->tracef(kTraceMask, "override LDAP bit set");
    return false;
  }
  dbl::Connector connector(authenticationConnector::getConfigDSN(),
                           dbl::ROLLBACK_UNCOMMITTED_TRANSACTION);
  dbl::XResultSetPtr rs = connector.executeQuery(
      "SELECT count(*) as cnt from systables where tabname='ldapauthentication';");
  if (!rs || !rs->next() || rs->getInt("cnt") != 1) {
    return false;
  }
  rs = connector.executeQuery("SELECT authenticatewithcorpdir from LDAPAuthentication;");
  const bool enabled = rs && rs->next() && rs->getBoolean("authenticatewithcorpdir");
  // Only time-bound checks that reach this point are counted. On each hundredth one, for example
  // the count going from 99 to 100, the counter restarts at 0 and this connection is kept out of
  // the pool.
  if (isDBTimeBound) {
    int count = ++dbcount;
    if (count % 100 == 0) {
      dbcount = 0;
      trace()->tracef(kTraceMask, "DEBUG: Resetting Connector");
      connector.forceNoRetToPool();
    }
  }
  return enabled;
}

// The order matters: inactivity answers 4 before the administrator lock (2) and the hacked lockout
// (3) are looked at. Only the hacked lockout records the attempt through incrementHackCount.
int authenticationDB::lockState(const std::string& userid) {
  if (isInactive) {
    trace()->tracef(kTraceMask, "User is Inactive");
    return 4;
  }
  if (timeOfLockout != 0) {
    trace()->tracef(kTraceMask, "User is Admin Locked");
    return 2;
  }
  if (timeHackedLockout != 0) {
    // A right credential of a locked account still counts as an attempt.
    incrementHackCount(credentialOID);
    trace()->tracef(kTraceMask, "User %s HACKED.", userid.c_str());
    return 3;
  }
  return 0;
}

int authenticationDB::finishCheck(const std::string& userid, const std::string& credential,
                                  bool upgrade, bool isPin) {
  // A credential flagged doesNotExpire never answers 5, whatever daysToExpiry holds. Otherwise a
  // negative daysToExpiry, for example -1, gives 5 before the forced-change test can give 8.
  // Neither case records the login or upgrades the credential.
  if (!doesNotExpire && daysToExpiry < 0) {
    return 5;
  }
  if (userMustChange) {
    return 8;
  }
  // Reached only by a successful login. The last login time is recorded before the optional
  // upgrade, so a failed upgrade is only traced and the answer stays 0.
  resetLastLoginTime(credentialOID);
  if (upgrade) {
    upgradeCredential(userid, credential, isPin);
  }
  return 0;
}

int authenticationDB::authenticateUserWithPassword(std::string userid, unsigned char* passwd,
                                                   int credLen, bool isDBTimeBound) {
  const char* member = "authenticateUserWithPassword";
  // The lambda's returns are the check's answer; traced only adds traces for exceptions.
  return traced(member, member, [&]() -> int {
    trace()->tracef(kTraceMask, "authenticationDB::authenticateUserWithPassword():enter");
    trace()->tracef(kTraceMask, "Credential Length is: %d", credLen);
    if (userid.size() > kMaxUserId) {
      trace()->tracef(
          kTraceMask,
          "authenticationDB::authenticateUserWithPassword():exit: Invalid UserID Length");
      return -2000;
    }
    // The length comes from strlen, so passwd must be NUL-terminated. credLen is only traced here
    // and passed on to the directory check.
    const std::size_t length =
        passwd != nullptr ? std::strlen(reinterpret_cast<const char*>(passwd)) : 0;
    if (length == 0 || length >= kMaxCredential) {
      trace()->tracef(kTraceMask,
                      "authenticationDB::authenticateUserWithPassword():exit: Invalid PW Length");
      return -5000;
    }
    const std::string credential(reinterpret_cast<const char*>(passwd), length);

    // This one read connection serves both the row read and the digest comparison. The directory
    // lookups open connections of their own.
    authenticationConnector connector(authenticationConnector::READ);
    if (!loadCheckRow(connector, userid, false)) {
      return -5003;
    }

    // Application users' passwords are stored enciphered. The stored form is deciphered and
    // compared in clear, and the clear copy is wiped at once. Neither the directory path nor the
    // digest path is taken for them.
    if (userType == TYPE_APP_USER) {
      trace()->tracef(kTraceMask,
                      "authenticationDB::authenticateUserWithPassword(): Found applicationuser");
      std::string clear;
      const int deciphered = decipherStored(encryptedCredential, clear);
      if (deciphered == 0) {
        trace()->tracef(
            kTraceMask,
            "authenticationDB::authenticateWithPW():exit: DecryptText of DB PW failed.");
        return -5003;
      }
      if (deciphered < 0) {
        throw authException("Null decrypted password");
      }
      const bool matched = auth::sameText(clear, credential);
      OPENSSL_cleanse(clear.data(), clear.size());
      if (!matched) {
        trace()->tracef(kTraceMask,
                        "authenticationDB::authenticateWithPW():passwords not matched exit: FALSE");
        incrementHackCount(credentialOID);
        return -5003;
      }
      trace()->tracef(kTraceMask,
                      "authenticationDB::authenticateWithPW():passwords matched,exit: TRUE");
      // An application user's expiry and forced change come before the locks.
      if ((doesNotExpire || daysToExpiry >= 0) && !userMustChange) {
        if (const int locked = lockState(userid); locked != 0) {
          return locked;
        }
      }
      // With upgrade false, this answers 5 or 8 for an expired or must-change credential, which
      // skips the locks above. Otherwise it records the login and answers 0.
      return finishCheck(userid, credential, false, false);
    }

    // An inactive status (2) answers 7 only for a directory user. Other end users go on, and a
    // later match answers 27 once the lock checks pass.
    if (endUserStatus == 2) {
      trace()->tracef(kTraceMask, "Enduser Inactive - fail");
      if (isLdapUser(userid)) {
        return 7;
      }
    }
    bool directory = false;
    try {
      // Any SQL error while reading the directory setting fails the check with -5003 and counts no
      // attempt.
      directory = directoryEnabled(isDBTimeBound);
    } catch (const odbc::SQLException& e) {
      trace()->tracef(kTraceMask, "SQL exception getting LDAP Auth setting, %d.  %s\n",
                      e.getErrorCode(), e.getMessage().c_str());
      return -5003;
    }
    // getDirectorypluginconfig quotes the id itself: quoted twice, an id with a quote would
    // never find its directory.
    if (directory && !getDirectorypluginconfig(userid).empty()) {
      // The directory path needs both the setting and a non-empty plugin reference. The original
      // buffer and credLen go to the directory rather than the copied credential. The result is
      // returned as is, with no hack count, lock or expiry check here.
      trace()->tracef(kTraceMask, "authenticationDB::login (Authenticating using LDAP)");
      authenticationLDAP ldap;
      const int result = ldap.authenticateUserWithPassword(
          reinterpret_cast<const unsigned char*>(userid.c_str()), passwd, credLen, isDBTimeBound);
      trace()->tracef(kTraceMask, "authenticationDB::login (Done Authenticating using LDAP)");
      trace()->tracef(kTraceMask,
                      result != 0 ? "authenticationDB::login (LDAP FAILED) (%d)"
                                  : "authenticationDB::login (LDAP SUCCESS)(%d)",
                      result);
      return result;
    }

    bool upgrade = false;
    // A negative answer, which is -5003 from the alternate-hash read, is returned without counting
    // an attempt.
    const int compared = compareWithDigests(connector, credential, true, upgrade);
    if (compared < 0) {
      return compared;
    }
    if (compared == 0) {
      trace()->tracef(kTraceMask, "authenticationDB::authenticateUserWithPassword():exit: FALSE");
      trace()->tracef(kTraceMask, "authenticationDB::incrementHackCount() for user, %s",
                      userid.c_str());
      incrementHackCount(credentialOID);
      trace()->tracef(kTraceMask, "User %s HACKED.", userid.c_str());
      return -5003;
    }
    // Locks are looked at only after a match. A wrong password against a locked account therefore
    // counts an attempt in the branch above rather than answering 2, 3 or 4.
    if (const int locked = lockState(userid); locked != 0) {
      return locked;
    }
    if (endUserStatus == 2) {
      return 27;
    }
    // The upgrade flag from compareWithDigests lets a match against an SHA-1 digest or the second
    // alternate hash be rewritten by upgradeCredential.
    return finishCheck(userid, credential, upgrade, false);
  });
}

// credLen and isDBTimeBound are unnamed and unused. A PIN check never asks the directory and never
// advances dbcount.
int authenticationDB::authenticateUserWithPIN(std::string userid, unsigned char* pin, int, bool,
                                              bool hackCountIncrementEnabled) {
  // A null sqlTrace selects the PIN check's exception texts in traced.
  return traced("authenticateUserWithPIN", nullptr, [&]() -> int {
    trace()->tracef(kTraceMask, "authenticationDB::authenticateUserWithPIN():enter");
    if (userid.size() > kMaxUserId) {
      trace()->tracef(kTraceMask,
                      "authenticationDB::authenticateUserWithPIN():exit: Invalid USerID length");
      return -2000;
    }
    const std::size_t length = pin != nullptr ? std::strlen(reinterpret_cast<const char*>(pin)) : 0;
    if (length == 0 || length >= kMaxCredential) {
      trace()->tracef(kTraceMask,
                      "authenticationDB::authenticateUserWithPIN():exit: Invalid Pin Length");
      return -5001;
    }
    const std::string credential(reinterpret_cast<const char*>(pin), length);

    authenticationConnector connector(authenticationConnector::READ);
    if (!loadCheckRow(connector, userid, true)) {
      return -5003;
    }
    // The PIN row must belong to an end user. An application user's row answers -5003 without
    // counting an attempt.
    if (userType != TYPE_END_USER) {
      trace()->tracef(kTraceMask, "Found appuser when looking for enduser");
      return -5003;
    }
    if (endUserStatus == 2) {
      trace()->tracef(kTraceMask, "Enduser Inactive");
      if (isLdapUser(userid)) {
        return 7;
      }
    }

    // Each PIN failure ends here. The hack count grows only when hackCountIncrementEnabled is set,
    // and the answer is -5003 either way.
    auto failed = [&]() {
      trace()->tracef(kTraceMask, "authenticationDB::authenticateUserWithPIN():exit: FALSE");
      trace()->tracef(kTraceMask,
                      "authenticationDB::incrementHackCount() hackCountIncrementEnabled = %d",
                      hackCountIncrementEnabled ? 1 : 0);
      if (hackCountIncrementEnabled) {
        trace()->tracef(kTraceMask, "authenticationDB::incrementHackCount() for user, %s",
                        userid.c_str());
        incrementHackCount(credentialOID);
        trace()->tracef(kTraceMask, "Authentication for User %s hacked.", userid.c_str());
      } else {
        trace()->tracef(kTraceMask,
                        "Authentication for User %s Failed, but hack count is not increased.",
                        userid.c_str());
      }
      return -5003;
    };

    bool upgrade = false;
    // The PIN goes through the same digest rules as a password, including the salt and
    // alternate-hash bits, but it is never compared with an enciphered form.
    const int compared = compareWithDigests(connector, credential, false, upgrade);
    if (compared < 0) {
      return compared;
    }
    if (compared == 0) {
      return failed();
    }
    // Unlike the password check, an inactive status (2) answers 27 before the inactive flag and
    // the locks are looked at.
    if (endUserStatus == 2) {
      return 27;
    }
    if (isInactive) {
      trace()->tracef(kTraceMask, "Enduser is Inactive");
      return 4;
    }
    if (timeOfLockout != 0) {
      trace()->tracef(kTraceMask, "Enduser is Admin Locked");
      return 2;
    }
    // With counting disabled, a hacked lockout is reported as a plain failure, -5003, instead of
    // 3.
    if (timeHackedLockout != 0) {
      if (hackCountIncrementEnabled) {
        incrementHackCount(credentialOID);
        trace()->tracef(kTraceMask, "User %s HACKED.", userid.c_str());
        return 3;
      }
      trace()->tracef(kTraceMask, "User %s HACKED. But, not increasing the hack count further",
                      userid.c_str());
      return failed();
    }
    // isPin true makes an upgrade rewrite the PIN row rather than the password.
    return finishCheck(userid, credential, upgrade, true);
  });
}
