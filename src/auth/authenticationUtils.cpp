// Escaping, conversion and trimming work on the caller's bytes; the alarm channel holds the three
// alarm objects of this module (design.md: singletons by name only).
#include "auth/authenticationUtils.h"

#include <cstring>
#include <memory>

#include "alarm/AlarmInterface.h"
#include "alarm/AlarmValue.h"
#include "alarm/CRegistryConfigData.h"
#include "alarm/EventLogAlarmMonitor.h"
#include "auth/AuthTrace.h"

namespace {

constexpr const char* kCatalog = "DIVEzizaDarizor";
constexpr const char* kAppName = "Norva ZEZ";

// The alarm channel: absent (all null) or built by logInit.
std::unique_ptr<CRegistryConfigData> g_pCon;
// logCleanup resets this monitor first, then g_pAI_IMS, then g_pCon.
std::unique_ptr<EventLogAlarmMonitor> g_pEventLog;
std::unique_ptr<AlarmInterface> g_pAI_IMS;

void traceEdge(const char* operation, const char* edge) {
  auth::trace()->tracef(auth::kLdapTraceMask, "authenticationUtils::%s():%s", operation, edge);
}

// Decides the DN escaping of one byte: the eight special characters always, a space only at either
// end, and '#' everywhere except the last position. For "a#b#", i=1 gives "\#" and i=3 stays "#".
bool needsDnEscape(unsigned char c, bool first, bool last) {
  switch (c) {
    case '"':
    case '+':
    case ',':
    case ';':
    case '<':
    case '=':
    case '>':
    case '\\':
      return true;
    case ' ':
      return first || last;
    case '#':
      return !last;
    default:
      return false;
  }
}

}  // namespace

namespace auth {

// Each occurrence of the secret becomes "****", and the next search starts just past the inserted
// mask, so "xabab" with secret "ab" becomes "x********". An empty secret returns early because
// find would keep matching it without end.
std::string withoutSecret(std::string text, const std::string& secret) {
  if (secret.empty()) {
    return text;
  }
  for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 4)) {
    text.replace(at, secret.size(), "****");
  }
  return text;
}

}  // namespace auth

