// authenticationDB: the database operations of the user-authentication library: the credential
// key and administrator names, reading credential records and policies, updating credentials,
// and the password and PIN checks. The credential store lives behind the database's stored
// procedures (sql/credential_store_postgresql.sql for PostgreSQL; on SQLite, which has none, the
// calls fail with the database layer's SQL exception). One object serves one thread at a time;
// each operation opens and closes its own connections. The credential key, the administrator
// name and the check counter are shared process-wide under their own locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace dbl {
class Connector;
}
class DbAuthZKeyList;

// One credential row as ImsReadCredential answers it.
struct CredentialResult {
  std::string credentialOID;
  std::string userOID;
  std::int32_t userType = 0;
  bool userCantChange = false;
  bool userMustChange = false;
  bool doesNotExpire = false;
  bool isCredentialNull = false;
  std::string credentialPolicyOID;
  std::int32_t hackCount = 0;
  std::int32_t timeOfLockout = 0;
  std::int32_t timeLastChanged = 0;
  std::int32_t timeHackedLockout = 0;
  std::int32_t timeLastHacked = 0;
  std::int32_t endUserStatus = 0;
  bool isInactive = false;
  std::int32_t daysToExpiry = 0;
  std::int32_t timeLastAccessed = 0;
  std::int32_t lastSuccessfulLoginTime = 0;
};

// One credential policy as ImsReadCredentialPolicies answers it.
struct CredentialPolicyResult {
  std::string policyOID;
  std::string displayName;
  std::int32_t lockoutDuration = 0;
  std::int32_t maxDays = 0;
  std::int32_t maxHacks = 0;
  std::int32_t minDuration = 0;
  std::int32_t minLength = 0;
  std::int32_t prevCredCount = 0;
  bool trivialCredChecking = false;
  std::int32_t expiryWarningDays = 0;
  bool isStandard = false;
  std::int32_t maxInactiveDays = 0;
  std::int32_t minCharsToChange = 0;
};

// Hands out the 64-byte credential key (read once from the platform's key file): 1, or 0 when
// `key` is null or the file is missing or short.
int getDKey(unsigned char** key);
// The name of the administrator application user ("VXMSysUser" when none is found).
std::string getAdminUser();

class authenticationDB {
 public:
  static constexpr std::int32_t TYPE_END_USER = 1;
  static constexpr std::int32_t TYPE_APP_USER = 2;
  // The platform's credential key file.
  static constexpr const char* kKeyFile =
      "/usr/local/platform/.security/VXMEncryption/keys/dkey.txt";

  authenticationDB() = default;
  virtual ~authenticationDB() = default;
  authenticationDB(const authenticationDB&) = delete;
  authenticationDB& operator=(const authenticationDB&) = delete;

  // Hex text and bytes; the buffers are the caller's (n/2+1 and 2n+1 bytes).
  void hexToPassword(unsigned char* hexpassword, unsigned char** passwd);
  void passwordToHex(unsigned char* passwd, int len, unsigned char** hexpasswd);
  std::string getAdminUserName();
  std::string getDCXUserName();
  // The clear text of a credential enciphered by the platform utility; empty when it does not
  // decipher.
  std::string getDecryptCredential(std::string encryptedCredential);
  bool minCharToChangePolicy(std::string UserID, unsigned char* credential,
                             std::string oldEncCredential, int& minimumChartoChange);

  // Credential records.
  static std::string sqlstring(const std::string& s);
  int readDbCredential(std::string UserID, bool isPin, CredentialResult& credentialResult);
  int readDbPolicy(std::string PolicyOID, CredentialPolicyResult& policyResult);
  std::string getDbCredential(std::string UserID);
  std::string getDbEncryptedPassword(std::string UserID);
  bool isLdapUser(std::string userId);
  std::string getDirectorypluginconfig(std::string userId);
  std::string getHostName(std::string serviceId);

  // Token keys. getAuthzKeys empties the list and appends one entry per row of authzkeys;
  // getPRZAuthzKeys appends a decryption and a verification entry per row of
  // remoteclusterkeyinfo. Database errors are traced, never thrown; the rows read before one
  // stay in the list, and the answer is false (true when every row was read).
  bool getAuthzKeys(DbAuthZKeyList& dbKeys);
  bool getPRZAuthzKeys(DbAuthZKeyList& dbKeys);

  // Credential updates.
  int updateDbCredential(std::string UserID, unsigned char* credential, bool isPin,
                         std::string callerUserId, bool verifyOnly);
  int updateFullDbCredential(std::string credentialOID, int userCantChange, int userMustChange,
                             int doesNotExpire, std::string credentialPolicyOID, int resetHackCount,
                             int lockout, int touchLastAccess);
  void incrementHackCount(std::string credOID);
  void resetLastLoginTime(std::string credOID);
  int validateUserDB(std::string userid);

  // Password and PIN checks.
  int authenticateUserWithPassword(std::string userid, unsigned char* passwd, int credLen,
                                   bool isDBTimeBound);
  int authenticateUserWithPIN(std::string userid, unsigned char* pin, int credLen,
                              bool isDBTimeBound, bool hackCountIncrementEnabled);

  // Filled by updateDbCredential, validateUserDB and the checks.
  std::string credentialOID;
  std::string userOID;
  std::int32_t userType = 0;
  std::string encryptedCredential;
  bool userMustChange = false;
  std::int32_t hackCount = 0;
  std::int32_t timeOfLockout = 0;
  std::int32_t timeHackedLockout = 0;
  std::int32_t endUserStatus = 0;
  bool isInactive = false;
  std::int32_t daysToExpiry = 0;
  bool doesNotExpire = false;
  bool useExpiryWarning = false;
  std::int32_t imsInfo = 0;
  std::string altHash1;
  std::string altHash2;
  std::int32_t lastSuccessfulLoginTime = 0;

  // Password checks that read the directory setting with isDBTimeBound, modulo 100.
  static std::atomic<int> dbcount;

 private:
  friend int getDKey(unsigned char** key);
  friend std::string getAdminUser();

  // The row of ImsReadCredential(?,?,'t') into the members; false without a row.
  bool readCheckRow(dbl::Connector& connector, const std::string& userid, const char* type);
  // readCheckRow for a check: a missing row or a database error is traced, and false.
  bool loadCheckRow(dbl::Connector& connector, const std::string& userid, bool isPin);
  // Compares `credential` with the stored form; sets `upgrade` when the stored form is older.
  // -5003 for a failed alternate-digest read, 1 for a match, 0 for none.
  int compareWithDigests(dbl::Connector& connector, const std::string& credential, bool password,
                         bool& upgrade);
  // The inactive and lock states of a password check: 4, 2, 3 (recording the attempt) or 0.
  int lockState(const std::string& userid);
  // The expiry and forced change of a matched credential (5, 8), else the login is recorded,
  // the credential upgraded when marked, and 0.
  int finishCheck(const std::string& userid, const std::string& credential, bool upgrade,
                  bool isPin);
  // Deciphers a hex stored form into `clear`: 1, 0 when it does not decipher, -1 for no text.
  static int decipherStored(const std::string& hex, std::string& clear);
  void upgradeCredential(const std::string& userid, const std::string& credential, bool isPin);
  // Whether an end user's password is to be checked against the directory; throws SQL errors.
  bool directoryEnabled(bool isDBTimeBound);

  static unsigned char dKey[65];
  static std::mutex lock;  // guards dKey
  static std::mutex callerLock;
  static std::string callerName;  // guarded by callerLock
};
