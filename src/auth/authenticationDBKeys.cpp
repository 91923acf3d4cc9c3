// The token keys as the database stores them: this cluster's (authzkeys) and those of remote
// clusters (remoteclusterkeyinfo). Key values are passed on as stored and never traced.
#include <functional>

#include "auth/AuthTrace.h"
#include "auth/SSOkeySet.h"
#include "auth/authenticationConnector.h"
#include "auth/authenticationDB.h"
#include "platform/odbc/ResultSet.h"
#include "platform/odbc/SQLException.h"

namespace {

using auth::kTraceMask;
using auth::trace;

// Runs `sql` on a read connection and hands each row to `take`; false after a database error,
// which is traced with the texts of the key reads.
bool readRows(const char* sql, const std::function<void(odbc::ResultSet&)>& take) {
  try {
    authenticationConnector connector(authenticationConnector::READ);
    dbl::XResultSetPtr rs = connector.executeQuery(sql);
    try {
      while (rs && rs->next()) {
        take(*rs);
      }
    } catch (const odbc::SQLException& e) {
      trace()->tracef(kTraceMask, "SQl exception parsing recordset for AuthzKeys, %d. %s\n",
                      e.getErrorCode(), e.getMessage().c_str());
      return false;
    }
  } catch (const odbc::SQLException& e) {
    trace()->tracef(kTraceMask, "SQl exception getting AuthzKeys, %d. %s\n", e.getErrorCode(),
                    e.getMessage().c_str());
    return false;
  }
  return true;
}

}  // namespace

bool authenticationDB::getAuthzKeys(DbAuthZKeyList& dbKeys) {
  trace()->tracef(kTraceMask, "authenticationDB::getAuthzKeys():enter");
  dbKeys.keyList.clear();
  const bool whole = readRows("select * from authzkeys", [&dbKeys](odbc::ResultSet& rs) {
    dbKeys.keyList.push_back(
        {rs.getString("keyvalue"), rs.getString("keyid"), rs.getInt("tkpurpose"), ""});
  });
  trace()->tracef(kTraceMask, "authenticationDB::getAuthzKeys():exit with %d",
                  static_cast<int>(dbKeys.keyList.size()));
  return whole;
}

bool authenticationDB::getPRZAuthzKeys(DbAuthZKeyList& dbKeys) {
  trace()->tracef(kTraceMask, "authenticationDB::getPRZAuthzKeys():enter");
  const bool whole = readRows("select * from remoteclusterkeyinfo", [&dbKeys](odbc::ResultSet& rs) {
    const std::string cluster = rs.getString("remoteclusterid");
    dbKeys.keyList.push_back(
        {rs.getString("decryptionkeyvalue"), rs.getString("decryptionkeyid"), 1, cluster});
    dbKeys.keyList.push_back(
        {rs.getString("verificationkeyvalue"), rs.getString("verificationkeyid"), 2, cluster});
  });
  trace()->tracef(kTraceMask, "authenticationDB::getAuthzKeys():exit with %d",
                  static_cast<int>(dbKeys.keyList.size()));
  return whole;
}
