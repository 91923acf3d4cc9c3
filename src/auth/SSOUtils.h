// SSOUtils: the token validator's static helpers: its trace line, the claim readers over jansson
// objects, trimming, and the trace of a token's claims. Every helper is safe on any thread.
// Neither a key nor a token ever reaches a trace through these helpers; callers pass only
// result codes, key ids, library error texts and the claims already read.
#pragma once

#include <jansson.h>

#include <string>
#include <vector>

#include "platform/trace/SDIBase.h"

// The claims of one token, filled by SSOTokenDecryptor::token_Validate and owned by its caller.
struct SSOTokenInfo {
  SSOTokenInfo() = default;
  ~SSOTokenInfo() { reset(); }
  SSOTokenInfo(const SSOTokenInfo&) = default;
  SSOTokenInfo& operator=(const SSOTokenInfo&) = default;

  void reset();

  bool tokenInfoset = false;  // every required claim read without error
  int expiresIn = 0;          // seconds until "exp"; 0 when absent, past or unread
  std::vector<std::string> scopes;
  std::string user;       // "sub"
  std::string tokenType;  // "ctyp"
  std::string clientID;   // "ccid"
};

class SSOUtils {
 public:
  // Writes "ZEZ TokenDecryptor lib- <funcName>: <text>" under every trace level; the text is
  // cut at 4999 characters. The level argument is kept for the callers' sake and not used.
  static void traceHandler(SDIBase* pSDI, int sdiBitMask, const char* funcName, const char* fmt,
                           ...) __attribute__((format(printf, 4, 5)));
  // Removes leading and trailing blanks, tabs, line feeds, carriage returns, form and line tabs.
  static void trimStringData(std::string& tokenString);
  // An integer member (a JSON real is refused); the value is 0 unless it is one.
  static bool getDoubleGivenKey(json_t* jsonObj, const char* jsonKey, long long& jsonValue);
  // "exp" as seconds from now: 0 unless later than now; a distance beyond the 32-bit range is
  // held at its largest value, so a far expiry never reads as past. True when "exp" was found.
  static bool getExpTime(json_t* tokenJson, int& expTime);
  // A string member; the value is empty unless it is one.
  static bool getStringGivenKey(json_t* jsonObj, const char* jsonKey, std::string& jsonValue);
  // The string member "private" of a strictly parsed JSON text, or "".
  static std::string getTokenPrivObject(const char* plainText);
  // Reads the six claims; false with the reasons in errorStr when one is missing or malformed.
  static bool populateTokenInfo(const char* tokenPlain, SSOTokenInfo& tokenInfo,
                                std::string& errorStr);
  static void printTokenInfo(SDIBase* pSDI, const SSOTokenInfo& tokenInfo);
};
