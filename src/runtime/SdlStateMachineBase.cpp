/*
 * Error tracing and table serial numbers for state machines. Serials come from one atomic counter
 * starting at 1, so a cache's default serial 0 never matches.
 */
#include "runtime/SdlStateMachine.h"

#include <atomic>

#include "runtime/SdlService.h"
#include "runtime/SdlSystemLog.h"

void SdlStateMachineBase::sdlErrorTrace(const char* text) {
  if (SdlService::sdlSystemLog != nullptr) {
    SdlService::sdlSystemLog->sdlErrorTrace(text, nullptr, nullptr);
  }
}

std::uint64_t SdlStateMachineBase::nextSerial() {
  static std::atomic<std::uint64_t> serial{0};
  return ++serial;
}