void authenticationUtils::convertLatinToUTF8(char* str) {
  traceEdge("convertLatinToUTF8", "enter");
  if (str == nullptr) {
    traceEdge("convertLatinToUTF8", "exit");
    return;
  }
  const std::size_t length = std::strlen(str);
  if (length > static_cast<std::size_t>(kMaxLatinText)) {
    return;
  }
  std::string converted;
  for (std::size_t i = 0; i < length; ++i) {
    const auto b = static_cast<unsigned char>(str[i]);
    if (b < 0x80) {
      converted += static_cast<char>(b);
    } else {
      // A byte of 0x80 or above takes two bytes: 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 |
      // 0x29), so the result is at most 2n bytes plus the terminator.
      converted += static_cast<char>(0xC0 | (b >> 6));
      converted += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  std::memcpy(str, converted.c_str(), converted.size() + 1);
}

int authenticationUtils::escapeLDAPSpecialChars(const char* src, char* dest) {
  traceEdge("escapeLDAPSpecialChars", "enter");
  const std::size_t n = std::strlen(src);
  // The length check comes before any write, so dest is untouched on -1. src must not be null, as
  // strlen reads it.
  if (n > static_cast<std::size_t>(kMaxEscapeSource)) {
    return -1;
  }
  char* out = dest;
  for (std::size_t i = 0; i < n; ++i) {
    // A one-character value follows the first-position rule only.
    const bool first = i == 0;
    const bool last = i + 1 == n && n > 1;
    if (needsDnEscape(static_cast<unsigned char>(src[i]), first, last)) {
      *out++ = '\\';
    }
    *out++ = src[i];
  }
  *out = '\0';
  auth::trace()->tracef(auth::kLdapTraceMask, "\n After Escaping for LDAP special Characters = %s",
                        dest);
  traceEdge("escapeLDAPSpecialChars", "exit");
  return 1;
}

int authenticationUtils::escapeLDAPSpecialCharsForFilter(const char* src, char* dest) {
  traceEdge("escapeLDAPSpecialCharsForFilter", "enter");
  const std::size_t n = std::strlen(src);
  if (n > static_cast<std::size_t>(kMaxEscapeSource)) {
    return -1;
  }
  char* out = dest;
  // Each of ( ) * and backslash becomes a backslash and two hex digits, so "a*(" becomes "a\2a\28"
  // and each input byte yields at most three output bytes.
  for (std::size_t i = 0; i < n; ++i) {
    const char* escaped = nullptr;
    switch (src[i]) {
      case '(':
        escaped = "\\28";
        break;
      case ')':
        escaped = "\\29";
        break;
      case '*':
        escaped = "\\2a";
        break;
      case '\\':
        escaped = "\\5c";
        break;
      default:
        break;
    }
    if (escaped != nullptr) {
      std::memcpy(out, escaped, 3);
      out += 3;
    } else {
      *out++ = src[i];
    }
  }
  *out = '\0';
  traceEdge("escapeLDAPSpecialCharsForFilter", "exit");
  return 1;
}

// Both ends are found by index and the kept middle is moved to the front: "  ab\t" gives start 2,
// length 4 and "ab". An all-blank string ends with start equal to length and becomes empty.
void authenticationUtils::strtrim(char* str) {
  traceEdge("strtrim", "enter");
  if (str != nullptr && *str != '\0') {
    std::size_t length = std::strlen(str);
    std::size_t start = 0;
    while (start < length && (str[start] == ' ' || str[start] == '\t')) {
      ++start;
    }
    while (length > start && (str[length - 1] == ' ' || str[length - 1] == '\t')) {
      --length;
    }
    std::memmove(str, str + start, length - start);
    str[length - start] = '\0';
  }
  traceEdge("strtrim", "exit");
}

void authenticationUtils::authlog(const std::string& alarm, const std::string& param,
                                  const char* value) {
  if (!g_pAI_IMS) {
    return;  // no channel built: the alarm has nowhere to go
  }
  // The name is cut to 24 characters, and the zero-filled buffer keeps it terminated even when
  // strncpy fills all 24.
  char name[25] = {};
  std::strncpy(name, alarm.c_str(), sizeof name - 1);
  // A null value is sent as an empty string.
  const AlarmValue parameter(param.c_str(), value != nullptr ? value : "", param.c_str());
  (void)g_pAI_IMS->send(name, AlarmDefStruct::Null, parameter);
}

void authenticationUtils::logInit() {
  // A second logInit replaces the channel; the objects it replaces are freed, not leaked.
  logCleanup();
  g_pCon = std::make_unique<CRegistryConfigData>();
  // The monitor name "Event Log" set here matches the name registerMonitor uses below. init
  // receives this data before the monitor is registered and the catalog is bound.
  g_pCon->SetMonitorInformation("Event Log", AlarmDefStruct::Debug, "NULL", 1);
  (void)AlarmInterface::init(kAppName, g_pCon.get());
  g_pEventLog = std::make_unique<EventLogAlarmMonitor>(kAppName, false);
  (void)AlarmInterface::registerMonitor(g_pEventLog.get(), "Event Log");
  (void)AlarmInterface::bind(kCatalog);
  // The sending interface is built last, after the catalog is bound. authlog checks only this
  // pointer, so alarms are sent once it is set.
  g_pAI_IMS = std::make_unique<AlarmInterface>(kCatalog);
}

void authenticationUtils::logCleanup() {
  if (g_pEventLog) {
    // The alarm interface outlives this channel: it must not keep a pointer to a freed monitor.
    (void)AlarmInterface::unregisterMonitor(g_pEventLog.get());
  }
  g_pEventLog.reset();
  g_pAI_IMS.reset();
  g_pCon.reset();
}
