// A small insertion-ordered cache of counter classes by key (display name or class enum), used by
// the counter store's cross-category lookups: a hit leaves the order alone, the 101st key evicts
// the oldest. Look-ups and insertions both take the cache's mutex (docs/design.md §7: no lock-free
// reads of shared state). The classes belong to their categories.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <mutex>

namespace perfmon {

template <typename Key, typename Value, std::size_t kCapacity>
class LRUCacheManager {
 public:
  Value* find(const Key& key) {
    std::scoped_lock lock(mutex);
    auto it = value_map.find(key);
    return it != value_map.end() ? it->second : nullptr;
  }

  void insert(const Key& key, Value* value) {
    std::scoped_lock lock(mutex);
    if (value_map.count(key) != 0) {
      return;
    }
    if (order_list.size() >= kCapacity) {
      value_map.erase(order_list.front());
      order_list.pop_front();
    }
    if (value_map.emplace(key, value).second) {
      order_list.push_back(key);
    }
  }

  void clear() {
    std::scoped_lock lock(mutex);
    value_map.clear();
    order_list.clear();
  }

  std::size_t size() {
    std::scoped_lock lock(mutex);
    return value_map.size();
  }

 private:
  std::list<Key> order_list;
  std::map<Key, Value*> value_map;
  std::recursive_mutex mutex;
};

}  // namespace perfmon
