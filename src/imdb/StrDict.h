// The process-wide string dictionary (gStrDict2) that interns foreign keys, large texts and
// index keys, and the ordered containers every generated table is built from: primary maps,
// secondary indexes and callback registries. The dictionary locks itself through the host lock
// (lookups on its shared side, a new text on its exclusive side); the containers rely on the
// table operation that uses them holding that lock.
#pragma once

#include <climits>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "imdb/Row.h"
#include "imdb/RowSet.h"

// The dictionary itself, locking through `Lock` (a scope guard) and, for lookups, `ReadLock`
// (the shared side of the same lock, or the same guard): each store that keeps one names its own
// lock.
template <class Lock, class ReadLock = Lock>
class QTFTPDB_STR_DICT2_BASE {
 public:
  // Interns `text` and returns its one shared copy.
  const std::string* find(const std::string& text) {
    // The empty text is never stored: every row's unset foreign keys share empty_m, which
    // never changes, so building a row takes no lock.
    if (text.empty()) {
      return &empty_m;
    }
    if constexpr (!std::is_same_v<Lock, ReadLock>) {
      // Most texts are interned already: find them without excluding other lookups. A store
      // whose lock has no shared side goes straight to the insert's single lookup.
      ReadLock read;
      auto it = hash_m.find(text);
      if (it != hash_m.end()) {
        return &*it;
      }
    }
    Lock lock;
    auto [it, added] = hash_m.insert(text);
    if (added) {
      mem_size_m += static_cast<int>(text.size()) + 4;
    }
    return &*it;
  }
  // The shared copy if `text` is interned, otherwise the empty text; never inserts.
  const std::string* find(const std::string& text) const {
    ReadLock read;
    auto it = hash_m.find(text);
    return it == hash_m.end() ? &empty_m : &*it;
  }
  size_t size() const { return hash_m.size(); }
  int mem_size() const { return mem_size_m; }

 private:
  std::string empty_m;
  // The set's own element is the shared copy: its node never moves (a rehash relinks nodes)
  // and entries are never erased, so its address stays valid for the life of the process.
  // Hashed rather than ordered: identifiers share long prefixes, which a tree compares at
  // every level.
  std::unordered_set<std::string> hash_m;
  int mem_size_m = 0;
};

class QTFTPDB_STR_DICT2 : public QTFTPDB_STR_DICT2_BASE<QTFTPDB_LOCK, QTFTPDB_READ_LOCK> {};

extern QTFTPDB_STR_DICT2 gStrDict2;
QTFTPDB_STR_DICT2& qtftpdb_getStrDict2();
const QTFTPDB_STR_DICT2& qtftpdb_getStrDict2_const();

// A record's interned column read from a text: `result` is the read's, 0 when the column was
// there; a column that was not keeps `member` as it was. Returns `result`.
inline int qtftpdb_read_interned(int result, const std::string& text,
                                 const std::string*& member) {
  if (result == 0) {
    member = qtftpdb_getStrDict2().find(text);
  }
  return result;
}

enum QTFTPDB_ACTION {
  QTFTPDB_INSERT_ACTION = 1,
  QTFTPDB_REMOVE_ACTION = 2,
  QTFTPDB_UPDATE_ACTION = 4,
};

using QTFTPDB_CB_FUNC = void (*)(QTFTPDB_ACTION action, const QTFTPDB_ROW& old_row,
                                 const QTFTPDB_ROW& new_row, void* app_object,
                                 void* callers_context);

struct QTFTPDB_CB {
  QTFTPDB_CB_FUNC func = nullptr;
  bool insert = false;
  bool remove = false;
  bool update = false;
  void* app_object = nullptr;
};

// The rows under one value of a secondary index, in address order.
using QTFTPDB_PKID_PTR_HASH = QTFTPDB_ROW_SET;
using QTFTPDB_PKID_HASH = std::map<std::string, std::string>;
using QTFTPDB_CB_HASH = std::map<void*, QTFTPDB_CB>;

// Primary map from a row key to the stored row. Each new key costs kKeyCost counted bytes:
// 28 for a text key, 8 for an int key.
template <class Key, size_t kKeyCost>
class QTFTPDB_KEY_2_ROW_HASH {
 public:
  using Map = std::map<Key, QTFTPDB_ROW*>;

