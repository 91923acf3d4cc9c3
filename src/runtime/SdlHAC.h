// The names by which this node is known (host name, its canonical name and its address), stored
// upper-cased; filled once by SdlService::configHAC during initService, on the engine thread.
#pragma once

#include <map>
#include <string>

class SdlHAC {
 public:
  struct Entry {
    std::string thing;
    // Byte-wise three-way comparison; a prefix is the smaller.
    int compare(const Entry& other) const;
    bool operator<(const Entry& other) const { return compare(other) < 0; }
  };

  // False when the upper-cased text is there already.
  bool addEntry(const std::string& text);
  bool contains(const std::string& text) const;

 private:
  std::map<Entry, int> mEntries;
};
