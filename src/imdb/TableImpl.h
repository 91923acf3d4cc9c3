// The table engine every generated table class derives from: upsert, removal, lookups by key
// and row number, callbacks, memory accounting, list walks, change application and the row
// text forms of whole tables. The generated class adds its indexes and per-column rules.
// Every operation takes the host lock for its whole run, callbacks included: lookups its shared
// side (QTFTPDB_READ_LOCK), changes and the numbered walk its exclusive side (QTFTPDB_LOCK).
#pragma once

#include <atomic>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "imdb/SQLString.h"
#include "imdb/Table.h"

// The owning list of one table's row copies, with an iterator that yields the typed rows.
template <class Row>
class QTFTPDB_TYPED_LIST : public QTFTPDB_ROW_LIST {
 public:
  class iterator : public QTFTPDB_ROW_LIST_ITERATOR {
   public:
    iterator() = default;
    iterator(const QTFTPDB_ROW_LIST_ITERATOR& it)  // NOLINT: converts from the base iterator
        : QTFTPDB_ROW_LIST_ITERATOR(it) {}
    const Row& operator*() const { return static_cast<const Row&>(**itr); }
    const Row* operator->() const { return static_cast<const Row*>(*itr); }
  };

  using QTFTPDB_ROW_LIST::push_back;
  void push_back(const Row& row) { QTFTPDB_ROW_LIST::push_back(new Row(row)); }
  iterator begin() const { return iterator(QTFTPDB_ROW_LIST::begin()); }
  iterator end() const { return iterator(QTFTPDB_ROW_LIST::end()); }
};

// Row is the generated record, List its list, Key std::string (pkid) or int (enum), and
// Derived the generated table, which supplies insertIndexes, removeIndexes and clearIndexes.
template <class Row, class List, class Key, class Derived>
class QTFTPDB_TABLE_IMPL : public QTFTPDB_TABLE {
 public:
  static constexpr bool kTextKey = std::is_same_v<Key, std::string>;
  using RowHash = std::conditional_t<kTextKey, QTFTPDB_STR_2_ROW_HASH, QTFTPDB_INT_2_ROW_HASH>;
  using CbHash = std::conditional_t<kTextKey, QTFTPDB_STR_2_CB_HASH, QTFTPDB_INT_2_CB_HASH>;
  using FilterFunc = bool (*)(const Row& row, bool& quit, void* app_object);
  using MatchFunc = bool (*)(const Row& row, const Row& match_row, bool& quit, void* app_object);

  // The count starts at the table object's own size (the derived class is complete here).
  QTFTPDB_TABLE_IMPL() { mem_size_m = objectSize(); }
  ~QTFTPDB_TABLE_IMPL() override { deleteRows(); }

  // QTFTPDB_TABLE
  // The figures below are read under the lock too: copying the statistics' map, or reading the
  // counters, while another thread changes them is a data race (docs/design.md §7).
  size_t mem_size() const override {
    QTFTPDB_READ_LOCK lock;
    return mem_size_m;
  }
  int size() const override {
    QTFTPDB_READ_LOCK lock;
    return static_cast<int>(row_hash_m.size());
  }
  bool empty() const override { return size() == 0; }
  const char* name() const override { return Row::kTableName; }
  void clear() override {
    QTFTPDB_LOCK lock;
    static_cast<Derived*>(this)->clearIndexes();
    deleteRows();
    row_hash_m.clear();
    cb_hash_m.clear();
    stats_m.clear();
    ith_record_hash_m.clear();
    ith_record_free_key_list_m.clear();
    ++numbers_version_m;
    mem_size_m = objectSize();
    virtual_mem_size_m = 0;
  }
  // Exclusive: lookups count themselves under the shared side.
  void get_stats(QTFTPDB_STATS& stats) const override {
    QTFTPDB_LOCK lock;
    stats = stats_m;
  }
  QTFTPDB_STATS& get_stats() override { return stats_m; }
  bool to_xml_list(const QTFTPDB_ROW& match_row, QTFTPDB_STRING_LIST& xml_list,
                   QTFTPDB_XML_MATCH_FUNC match_func, void* app_object,
                   QTFTPDB_LIST_OP append) override;
  bool from_xml_list(QTFTPDB_STRING_LIST& xml_list, QTFTPDB_STRING_LIST& sql_cmd_list,
                     QTFTPDB_STRING_LIST& sql_cmd_type_list, void* callers_context,
                     bool update_db) override;
  bool process_cnf(QTFTPDB_XMLString& m_xml, void* callers_context) override;
  using QTFTPDB_TABLE::register_cb;
  bool register_cb(const Key& key, int action_mask, QTFTPDB_CB_FUNC cb_func, void* app_object) {
    QTFTPDB_LOCK lock;
    return cb_hash_m.register_cb(key, action_mask, cb_func, app_object);
  }

