// Helpers of the trace library's tests: a fixed clock in UTC and the lines of a trace folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/trace/fastGettimeofday.h"

namespace qtftp::test {

// Names each case of a table after its `name` member.
struct CaseName {
  template <class Param>
  std::string operator()(const testing::TestParamInfo<Param>& info) const {
    return info.param.name;
  }
};

// Sets the trace clock to a fixed time (and the zone to UTC) while it lives.
class FixedClock {
 public:
  explicit FixedClock(timeval now) {
    current() = now;
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    fastGettimeofday::setClock([] { return current(); });
  }
  ~FixedClock() { fastGettimeofday::setClock(nullptr); }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;

  void set(timeval now) { current() = now; }

 private:
  static timeval& current() {
    static timeval now{};
    return now;
  }
};

// 2026-12-13 12:34:56.789 UTC.
inline constexpr timeval kNoonish{1797165296, 789000};

inline std::vector<std::filesystem::path> traceFiles(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  if (std::filesystem::exists(folder)) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

inline std::vector<std::string> linesOf(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Every line of every file of the folder, oldest file first.
inline std::vector<std::string> traceLines(const std::filesystem::path& folder) {
  std::vector<std::string> all;
  for (const auto& file : traceFiles(folder)) {
    auto lines = linesOf(file);
    all.insert(all.end(), lines.begin(), lines.end());
  }
  return all;
}

}  // namespace qtftp::test
