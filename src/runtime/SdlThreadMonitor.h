// Registers the calling thread with the platform's thread watchdog for the object's life. Every
// long-lived runtime thread holds one, made first thing in its thread function.
#pragma once

#include <string>

#include "platform/ThreadMonitor.h"

class SdlThreadMonitor {
 public:
  explicit SdlThreadMonitor(const char* name) : mThreadMonitor(name, true), mThreadName(name) {}
  SdlThreadMonitor(const SdlThreadMonitor&) = delete;
  SdlThreadMonitor& operator=(const SdlThreadMonitor&) = delete;

  const std::string& name() const { return mThreadName; }

 private:
  ThreadMonitor mThreadMonitor;
  std::string mThreadName;
};
