// The cases of a document value that a device row sets for itself and that otherwise comes from
// the next source (another row's column: common phone or device configuration, device pool) and
// then from an enterprise parameter. Every case sets every source at once, each to a value the
// others do not hold, and the whole document is compared with the pinned one in which only these
// values changed. Used by the phone and the gateway endpoint document tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "generated/imdb/commondeviceconfig.h"
#include "generated/imdb/commonphoneconfig.h"
#include "generated/imdb/device.h"
#include "generated/imdb/devicepool.h"

namespace qtftp::test::own_values {

// The rows a case changes, copied from the fixture and put back whole, and the parameters.
struct Sources {
  QTFTPDB_DEVICE device;
  QTFTPDB_COMMONPHONECONFIG phoneConfig;
  QTFTPDB_COMMONDEVICECONFIG deviceConfig;
  QTFTPDB_DEVICEPOOL pool;
  std::vector<std::pair<std::string, std::string>> params;
  void param(const std::string& name, const std::string& value) {
    params.emplace_back(name, value);
  }
};

// The cases: the row's own values; the row at its default and the next column set; both at
// their default and the parameters set; the same with the parameters holding other values
// (the last fallback where there is one), so that two parameters cannot trade places unseen.
enum Level { kOwn = 0, kNext = 1, kParameter = 2, kOtherParameter = 3 };
constexpr const char* kLevelNames[] = {"the row's own values", "the next column", "the parameters",
                                       "the parameters' other values"};
constexpr Level kLevels[] = {kOwn, kNext, kParameter, kOtherParameter};

// The source value of a case, by level.
template <class T>
T at(Level level, T own, T next, T parameter, T otherParameter) {
  const T all[] = {own, next, parameter, otherParameter};
  return all[level];
}
using Text = const char*;

// One value of the document: where it stands in the pinned document (`pinned`, which the case
// replaces with expected[level]) and how each case sets its sources.
struct Value {
  const char* name;
  std::string pinned;
  std::function<void(Sources&, Level)> set;
  std::string expected[4];
};

// `pinned` with each value's pinned text replaced by its text at `level`, once each value has set
// `sources` for `level`. A pinned text that does not stand there exactly once fails the test.
inline std::string expectedDocument(std::string pinned, const std::vector<Value>& values,
                                    Sources& sources, Level level) {
  for (const Value& v : values) {
    v.set(sources, level);
    const std::size_t found = pinned.find(v.pinned);
    if (found == std::string::npos) {
      ADD_FAILURE() << v.name << " is not in the pinned document";
      continue;
    }
    if (pinned.find(v.pinned, found + 1) != std::string::npos) {
      ADD_FAILURE() << v.name << " is not unique";
      continue;
    }
    pinned.replace(found, v.pinned.size(), v.expected[level]);
  }
  return pinned;
}

}  // namespace qtftp::test::own_values
