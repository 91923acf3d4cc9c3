// The shared functions of the credential code: the credential key, hex conversion, the
// administrator names, deciphering a stored credential and the minimum-change rule.
#include "auth/authenticationDB.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "auth/AuthTrace.h"
#include "auth/CredentialDigest.h"
#include "auth/authException.h"
#include "auth/authenticationConnector.h"
#include "platform/PlatformPath.h"
#include "platform/crypto/VXMEncryption.h"
#include "platform/odbc/PreparedStatement.h"
#include "platform/odbc/ResultSet.h"
#include "platform/odbc/SQLException.h"

// 64 key bytes and a terminator; a first byte of 0 means the key is not loaded.
unsigned char authenticationDB::dKey[65] = {};
// lock guards dKey; callerLock guards callerName.
std::mutex authenticationDB::lock;
std::mutex authenticationDB::callerLock;
std::string authenticationDB::callerName;
std::atomic<int> authenticationDB::dbcount{0};

namespace {

using auth::kTraceMask;
using auth::trace;

// getAdminUser returns this when its query finds no row or fails; the default is never cached.
constexpr const char* kDefaultAdmin = "VXMSysUser";

// The administrator name from one of the two procedures (both answer "adminUserName").
std::string readAdminProcedure(const char* procedure, const char* enter, const char* found) {
  trace()->tracef(kTraceMask, "%s", enter);
  std::string name;
  // Only SQL errors are caught. No row and a SQL error both give "", while any other exception,
  // such as one from reading the connector's preferences, reaches the caller.
  try {
    authenticationConnector connector(authenticationConnector::READ);
    dbl::XResultSetPtr rs = connector.executeQuery(std::string("execute procedure ") + procedure);
    if (rs && rs->next()) {
      name = rs->getString("adminUserName");
      // `found` is a format with one %s for the name.
      trace()->tracef(kTraceMask, found, name.c_str());
    } else {
      trace()->tracef(kTraceMask, "No admin record found");
    }
  } catch (const odbc::SQLException& e) {
    trace()->tracef(kTraceMask, "SQl exception getting admin user name, %d. %s\n", e.getErrorCode(),
                    e.getMessage().c_str());
  }
  return name;
}

}  // namespace

int getDKey(unsigned char** key) {
  // On success *key points at the shared static buffer, not a copy. A null argument, a missing
  // file or a short read gives 0 and leaves *key as it was.
  if (key == nullptr) {
    return 0;
  }
  // The lock is held across the file read, so only one thread loads the key.
  std::scoped_lock guard(authenticationDB::lock);
  if (authenticationDB::dKey[0] != 0) {
    *key = authenticationDB::dKey;
    return 1;
  }
  const std::string path = platform::platformPath(authenticationDB::kKeyFile);
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    return 0;
  }
  // Any 64 bytes are a key. One whose first byte is 0 looks "not loaded" above, so it is read
  // from the file again at every use.
  unsigned char buffer[64];
  // A file shorter than 64 bytes fails; of a longer file only the first 64 bytes are used.
  if (std::fread(buffer, 1, sizeof buffer, file.get()) != sizeof buffer) {
    trace()->tracef(kTraceMask, "authenticationDB:: getDKey() Unable to open Key File");
    return 0;
  }
  std::memcpy(authenticationDB::dKey, buffer, sizeof buffer);
  authenticationDB::dKey[64] = 0;
  *key = authenticationDB::dKey;
  return 1;
}

std::string getAdminUser() {
  {
    // The lock is released before the query, so two threads may both query; the last assignment
    // wins.
    std::scoped_lock guard(authenticationDB::callerLock);
    // An empty name from the database is stored but looks uncached, so it is queried again on the
    // next call.
    if (!authenticationDB::callerName.empty()) {
      trace()->tracef(kTraceMask,
                      "authenticationDB::getAdminUser(). Reading static value. Caller = %s",
                      authenticationDB::callerName.c_str());
      return authenticationDB::callerName;
    }
  }
  // The run of spaces only separates the clauses of the query.
  const std::string gap(49, ' ');
  const std::string query =
      "Select A.Name From applicationuser A" + gap +
      "Inner Join applicationuserdirgroupmap B ON A.pkid = B.fkapplicationuser" + gap +
      "Inner Join dirgroup C ON B.fkdirgroup = C.pkid" + gap +
      "Where C.Name = 'Standard VXM Admin Users'";
  try {
    authenticationConnector connector(authenticationConnector::READ);
    dbl::PreparedStatementPtr statement = connector.prepareStatement(query, 0, 0);
    dbl::XResultSetPtr rs = connector.executeQuery(statement);
    if (rs && rs->next()) {
      const std::string name = rs->getString("name");
      std::scoped_lock guard(authenticationDB::callerLock);
      authenticationDB::callerName = name;
      trace()->tracef(kTraceMask, "authenticationDB::getAdminUser(). Reading from DB.  Caller = %s",
                      name.c_str());
      return name;
    }
  } catch (const odbc::SQLException& e) {
    trace()->tracef(kTraceMask, "Exception while reading DB. %d:%s", e.getErrorCode(),
                    e.getMessage().c_str());
    trace()->tracef(kTraceMask, "authenticationDB::getAdminUser(). Reading from DB Failed");
  }
  return kDefaultAdmin;
}

