// The token validator's helpers: trace line, claim readers, trimming.
#include "auth/SSOUtils.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <memory>

namespace {

// Every trace goes out under all levels; the sdiBitMask argument is ignored.
constexpr SDI_SystemBitType kAllLevels = 0xFFFFFFFF;
constexpr const char* kBlanks = " \t\n\r\f\v";

struct JsonRelease {
  void operator()(json_t* json) const { json_decref(json); }
};
using JsonPtr = std::unique_ptr<json_t, JsonRelease>;

}  // namespace

void SSOTokenInfo::reset() {
  scopes.clear();
  expiresIn = 0;
  user.clear();
  tokenType.clear();
  clientID.clear();
  tokenInfoset = false;
}

void SSOUtils::traceHandler(SDIBase* pSDI, int /*sdiBitMask*/, const char* funcName,
                            const char* fmt, ...) {
  if (pSDI == nullptr) {
    return;
  }
  // Longer text is truncated to 4999 characters plus the terminating NUL.
  char text[5000];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  pSDI->tracef(kAllLevels, "ZEZ TokenDecryptor lib- %s: %s", funcName, text);
}

// An empty or all-blank string ends up empty. The tail is erased first so that the index first
// still points at the same character. For example, "  ab \n" has first 2 and last non-blank 3:
// erasing from 4 gives "  ab", and erasing 2 characters gives "ab".
void SSOUtils::trimStringData(std::string& tokenString) {
  const auto first = tokenString.find_first_not_of(kBlanks);
  if (first == std::string::npos) {
    tokenString.clear();
    return;
  }
  tokenString.erase(tokenString.find_last_not_of(kBlanks) + 1);
  tokenString.erase(0, first);
}

// Despite its name, only JSON integers are accepted, so a real such as 1.5e9 fails; jsonValue is 0
// on failure.
bool SSOUtils::getDoubleGivenKey(json_t* jsonObj, const char* jsonKey, long long& jsonValue) {
  jsonValue = 0;
  json_t* member = json_object_get(jsonObj, jsonKey);
  if (member == nullptr || !json_is_integer(member)) {
    return false;
  }
  jsonValue = json_integer_value(member);
  return true;
}

// expTime gets the seconds until exp, capped at INT_MAX, or 0 when exp is now or past; the return
// is still true then. For example, exp equal to now plus 3600 gives 3600.
bool SSOUtils::getExpTime(json_t* tokenJson, int& expTime) {
  expTime = 0;
  long long exp = 0;
  if (!getDoubleGivenKey(tokenJson, "exp", exp)) {
    return false;
  }
  const long long now = static_cast<long long>(std::time(nullptr));
  if (exp > now) {
    // exp - now cannot overflow: exp > now >= 0 and exp <= LLONG_MAX.
    const long long distance = exp - now;
    expTime = distance > INT_MAX ? INT_MAX : static_cast<int>(distance);
  }
  return true;
}

bool SSOUtils::getStringGivenKey(json_t* jsonObj, const char* jsonKey, std::string& jsonValue) {
  jsonValue.clear();
  json_t* member = json_object_get(jsonObj, jsonKey);
  if (member == nullptr || !json_is_string(member)) {
    return false;
  }
  // The length is taken from jansson, so a string with embedded NULs is kept whole.
  jsonValue.assign(json_string_value(member), json_string_length(member));
  return true;
}

std::string SSOUtils::getTokenPrivObject(const char* plainText) {
  json_error_t error;
  const JsonPtr json(json_loads(plainText, 0, &error));
  std::string priv;
  if (json) {
    getStringGivenKey(json.get(), "private", priv);
  }
  return priv;
}

// Each missing or mistyped claim is appended to errorStr, so one failure reports all of them, and
// any entry fails the call. Fields read before a failure stay filled, and iss is required but not
// stored.
bool SSOUtils::populateTokenInfo(const char* tokenPlain, SSOTokenInfo& tokenInfo,
                                 std::string& errorStr) {
  std::string text = tokenPlain;
  trimStringData(text);
  errorStr.clear();
  json_error_t error;
  // Only the first JSON value counts: whatever follows the claims object is ignored.
  const JsonPtr claims(json_loadb(text.data(), text.size(), JSON_DISABLE_EOF_CHECK, &error));
  if (!claims) {
    errorStr = "JSON Parse error";
    return false;
  }
  if (!getExpTime(claims.get(), tokenInfo.expiresIn)) {
    errorStr += "TimeNotFound;";
  }
  if (!getStringGivenKey(claims.get(), "sub", tokenInfo.user)) {
    errorStr += "UserNotFound;";
  }
  if (!getStringGivenKey(claims.get(), "ctyp", tokenInfo.tokenType)) {
    errorStr += "TokenTypeNotFound;";
  }
  if (!getStringGivenKey(claims.get(), "ccid", tokenInfo.clientID)) {
    errorStr += "ClientIDNotFound;";
  }
  std::string issuer;
  if (!getStringGivenKey(claims.get(), "iss", issuer)) {
    errorStr += "ClusterIDNotFound;";
  }
  json_t* scopes = json_object_get(claims.get(), "scopes");
  if (scopes != nullptr && json_is_array(scopes)) {
    for (std::size_t i = 0; i < json_array_size(scopes); ++i) {
      json_t* scope = json_array_get(scopes, i);
      // A non-string scope stops the loop; the scopes before it stay in tokenInfo.scopes, but the
      // call fails.
      if (!json_is_string(scope)) {
        errorStr += "ScopeError;";
        break;
      }
      tokenInfo.scopes.emplace_back(json_string_value(scope), json_string_length(scope));
    }
  } else {
    errorStr += "ScopeNotFound;";
  }
  if (!errorStr.empty()) {
    return false;
  }
  tokenInfo.tokenInfoset = true;
  return true;
}

void SSOUtils::printTokenInfo(SDIBase* pSDI, const SSOTokenInfo& tokenInfo) {
  std::string scopes = "[";
  for (const std::string& scope : tokenInfo.scopes) {
    // Each scope is followed by a space, so ["a","b"] is traced as "[a b ]".
    scopes += scope + " ";
  }
  scopes += "]";
  traceHandler(pSDI, 0, "printTokenInfo",
               "tokenInfo [exp=%d , user=%s, scope=%s, tokenType=%s, clientID=%s]",
               tokenInfo.expiresIn, tokenInfo.user.c_str(), scopes.c_str(),
               tokenInfo.tokenType.c_str(), tokenInfo.clientID.c_str());
}
