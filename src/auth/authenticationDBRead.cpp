// The read side of the credential store: credential rows and policies through the database's
// procedures, application users' stored passwords, the directory-user lookups and host names.
#include <algorithm>
#include <cctype>

#include "auth/AuthTrace.h"
#include "auth/authenticationConnector.h"
#include "auth/authenticationDB.h"
#include "auth/authenticationUtils.h"
#include "platform/odbc/PreparedStatement.h"
#include "platform/odbc/ResultSet.h"
#include "platform/odbc/SQLException.h"

namespace {

using auth::kTraceMask;
using auth::trace;

// The credential reads in this file pass 'f' as the procedure's third argument, where the checks
// pass 't'.
constexpr const char* kReadCredential = "execute procedure ImsReadCredential(?,?,'f')";

// The prepared statement is handed back through `statement` so the caller can release it once the
// row is read. Errors of preparing or executing propagate to the caller.
dbl::XResultSetPtr runReadCredential(dbl::Connector& connector,
                                     dbl::PreparedStatementPtr& statement,
                                     const std::string& userId, const char* type) {
  statement = connector.prepareStatement(kReadCredential, 0, 0);
  statement->setString(1, userId);
  statement->setString(2, type);
  return connector.executeQuery(statement);
}

void traceSqlError(const char* format, const odbc::SQLException& e) {
  trace()->tracef(kTraceMask, format, e.getErrorCode(), e.getMessage().c_str());
}

}  // namespace

// Doubles each single quote so the text can sit inside a quoted SQL literal: a'b becomes a''b.
// Other characters pass unchanged, and an empty string stays empty.
std::string authenticationDB::sqlstring(const std::string& s) {
  std::string quoted;
  quoted.reserve(s.size());
  for (const char c : s) {
    if (c == '\'') {
      quoted += '\'';
    }
    quoted += c;
  }
  return quoted;
}

// Answers 0 with the first row copied into credentialResult. It answers 1 for no row or for any
// SQL error, whether of connecting or of reading. Fields copied before a failing read keep their
// new values. The stored credential itself is not copied; isCredentialNull only tells whether it
// is empty.
int authenticationDB::readDbCredential(std::string UserID, bool isPin,
                                       CredentialResult& credentialResult) {
  trace()->tracef(kTraceMask, "authenticationDB::readDbCredential():enter");
  try {
    authenticationConnector connector(authenticationConnector::READ);
    dbl::PreparedStatementPtr statement;
    try {
      // Type "4" reads the PIN row and "3" the password row.
      dbl::XResultSetPtr rs = runReadCredential(connector, statement, UserID, isPin ? "4" : "3");
      if (!rs || !rs->next()) {
        trace()->tracef(kTraceMask, "No record found for %s", UserID.c_str());
        statement.release();
        return 1;
      }
      trace()->tracef(kTraceMask, "Setting Fields");
      CredentialResult& r = credentialResult;
      r.credentialOID = rs->getString("credentialOID");
      r.userOID = rs->getString("userOID");
      r.userType = rs->getInt("userType");
      r.userCantChange = rs->getBoolean("userCantChange");
      r.userMustChange = rs->getBoolean("userMustChange");
      r.doesNotExpire = rs->getBoolean("doesNotExpire");
      r.credentialPolicyOID = rs->getString("credentialPolicyOID");
      r.isCredentialNull = rs->getString("encryptedCredential").empty();
      r.hackCount = rs->getInt("hackCount");
      r.timeOfLockout = rs->getInt("timeOfLockout");
      r.timeLastChanged = rs->getInt("timeLastChanged");
      r.timeHackedLockout = rs->getInt("timeHackedLockout");
      r.timeLastHacked = rs->getInt("timeLastHacked");
      r.endUserStatus = rs->getInt("endUserStatus");
      r.isInactive = rs->getBoolean("isInactive");
      r.daysToExpiry = rs->getInt("daysToExpiry");
      r.timeLastAccessed = rs->getInt("timeLastAccessed");
      r.lastSuccessfulLoginTime = rs->getInt("lastSuccessfulLoginTime");
      statement.release();
      return 0;
    } catch (const odbc::SQLException& e) {
      traceSqlError("SQL exception getting credentials, %d.  %s\n", e);
      statement.release();
      return 1;
    }
  } catch (const odbc::SQLException&) {
    trace()->tracef(kTraceMask, "odbc::SQLException");
    trace()->tracef(kTraceMask, "authenticationDB::readDbCredential():exit: SQL Error");
    return 1;
  }
}

