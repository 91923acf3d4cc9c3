/*
 * A ThreadMonitor on a thread lists that thread under its name while the monitor lives and gives
 * the kernel thread a name cut to 15 characters; after the thread ends, the name is no longer
 * listed.
 */
#include "platform/ThreadMonitor.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

namespace {

bool isWatched(const std::string& name) {
  for (const auto& entry : ThreadMonitor::watched()) {
    if (entry.name == name) {
      return true;
    }
  }
  return false;
}

TEST(ThreadMonitorTest, WatchesThreadForItsLifeAndNamesIt) {
  std::string kernelName;
  bool watchedInside = false;
  std::thread worker([&] {
    ThreadMonitor monitor("SDL Timer Thread", true);
    watchedInside = isWatched("SDL Timer Thread");
    char buffer[32] = {};
    ::pthread_getname_np(::pthread_self(), buffer, sizeof buffer);
    kernelName = buffer;
  });
  worker.join();
  EXPECT_TRUE(watchedInside);
  EXPECT_EQ(kernelName, "SDL Timer Threa");  // the kernel keeps 15 characters
  EXPECT_FALSE(isWatched("SDL Timer Thread"));
}

}  // namespace