  bool insert(const Key& key, const Row& new_row, void* callers_context);
  // A batch of records, each keyed by its own key and taking its texts over instead of copying
  // them (the bulk load, whose batch records are refilled before they are read again), under
  // one hold of the exclusive lock: other threads see the whole batch or none of it.
  void insert_batch(std::span<Row> new_rows, void* callers_context);
  bool remove(const Key& key, void* callers_context);
  bool find(const Key& key);
  bool find(const Key& key, Row& row);
  bool find_ith_record(int ith, Row& ith_row);
  bool unregister_cb(const Key& key, QTFTPDB_CB_FUNC cb_func) {
    QTFTPDB_LOCK lock;
    return cb_hash_m.unregister_cb(key, cb_func);
  }
  bool build_custom_list(const Row& match_row, List& match_list, MatchFunc match_func,
                         void* app_object, QTFTPDB_LIST_OP append);
  bool get_default_pkid(std::string& pkid) const {
    QTFTPDB_READ_LOCK lock;
    if (default_pkid_m.empty()) {
      return false;
    }
    pkid = default_pkid_m;
    return true;
  }
  const typename RowHash::Map& handle() const { return row_hash_m.handle(); }
  size_t virtual_mem_size() const {
    QTFTPDB_READ_LOCK lock;
    return mem_size_m + virtual_mem_size_m;
  }
  template <class F1, class F2, class F3, class F4, class F5>
  bool build_test_record(Row& /*test_row*/, F1, F2, F3, F4, F5) {
    return true;
  }

  bool create_sql_insert(const Row& new_row, std::string& insert_stmt) const;
  bool create_sql_update(const Row& new_row, const Row& old_row, std::string& update_stmt) const;
  bool create_sql_delete(const Row& old_row, std::string& delete_stmt) const;

 protected:
  // Looks `key` up in `index` and appends copies of the rows under it that `cb_func` takes.
  template <class Index, class Value>
  bool build_list(const Index& index, const Value& key, List& list, FilterFunc cb_func,
                  void* app_object, QTFTPDB_LIST_OP append) const;

  // Used by the generated indexes.
  size_t mem_size_m = 0;
  std::string default_pkid_m;

 private:
  void deleteRows() {
    for (auto& [key, row] : row_hash_m.hash_m) {
      delete row;
    }
  }
  // Lookups run on the shared side, several at once: their counters are added to atomically.
  static void countFind(int& counter) {
    std::atomic_ref<int>(counter).fetch_add(1, std::memory_order_relaxed);
  }
  // Inserts or replaces the row under `key` (an empty text key is refused), with the exclusive
  // lock held by the caller.
  template <class NewRow>
  bool upsertLocked(const Key& key, NewRow&& new_row, void* callers_context);
  void numberRow(QTFTPDB_ROW* row);
  void releaseNumber(const QTFTPDB_ROW* row);
  void invokeCallbacks(const Key& key, const Row& old_row, const Row& new_row, int action,
                       void* callers_context) const;
  // The size a table counts for its own object: the figure its schema fixes (kObjectSize), or
  // else the object's real size.
  static constexpr size_t objectSize() {
    if constexpr (requires { Derived::kObjectSize; }) {
      return Derived::kObjectSize;
    } else {
      return sizeof(Derived);
    }
  }
  static const Key& allRowsKey() {
    if constexpr (kTextKey) {
      return QTFTPDB_STR_REGISTER_ALL_KEY;
    } else {
      return QTFTPDB_INT_REGISTER_ALL_KEY;
    }
  }

  RowHash row_hash_m;
  CbHash cb_hash_m;
  QTFTPDB_INT_2_ROW_HASH ith_record_hash_m;
  std::list<int> ith_record_free_key_list_m;
  // Where the last walk by position stood; valid while numbers_version_m is unchanged.
  uint64_t numbers_version_m = 0;
  uint64_t walk_numbers_version_m = ~uint64_t{0};
  int walk_position_m = 0;
  QTFTPDB_INT_2_ROW_HASH::Map::const_iterator walk_it_m;
  size_t virtual_mem_size_m = 0;
  QTFTPDB_STATS stats_m;
};

#include "imdb/TableImpl.inl"