// All policies are read and scanned in order. The first whose OID equals PolicyOID exactly, with
// case mattering, is copied and answers 0. No match or an SQL error answers 1, leaving
// policyResult untouched unless a read fails part way through the copy.
int authenticationDB::readDbPolicy(std::string PolicyOID, CredentialPolicyResult& policyResult) {
  trace()->tracef(kTraceMask, "authenticationDB::getDbPolicy():enter");
  try {
    authenticationConnector connector(authenticationConnector::READ);
    try {
      const char* query = "execute procedure ImsReadCredentialPolicies()";
      trace()->tracef(kTraceMask, "Executing Procedure: %s", query);
      dbl::XResultSetPtr rs = connector.executeQuery(query);
      while (rs && rs->next()) {
        const std::string oid = rs->getString("credentialPolicyOID");
        if (oid != PolicyOID) {
          continue;
        }
        CredentialPolicyResult& p = policyResult;
        p.policyOID = oid;
        p.displayName = rs->getString("displayName");
        p.lockoutDuration = rs->getInt("lockoutDuration");
        p.maxDays = rs->getInt("maxDays");
        p.maxHacks = rs->getInt("maxHacks");
        p.minDuration = rs->getInt("minDuration");
        p.minLength = rs->getInt("minLength");
        p.prevCredCount = rs->getInt("prevCredCount");
        // The flag columns are read as integers, so any non-zero value is true.
        p.trivialCredChecking = rs->getInt("trivialCredChecking") != 0;
        p.expiryWarningDays = rs->getInt("expiryWarningDays");
        p.isStandard = rs->getInt("isStandard") != 0;
        p.maxInactiveDays = rs->getInt("maxInactiveDays");
        p.minCharsToChange = rs->getInt("minCharsToChange");
        return 0;
      }
      trace()->tracef(kTraceMask, "No record found for %s", PolicyOID.c_str());
      return 1;
    } catch (const odbc::SQLException& e) {
      traceSqlError("SQL exception getting credential policy, %d.  %s\n", e);
      return 1;
    }
  } catch (const odbc::SQLException&) {
    trace()->tracef(kTraceMask, "odbc::SQLException");
    trace()->tracef(kTraceMask, "authenticationDB::getDbPolicy():exit: SQL Error");
    return 1;
  }
}

namespace {

// The stored password of `userId` (empty without a row); `found` tells whether there was one.
// Throws the database layer's exceptions of connecting; traces those of reading.
std::string readStoredPassword(const std::string& userId, bool& found, const char* connectExit) {
  // Always reads the password row (type "3"). An empty answer with `found` true is a row whose
  // stored credential is empty. Errors of connecting are caught as well and traced with
  // connectExit, leaving found false.
  found = false;
  try {
    authenticationConnector connector(authenticationConnector::READ);
    dbl::PreparedStatementPtr statement;
    try {
      dbl::XResultSetPtr rs = runReadCredential(connector, statement, userId, "3");
      if (!rs || !rs->next()) {
        trace()->tracef(kTraceMask, "No record found for %s", userId.c_str());
        return "";
      }
      trace()->tracef(kTraceMask, "Retrieving credentialOID, and usertype");
      found = true;
      return rs->getString("encryptedCredential");
    } catch (const odbc::SQLException& e) {
      traceSqlError("SQL exception getting PW credentials, %d.  %s\n", e);
      return "";
    }
  } catch (const odbc::SQLException&) {
    trace()->tracef(kTraceMask, "odbc::SQLException");
    trace()->tracef(kTraceMask, "%s", connectExit);
    return "";
  }
}

}  // namespace

// No row or an error answers empty without deciphering. A found but empty stored credential still
// goes to getDecryptCredential.
std::string authenticationDB::getDbCredential(std::string UserID) {
  trace()->tracef(kTraceMask, "authenticationDB::getDBCredential():enter");
  bool found = false;
  const std::string stored =
      readStoredPassword(UserID, found, "authenticationDB::getDbCredential():exit: SQL Error");
  if (!found) {
    return "";
  }
  trace()->tracef(kTraceMask, "authenticationDB::getDbCredential(): Found applicationuser");
  // An odd last digit is not counted; the deciphering itself is shared with the update code.
  return getDecryptCredential(stored.substr(0, stored.size() / 2 * 2));
}