void authenticationDB::hexToPassword(unsigned char* hexpassword, unsigned char** passwd) {
  trace()->tracef(kTraceMask, "authenticationDB::hexToPassword():enter");
  // The caller's buffer must hold half the hex length, rounded up, plus a terminator. Example:
  // "4a6" gives 0x4a, then the lone "6" as 0x06, then 0 at index 2; a pair that sscanf cannot read
  // gives 0.
  const std::size_t length = std::strlen(reinterpret_cast<const char*>(hexpassword));
  std::size_t i = 0;
  for (; 2 * i < length; ++i) {
    char pair[3] = {static_cast<char>(hexpassword[2 * i]),
                    2 * i + 1 < length ? static_cast<char>(hexpassword[2 * i + 1]) : '\0', '\0'};
    unsigned int value = 0;
    if (std::sscanf(pair, "%2x", &value) != 1) {
      value = 0;
    }
    (*passwd)[i] = static_cast<unsigned char>(value);
  }
  (*passwd)[i] = 0;
  trace()->tracef(kTraceMask, "authenticationDB::hexToPassword():exit");
}

void authenticationDB::passwordToHex(unsigned char* passwd, int len, unsigned char** hexpasswd) {
  trace()->tracef(kTraceMask, "authenticationDB::passwordToHex():enter");
  // The buffer must hold 2 * len + 1 characters. Each snprintf writes two digits and a terminator
  // that the next pair overwrites, so len 0 gives "".
  char* out = reinterpret_cast<char*>(*hexpasswd);
  out[0] = '\0';
  for (int i = 0; i < len; ++i) {
    std::snprintf(out + 2 * i, 3, "%02x", passwd[i]);
  }
  trace()->tracef(kTraceMask, "authenticationDB::passwordToHex():exit");
}

std::string authenticationDB::getAdminUserName() {
  return readAdminProcedure("ImsReadAdminUsername()", "authenticationDB::getAdminUserName():enter",
                            "Admin User name - %s");
}

std::string authenticationDB::getDCXUserName() {
  return readAdminProcedure("ImsReadDCXUsername()", "authenticationDB::getDCXUserName():enter",
                            "DCX User name - %s");
}

int authenticationDB::decipherStored(const std::string& hex, std::string& clear) {
  // An odd trailing hex digit is not counted in the length passed to DecryptText.
  const std::size_t count = hex.size() / 2;
  // The buffer is zero-filled with room for a terminator. nothrow turns a failed allocation into
  // the authException below instead of std::bad_alloc.
  std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[count + 1]());
  if (!bytes) {
    throw authException("Could not allocate memory");
  }
  VXMEncryption crypto;
  crypto.hexToPassword(reinterpret_cast<const unsigned char*>(hex.c_str()), bytes.get());
  trace()->tracef(kTraceMask, "authenticationDB::getDbCredential(): hexToPassword done");
  unsigned char* text = nullptr;
  // Returns 1 on success, 0 when DecryptText fails and -1 when it succeeds without text; clear is
  // set only on 1.
  if (!crypto.DecryptText(bytes.get(), static_cast<int>(count), &text)) {
    return 0;
  }
  if (text == nullptr) {
    return -1;
  }
  clear = reinterpret_cast<const char*>(text);
  auth::freeSecret(text);
  return 1;
}

// Any failure gives "", which a caller cannot tell from an empty stored credential.
std::string authenticationDB::getDecryptCredential(std::string encryptedCredential) {
  trace()->tracef(kTraceMask, "authenticationDB::getDBCredential():enter");
  std::string result;
  if (decipherStored(encryptedCredential, result) == 1) {
    trace()->tracef(kTraceMask, "authenticationDB::getDbCredential(): DecrptText Successful");
    trace()->tracef(kTraceMask, "authenticationDB::getDbCredential()");
  } else {
    trace()->tracef(kTraceMask,
                    "authenticationDB::getDbCredential():exit: DecryptText of DB PW failed.");
  }
  return result;
}

bool authenticationDB::minCharToChangePolicy(std::string, unsigned char* credential,
                                             std::string oldEncCredential,
                                             int& minimumChartoChange) {
  // The first argument is ignored, and credential must be zero-terminated. If the old credential
  // does not decipher, it counts as "", so the length difference is the new length.
  const std::string oldText = getDecryptCredential(oldEncCredential);
  const std::string newText = reinterpret_cast<const char*>(credential);
  const std::size_t lengthDiff = newText.size() > oldText.size() ? newText.size() - oldText.size()
                                                                 : oldText.size() - newText.size();
  const int min = minimumChartoChange;
  // The length difference alone may meet the minimum; otherwise the differing positions over the
  // shorter length are added to it. Example: old "abcd", new "abxde", minimum 2: the difference of
  // 1 fails, then one differing position makes 2, which passes. A minimum of 0 or less always
  // passes.
  bool pass = static_cast<long>(lengthDiff) >= min;
  if (!pass) {
    const std::size_t n = std::min(newText.size(), oldText.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < n; ++i) {
      differ += newText[i] != oldText[i] ? 1 : 0;
    }
    pass = static_cast<long>(differ + lengthDiff) >= min;
  }
  if (pass) {
    trace()->tracef(kTraceMask,
                    "minCharToChangePolicy: Minimum character change between successive password "
                    "validation successfull ");
  } else {
    trace()->tracef(kTraceMask,
                    "minCharToChangePolicy:: New and Old passwords are too similar. minumum "
                    "character difference should be , %d",
                    min);
  }
  return pass;
}
