// The runtime clock of the timer service: the system's 100 Hz tick counter, kept as a 32-bit
// count (as the counter wraps on the platforms the runtime was made for) and extended across
// wraps, so it only moves forward and ignores wall-clock changes. Any thread; the wrap detection
// is serialised. Tests swap the tick source to exercise a wrap.
#pragma once

#include <ace/Time_Value.h>

#include <cstdint>

class SdlTime {
 public:
  using TickSource = std::uint32_t (*)();

  static ACE_Time_Value get_timevalue();

  // Replaces the tick source (nullptr restores times()) and forgets earlier readings.
  static void setTickSource(TickSource source);
};
