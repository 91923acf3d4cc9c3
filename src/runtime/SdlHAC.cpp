/*
 * Stores names upper-cased in an ordered map so that lookups ignore the case of ASCII letters; the
 * mapped value is always 1 and only marks presence.
 */
#include "runtime/SdlHAC.h"

#include <algorithm>
#include <cstring>

namespace {

// Only ASCII a–z change; every other byte stays as it is, with no locale involved.
std::string upper(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

}  // namespace

// Example: "AB" against "ABC": the first two bytes match, so the shorter one sorts first and the
// result is -1.
int SdlHAC::Entry::compare(const Entry& other) const {
  size_t n = std::min(thing.size(), other.thing.size());
  int c = std::memcmp(thing.data(), other.thing.data(), n);
  if (c != 0) {
    return c < 0 ? -1 : 1;
  }
  if (thing.size() == other.thing.size()) {
    return 0;
  }
  return thing.size() < other.thing.size() ? -1 : 1;
}

bool SdlHAC::addEntry(const std::string& text) {
  return mEntries.emplace(Entry{upper(text)}, 1).second;
}

bool SdlHAC::contains(const std::string& text) const {
  return mEntries.count(Entry{upper(text)}) != 0;
}