  const Map& handle() const { return hash_m; }
  size_t size() const { return hash_m.size(); }
  bool empty() const { return hash_m.empty(); }
  void clear() { hash_m.clear(); }
  void free() { hash_m.clear(); }
  bool find(const Key& key) const { return hash_m.count(key) != 0; }
  bool find(const Key& key, QTFTPDB_ROW*& row) const {
    auto it = hash_m.find(key);
    if (it == hash_m.end()) {
      return false;
    }
    row = it->second;
    return true;
  }
  bool insert(const Key& key, QTFTPDB_ROW* row, QTFTPDB_ROW*& old_row, size_t& mem) {
    bool found = false;
    const auto it = slot(key, found);
    old_row = found ? it->second : nullptr;
    if (found) {
      it->second = row;
    } else {
      insert_at(it, key, row, mem);
    }
    return true;
  }
  // Where `key` stands (found set) or would stand: one walk serves the test and the insert.
  typename Map::iterator slot(const Key& key, bool& found) {
    // Keys mostly arrive rising (row numbers, ordered reads): the last one is tried first.
    if (!hash_m.empty() && hash_m.rbegin()->first < key) {
      found = false;
      return hash_m.end();
    }
    const auto it = hash_m.lower_bound(key);
    found = it != hash_m.end() && !(key < it->first);
    return it;
  }
  // Adds `key`, which is not there, at the slot found for it.
  void insert_at(typename Map::iterator slot, const Key& key, QTFTPDB_ROW* row, size_t& mem) {
    hash_m.emplace_hint(slot, key, row);
    mem += kKeyCost;
  }
  bool remove(const Key& key, QTFTPDB_ROW*& row, size_t& mem) {
    auto it = hash_m.find(key);
    if (it == hash_m.end()) {
      return false;
    }
    row = it->second;
    hash_m.erase(it);
    mem -= kKeyCost;
    return true;
  }

  Map hash_m;
};

using QTFTPDB_STR_2_ROW_HASH = QTFTPDB_KEY_2_ROW_HASH<std::string, 28>;
using QTFTPDB_INT_2_ROW_HASH = QTFTPDB_KEY_2_ROW_HASH<int, 8>;

// What the two secondary-index forms share: value -> set of stored rows, 12 counted bytes per
// (value, row) pair. Values are found by hash: only the rows under one value have an order.
template <class Value>
class QTFTPDB_PKID_INDEX {
 public:
  static constexpr size_t kEntryCost = 12;

  size_t size() const { return hash_m.size(); }
  bool empty() const { return hash_m.empty(); }
  size_t size_ptr() const { return ptr_hash_m.size(); }
  bool empty_ptr() const { return ptr_hash_m.empty(); }
  void clear() {
    hash_m.clear();
    ptr_hash_m.clear();
    empty_ptr_hash_m.clear();
  }

  std::map<Value, QTFTPDB_PKID_HASH> hash_m;  // key-text form, unused
  std::unordered_map<Value, QTFTPDB_PKID_PTR_HASH> ptr_hash_m;
  QTFTPDB_PKID_PTR_HASH empty_ptr_hash_m;
};

// Secondary index over a text value, keyed by the interned text. Empty texts are never indexed.
class QTFTPDB_STR_2_PKID_HASH : public QTFTPDB_PKID_INDEX<const std::string*> {
 public:
  bool insert(const std::string& value, const QTFTPDB_ROW* row, size_t& mem);
  bool remove(const std::string& value, const QTFTPDB_ROW* row, size_t& mem);
  // The same for a value that is already the dictionary's copy (an interned column), which
  // spares the dictionary walk.
  bool insert(const std::string* interned, const QTFTPDB_ROW* row, size_t& mem);
  bool remove(const std::string* interned, const QTFTPDB_ROW* row, size_t& mem);
  const QTFTPDB_PKID_PTR_HASH& find(const std::string& value, bool& found) const;
  void clear() {
    QTFTPDB_PKID_INDEX::clear();
    interned_m.clear();
  }

