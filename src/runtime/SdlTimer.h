// A signal used as a timer: delivered to the process that armed it, by the timer service, after
// the armed duration. A timer's identity is (process, user key, signal id): arming again
// replaces it. Timers are high priority unless a class sets another.
#pragma once

#include <cstdint>

#include "runtime/SdlSignal.h"

class SdlTimer : public SdlSignal {
 public:
  explicit SdlTimer(const SdlSignalType& type) : SdlSignal(type) { mPriority = kHighPriority; }
  SdlSignal* createCopy() const override = 0;

  void setTimerParm(std::uint32_t key) { mUserDefinedTimerKey = key; }
  std::uint32_t getTimerParm() const { return mUserDefinedTimerKey; }

  std::uint32_t mUserDefinedTimerKey = 0;
};
