// The trace masks of the application-trace library: a 32-bit value whose low 16 bits are user
// categories and whose high bits are the level, event-severity and output bits, plus the
// configuration instance ids. Every caller of the trace library includes this; constants only.
#pragma once

#include <cstdint>

using SDI_SystemBitType = std::uint32_t;

// User categories occupy the low 16 bits.
inline constexpr SDI_SystemBitType SDI_USER_MASK = 0xFFFF;

// Levels.
inline constexpr SDI_SystemBitType SDI_LEVEL_NONE = 0;
inline constexpr SDI_SystemBitType SDI_LEVEL_ERROR = 0x10000;
inline constexpr SDI_SystemBitType SDI_LEVEL_SPECIAL = 0x20000;
inline constexpr SDI_SystemBitType SDI_LEVEL_STATE_TRANS = 0x40000;
inline constexpr SDI_SystemBitType SDI_LEVEL_SIGNIFICANT = 0x80000;
inline constexpr SDI_SystemBitType SDI_LEVEL_ENTRY_EXIT = 0x100000;
inline constexpr SDI_SystemBitType SDI_LEVEL_ARBITRARY = 0x200000;
inline constexpr SDI_SystemBitType SDI_LEVEL_DETAILED = 0x400000;
inline constexpr SDI_SystemBitType SDI_LEVEL_ALL = 0x3FF0000;

// Output bits.
inline constexpr SDI_SystemBitType SDI_EVENTLOG_ALARMS = 0x20000000;
inline constexpr SDI_SystemBitType SDI_SHOW_DATE = 0x40000000;
inline constexpr SDI_SystemBitType SDI_SHOW_TIME = 0x80000000;

// Event severities, bits 26 to 28; the SDI_EVENTA_ forms add bit 29.
inline constexpr SDI_SystemBitType SDI_EVENT_EMERG = 0;
inline constexpr SDI_SystemBitType SDI_EVENT_ALERT = 0x4000000;
inline constexpr SDI_SystemBitType SDI_EVENT_CRIT = 0x8000000;
inline constexpr SDI_SystemBitType SDI_EVENT_ERR = 0xC000000;
inline constexpr SDI_SystemBitType SDI_EVENT_WARNING = 0x10000000;
inline constexpr SDI_SystemBitType SDI_EVENT_NOTICE = 0x14000000;
inline constexpr SDI_SystemBitType SDI_EVENT_INFO = 0x18000000;
inline constexpr SDI_SystemBitType SDI_EVENT_DEBUG = 0x1C000000;
inline constexpr SDI_SystemBitType SDI_EVENT_ALL = SDI_EVENT_DEBUG;

inline constexpr SDI_SystemBitType SDI_EVENTA_EMERG = 0x20000000;
inline constexpr SDI_SystemBitType SDI_EVENTA_ALERT = 0x24000000;
inline constexpr SDI_SystemBitType SDI_EVENTA_CRIT = 0x28000000;
inline constexpr SDI_SystemBitType SDI_EVENTA_ERR = 0x2C000000;
inline constexpr SDI_SystemBitType SDI_EVENTA_WARNING = 0x30000000;
inline constexpr SDI_SystemBitType SDI_EVENTA_NOTICE = 0x34000000;
inline constexpr SDI_SystemBitType SDI_EVENTA_INFO = 0x38000000;
inline constexpr SDI_SystemBitType SDI_EVENTA_DEBUG = 0x3C000000;

// The service's user categories; a trace call combines one of them with one level.
inline constexpr SDI_SystemBitType SDI_TFTP_SYSTEM = 1;
inline constexpr SDI_SystemBitType SDI_TFTP_BUILD = 2;
inline constexpr SDI_SystemBitType SDI_TFTP_SERVE = 4;
inline constexpr SDI_SystemBitType SDI_TFTP_SDL_APP = 8;
inline constexpr SDI_SystemBitType SDI_TFTP_ALL = 15;

// Configuration instance ids: one trace object per id in SDIGOFSingleton<SDIBase>.
enum _SDIConfigInstanceID_ {
  SDI_CIID_APP = 0,
  SDI_CIID_DBL = 1,
  SDI_CIID_DBNTFY = 2,
  SDI_CIID_DBPROC = 3,
  SDI_CIID_CALLTRACELOG = 4,
  SDI_CIID_DNTRACELOG = 5,
};

inline constexpr int SDI_CIID_COUNT = 6;
