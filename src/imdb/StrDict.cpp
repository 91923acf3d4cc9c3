// String dictionary and secondary indexes; see StrDict.h.
#include "imdb/StrDict.h"

QTFTPDB_STR_DICT2 gStrDict2;

QTFTPDB_STR_DICT2& qtftpdb_getStrDict2() { return gStrDict2; }
const QTFTPDB_STR_DICT2& qtftpdb_getStrDict2_const() { return gStrDict2; }

namespace {

// map[key] creates an empty row set for a new value. mem grows only when the set's insert reports
// the row as added, and the result is true even for a row already there.
template <class Map, class Key>
bool addToIndex(Map& map, const Key& key, const QTFTPDB_ROW* row, size_t& mem, size_t cost) {
  if (map[key].insert(row)) {
    mem += cost;
  }
  return true;
}

// Returns false when the value is not indexed or the row is not under it. A set left empty is
// erased, so find then reports the value as not found.
template <class Map, class Key>
bool removeFromIndex(Map& map, const Key& key, const QTFTPDB_ROW* row, size_t& mem, size_t cost) {
  auto it = map.find(key);
  if (it == map.end() || it->second.erase(row) == 0) {
    return false;
  }
  mem -= cost;
  if (it->second.empty()) {
    map.erase(it);
  }
  return true;
}

}  // namespace

// Checks this index's own cache first; only a value it has not keyed before goes to the
// dictionary, whose non-const find interns it under the lock. The cached view points at the
// dictionary's copy, not at the caller's value, so it stays valid after the caller's text is gone.
const std::string* QTFTPDB_STR_2_PKID_HASH::intern(const std::string& value) {
  const auto known = interned_m.find(value);
  if (known != interned_m.end()) {
    return known->second;
  }
  const std::string* interned = gStrDict2.find(value);
  interned_m.emplace(*interned, interned);
  return interned;
}

bool QTFTPDB_STR_2_PKID_HASH::insert(const std::string& value, const QTFTPDB_ROW* row,
                                     size_t& mem) {
  if (value.empty() || row == nullptr) {
    return false;
  }
  return addToIndex(ptr_hash_m, intern(value), row, mem, kEntryCost);
}

bool QTFTPDB_STR_2_PKID_HASH::remove(const std::string& value, const QTFTPDB_ROW* row,
                                     size_t& mem) {
  if (value.empty() || row == nullptr) {
    return false;
  }
  return removeFromIndex(ptr_hash_m, intern(value), row, mem, kEntryCost);
}

bool QTFTPDB_STR_2_PKID_HASH::insert(const std::string* interned, const QTFTPDB_ROW* row,
                                     size_t& mem) {
  if (interned == nullptr || interned->empty() || row == nullptr) {
    return false;
  }
  return addToIndex(ptr_hash_m, interned, row, mem, kEntryCost);
}

bool QTFTPDB_STR_2_PKID_HASH::remove(const std::string* interned, const QTFTPDB_ROW* row,
                                     size_t& mem) {
  if (interned == nullptr || interned->empty() || row == nullptr) {
    return false;
  }
  return removeFromIndex(ptr_hash_m, interned, row, mem, kEntryCost);
}

// Uses the dictionary's const lookup, which never inserts. A value that was never interned comes
// back as the empty text, which is never indexed, so the empty set is returned with found false.
const QTFTPDB_PKID_PTR_HASH& QTFTPDB_STR_2_PKID_HASH::find(const std::string& value,
                                                           bool& found) const {
  found = false;
  if (value.empty()) {
    return empty_ptr_hash_m;
  }
  const std::string* interned = qtftpdb_getStrDict2_const().find(value);
  auto it = ptr_hash_m.find(interned);
  if (it == ptr_hash_m.end()) {
    return empty_ptr_hash_m;
  }
  found = true;
  return it->second;
}

bool QTFTPDB_INT_2_PKID_HASH::insert(int value, const QTFTPDB_ROW* row, size_t& mem) {
  if (row == nullptr) {
    return false;
  }
  return addToIndex(ptr_hash_m, value, row, mem, kEntryCost);
}

bool QTFTPDB_INT_2_PKID_HASH::remove(int value, const QTFTPDB_ROW* row, size_t& mem) {
  if (row == nullptr) {
    return false;
  }
  return removeFromIndex(ptr_hash_m, value, row, mem, kEntryCost);
}

const QTFTPDB_PKID_PTR_HASH& QTFTPDB_INT_2_PKID_HASH::find(int value, bool& found) const {
  auto it = ptr_hash_m.find(value);
  found = it != ptr_hash_m.end();
  return found ? it->second : empty_ptr_hash_m;
}