// Answers the stored hex form as it is. No row and a database error both give an empty string,
// because `found` is not looked at.
std::string authenticationDB::getDbEncryptedPassword(std::string UserID) {
  trace()->tracef(kTraceMask, "authenticationDB::getDBEncryptedPassword():enter");
  bool found = false;
  return readStoredPassword(UserID, found,
                            "authenticationDB::getDbEncryptedPassword():exit: SQL Error");
}

// Matches the id case-insensitively through MY_LOWER on the configuration database. A user with a
// non-empty directory plugin reference counts as a directory user. Only errors while reading the
// row are caught and logged, answering false. Errors of connecting, preparing or executing
// propagate to the caller.
bool authenticationDB::isLdapUser(std::string userId) {
  dbl::Connector connector(authenticationConnector::getConfigDSN(),
                           dbl::ROLLBACK_UNCOMMITTED_TRANSACTION);
  dbl::PreparedStatementPtr statement = connector.prepareStatement(
      "SELECT fkdirectorypluginconfig from enduser where MY_LOWER(userid) = MY_LOWER(?)", 0, 0);
  statement->setString(1, userId);
  dbl::XResultSetPtr rs = connector.executeQuery(statement);
  try {
    return rs && rs->next() && !rs->getString("fkdirectorypluginconfig").empty();
  } catch (const odbc::SQLException&) {
    trace()->tracef(kTraceMask, "AuthenticationImpl::isLdapUser DB query exception");
    authenticationUtils::authlog("isLdapUser", "Message", "sql query failed");
    return false;
  }
}

// Unlike isLdapUser, this places the id in the statement text, quoted by sqlstring. It answers the
// first row's reference, or empty for no row or a read error. Errors of connecting or executing
// propagate to the caller.
std::string authenticationDB::getDirectorypluginconfig(std::string userId) {
  const std::string query =
      "SELECT fkdirectorypluginconfig from enduser where MY_LOWER(userid) = MY_LOWER('" +
      sqlstring(userId) + "');";
  dbl::Connector connector(authenticationConnector::getConfigDSN(),
                           dbl::ROLLBACK_UNCOMMITTED_TRANSACTION);
  dbl::XResultSetPtr rs = connector.executeQuery(query);
  try {
    if (rs && rs->next()) {
      trace()->tracef(kTraceMask, "XXXXXX Check 1");
      return rs->getString("fkdirectorypluginconfig");
    }
    // The trace carries the whole statement, and with it the user id.
    trace()->tracef(kTraceMask,
                    "AuthenticationImpl::getDirectorypluginconfig Null resultset for query:%s",
                    query.c_str());
  } catch (const odbc::SQLException&) {
    trace()->tracef(kTraceMask, "AuthenticationImpl::getDirectorypluginconfig DB query exception");
    authenticationUtils::authlog("getDirectorypluginconfig", "Message", "sql query failed");
  }
  return "";
}

std::string authenticationDB::getHostName(std::string serviceId) {
  trace()->tracef(kTraceMask, "authenticationDB::getHostName():enter");
  std::string name;
  // The id is placed into the statement text: only a decimal number may go there (design.md §7).
  if (serviceId.empty() || serviceId.size() > 10 ||
      !std::all_of(serviceId.begin(), serviceId.end(),
                   [](unsigned char c) { return std::isdigit(c) != 0; })) {
    // An empty id, one of 11 digits or more, or one with a non-digit such as "12a" answers empty
    // without touching the database.
    trace()->tracef(kTraceMask, "No OAuth server found");
    return name;
  }
  // Errors of connecting and of querying are both traced and answer empty. Only the first row's
  // name is used.
  try {
    authenticationConnector connector(authenticationConnector::READ);
    dbl::XResultSetPtr rs =
        connector.executeQuery("select name from processnode where nodeid=" + serviceId);
    if (rs && rs->next()) {
      name = rs->getString("name");
      trace()->tracef(kTraceMask, "host name - %s", name.c_str());
    } else {
      trace()->tracef(kTraceMask, "No OAuth server found");
    }
  } catch (const odbc::SQLException& e) {
    traceSqlError("SQl exception reading hostname, %d. %s\n", e);
  }
  return name;
}
