// Shared line pieces of the syslog monitors.
// Plain functions used by the event-log and remote syslog monitors on any thread.
#include "alarm/AlarmLineFormat.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "alarm/AlarmUtility.h"

namespace alarm_line {

void subFacilityName(char* destination, const char* text) {
  destination[0] = '\0';
  if (text == nullptr) {
    return;
  }
  int kept = 0;
  // Scans at most the first 32 input characters and keeps at most 31. For example, "ab-c d"
  // becomes "ABCD".
  for (int i = 0; i < kFacilityNameSize && text[i] != '\0' && kept < kFacilityNameSize - 1; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isalnum(c) != 0 || c == '_') {
      destination[kept++] = static_cast<char>(std::toupper(c));
    }
  }
  destination[kept] = '\0';
}

void body(char* destination, int limit, int detailLimit, const AlarmDefStruct& occurrence) {
  const AlarmUtility util;
  // `safeStrCat` takes a buffer size, so `limit` + 1 keeps the whole body at no more than `limit`
  // characters.
  const int size = limit + 1;
  destination[0] = '\0';
  util.safeStrCat(destination, "%", size);
  for (const AlarmValue* value : occurrence.vParams) {
    util.safeStrCat(destination, "[", size);
    util.safeStrCat(destination, value->getAlarmParamName(), size);
    util.safeStrCat(destination, "=", size);
    const bool detail = std::strcmp(value->getAlarmParamName(), "AlertDetail") == 0;
    // The detail cap bounds the whole line written so far, not the value alone. For example, with
    // 20 characters already written and `detailLimit` 100, at most 80 characters of the value are
    // kept.
    util.safeStrCat(destination, value->getAlarmValueStr(), detail ? detailLimit + 1 : size);
    util.safeStrCat(destination, "]", size);
  }
  if (occurrence.strDescription != nullptr) {
    util.safeStrCat(destination, ": ", size);
    util.safeStrCat(destination, occurrence.strDescription, size);
  } else {
    util.safeStrCat(destination, " ", size);
  }
}

void header(char* destination, const char* facility, const AlarmDefStruct& occurrence) {
  // The severity is printed as its integer value. `snprintf` truncates the header to 106
  // characters and a terminator.
  std::snprintf(destination, kHeaderSize, " %%%s_%s-%d-%s: ", facility,
                occurrence.strSubFacility.c_str(), static_cast<int>(occurrence.severity),
                occurrence.strName);
}

std::string utcStamp(std::time_t seconds) {
  // Month names fixed to the C locale's, whatever locale the process runs in.
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The milliseconds come from the current clock, not from `seconds`. For example, a `seconds` of
  // 10:00:05 read at 10:00:07.250 prints ".250".
  const unsigned short millis = static_cast<unsigned short>(now.tv_nsec / 1000000);
  char text[64] = {};
  std::tm utc{};
  int used = 0;
  // If the conversion fails, `used` stays 0 and the stamp is just ".mmm UTC ".
  if (::gmtime_r(&seconds, &utc) != nullptr) {
    used = std::snprintf(text, sizeof(text), "%s %02d %d %02d:%02d:%02d", kMonths[utc.tm_mon],
                         utc.tm_mday, utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  }
  std::snprintf(text + used, sizeof(text) - used, ".%03hu UTC ", millis);
  return text;
}

}  // namespace alarm_line
