#include "runtime/SdlTime.h"

#include <sys/times.h>

#include "runtime/SdlMutex.h"

namespace {

std::uint32_t systemTicks() {
  // times() is 64-bit here; keeping the low 32 bits keeps the wrap logic of the 32-bit counter.
  return static_cast<std::uint32_t>(::times(nullptr));
}

struct ClockState {
  SdlRecursiveMutex mutex;
  SdlTime::TickSource source = systemTicks;  // guarded by mutex
  std::uint32_t lastjiffies = 0;             // guarded by mutex
  std::uint64_t rollovers = 0;               // guarded by mutex
};

// Never destroyed: detached runtime threads may read the clock while the process exits.
ClockState& state() {
  static ClockState* s = new ClockState;
  return *s;
}

}  // namespace

ACE_Time_Value SdlTime::get_timevalue() {
  ClockState& s = state();
  std::uint32_t count;
  std::uint64_t rollovers;
  {
    SdlRecursiveMutexGuard guard(s.mutex);
    count = s.source();
    if (count < s.lastjiffies) {
      ++s.rollovers;
    }
    s.lastjiffies = count;
    rollovers = s.rollovers;
  }
  // Each wrap adds 2^32 ticks of 10 ms: 42,949,672 s and 960,000 us.
  std::uint64_t seconds = rollovers * 42949672ULL + count / 100;
  std::uint64_t micros = rollovers * 960000ULL + (count % 100) * 10000ULL;
  seconds += micros / 1000000;
  micros %= 1000000;
  return ACE_Time_Value(static_cast<time_t>(seconds), static_cast<suseconds_t>(micros));
}

void SdlTime::setTickSource(TickSource source) {
  ClockState& s = state();
  SdlRecursiveMutexGuard guard(s.mutex);
  s.source = source != nullptr ? source : systemTicks;
  s.lastjiffies = 0;
  s.rollovers = 0;
}
