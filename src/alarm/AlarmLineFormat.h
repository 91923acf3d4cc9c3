// The pieces that the event-log and remote syslog monitors share when they turn an occurrence
// into a syslog line: the facility, the sub-facility filter, the "%[name=value]...: text" body,
// the " %UC_<sub>-<sev>-<name>: " header and the UTC time stamp with milliseconds. Plain
// functions; any thread.
#pragma once

#include <ctime>
#include <string>

#include "alarm/AlarmDefStruct.h"

namespace alarm_line {

inline constexpr const char* kFacilityName = "UC";
inline constexpr int kFacilityNameSize = 32;
inline constexpr int kHeaderSize = 107;

// Letters, digits and "_" of the first 32 characters, upper-cased, at most 31.
void subFacilityName(char* destination, const char* text);
// "%" then "[name=value]" per parameter then ": description" (or " "), cut at `limit`
// characters; the value of a parameter named exactly "AlertDetail" only up to `detailLimit`.
void body(char* destination, int limit, int detailLimit, const AlarmDefStruct& occurrence);
void header(char* destination, const char* facility, const AlarmDefStruct& occurrence);
// "Mon DD YYYY HH:MM:SS" of `seconds` in UTC with the C locale's month names, then ".mmm UTC "
// of the current time's milliseconds; the date is left out when it cannot be converted.
std::string utcStamp(std::time_t seconds);

}  // namespace alarm_line