 private:
  // The dictionary's copy of a value this index has keyed before.
  const std::string* intern(const std::string& value);

  // The values this index has keyed, by content, each a view of the dictionary's copy (which
  // lives as long as the process): a computed key (lower-cased, composite) is found here by one
  // hash where the dictionary would compare texts down a tree of every text interned.
  std::unordered_map<std::string_view, const std::string*> interned_m;
};

// Secondary index over an int column; every value, 0 included, is indexed.
class QTFTPDB_INT_2_PKID_HASH : public QTFTPDB_PKID_INDEX<int> {
 public:
  bool insert(int value, const QTFTPDB_ROW* row, size_t& mem);
  bool remove(int value, const QTFTPDB_ROW* row, size_t& mem);
  const QTFTPDB_PKID_PTR_HASH& find(int value, bool& found) const;
};

// Callback registry: row key (or the all-rows key) -> registrations by function address.
template <class Key>
class QTFTPDB_KEY_2_CB_HASH {
 public:
  bool register_cb(const Key& key, int action_mask, QTFTPDB_CB_FUNC cb_func, void* app_object) {
    if (cb_func == nullptr) {
      return false;
    }
    QTFTPDB_CB cb;
    cb.func = cb_func;
    cb.insert = (action_mask & QTFTPDB_INSERT_ACTION) != 0;
    cb.remove = (action_mask & QTFTPDB_REMOVE_ACTION) != 0;
    cb.update = (action_mask & QTFTPDB_UPDATE_ACTION) != 0;
    cb.app_object = app_object;
    hash_m[key][address(cb_func)] = cb;
    return true;
  }
  bool unregister_cb(const Key& key, QTFTPDB_CB_FUNC cb_func) {
    auto it = hash_m.find(key);
    if (cb_func == nullptr || it == hash_m.end() || it->second.erase(address(cb_func)) == 0) {
      return false;
    }
    if (it->second.empty()) {
      hash_m.erase(it);
    }
    return true;
  }
  const QTFTPDB_CB_HASH& find(const Key& key, bool& found) const {
    auto it = hash_m.find(key);
    found = it != hash_m.end();
    return found ? it->second : empty_cb_hash_m;
  }
  bool find(const Key& key, QTFTPDB_CB_HASH& out) const {
    bool found = false;
    out = find(key, found);
    return found;
  }
  // Calls the registrations of one key in ascending order of function address.
  static void invoke(const QTFTPDB_ROW& old_row, const QTFTPDB_ROW& new_row,
                     const QTFTPDB_CB_HASH& cb_hash, int action, void* callers_context) {
    for (const auto& [addr, cb] : cb_hash) {
      if ((action & QTFTPDB_INSERT_ACTION) && cb.insert) {
        cb.func(QTFTPDB_INSERT_ACTION, old_row, new_row, cb.app_object, callers_context);
      }
      if ((action & QTFTPDB_UPDATE_ACTION) && cb.update) {
        cb.func(QTFTPDB_UPDATE_ACTION, old_row, new_row, cb.app_object, callers_context);
      }
      if ((action & QTFTPDB_REMOVE_ACTION) && cb.remove) {
        cb.func(QTFTPDB_REMOVE_ACTION, old_row, new_row, cb.app_object, callers_context);
      }
    }
  }
  size_t size() const { return hash_m.size(); }
  bool empty() const { return hash_m.empty(); }
  void clear() { hash_m.clear(); }

  std::map<Key, QTFTPDB_CB_HASH> hash_m;
  QTFTPDB_CB_HASH empty_cb_hash_m;

 private:
  static void* address(QTFTPDB_CB_FUNC f) { return reinterpret_cast<void*>(f); }
};

using QTFTPDB_STR_2_CB_HASH = QTFTPDB_KEY_2_CB_HASH<std::string>;
using QTFTPDB_INT_2_CB_HASH = QTFTPDB_KEY_2_CB_HASH<int>;

inline const std::string QTFTPDB_STR_REGISTER_ALL_KEY;
inline constexpr int QTFTPDB_INT_REGISTER_ALL_KEY = INT_MAX;
