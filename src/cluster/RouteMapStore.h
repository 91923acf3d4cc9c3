// The route-map store (CRMDB): one in-memory table, "clusterroutemap", of route records keyed by
// file name. It is a store of its own, apart from the service's main in-memory database: its
// own lock hooks (installed by the route map), its own callbacks, its own file. Every table
// operation takes the lock hooks itself; the hooks must provide one recursive lock because the
// named dump holds it across a listing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "imdb/XMLString.h"

// The record text form is the service's change-record codec.
using CRMDB_XMLString = QTFTPDB_XMLString;

enum CRMDB_ACTION { CRMDB_INSERT_ACTION = 1, CRMDB_REMOVE_ACTION = 2, CRMDB_UPDATE_ACTION = 4 };
enum CRMDB_LIST_OP { CRMDB_CLEAR = 0, CRMDB_APPEND = 1 };

inline const std::string CRMDB_STR_REGISTER_ALL_KEY;  // every row of the table

class CRMDB_ROW {
 public:
  CRMDB_ROW() = default;
  CRMDB_ROW(const CRMDB_ROW&) = default;
  CRMDB_ROW& operator=(const CRMDB_ROW&) = default;
  virtual ~CRMDB_ROW() {
    row_idx_m = -1;
    table_idx_m = -1;
  }
  std::int32_t row_idx_m = 0;
  std::int32_t table_idx_m = 1;
};

// One route record (the service's interface record CRMDB_CLUSTERROUTEMAP is its plain copy).
class CRMDB_CLUSTERROUTEMAP_ROW : public CRMDB_ROW {
 public:
  std::string pkid_m;
  std::string clusterid_m;
  std::int32_t count_m = 0;
  std::int32_t filetype_m = 0;
  std::int32_t lastaccesstime_m = 0;
  std::int32_t lastsearchtime_m = 0;
  std::string requeststate_m;
  std::int32_t searchtime_m = 0;

  bool operator==(const CRMDB_CLUSTERROUTEMAP_ROW& o) const;
  bool operator!=(const CRMDB_CLUSTERROUTEMAP_ROW& o) const { return !(*this == o); }
  size_t mem_size() const {
    return 92 + pkid_m.size() + clusterid_m.size() + requeststate_m.size();
  }
  // The record line; 0, or the number of columns that could not be written (xml then empty).
  int to_xml(std::string& xml) const;
  // 0 when xml is a complete record line (action "Q", all eight columns), else non-zero; the
  // columns found are stored either way.
  int from_xml(const std::string& xml);
};

struct CRMDB_COLUMN_STATS {
  std::int32_t min_size = 0;
  std::int32_t max_size = 0;
  std::int32_t total_size = 0;
};

struct CRMDB_STATS {
  std::int32_t find_exist_cnt_m = 0;
  std::int32_t find_copy_cnt_m = 0;
  std::int32_t remove_cnt_m = 0;
  std::int32_t update_cnt_m = 0;
  std::int32_t insert_cnt_m = 0;
  std::map<std::string, CRMDB_COLUMN_STATS> column_sizes_m;
};

using CRMDB_CB_FUNC = void (*)(CRMDB_ACTION action, const CRMDB_ROW& old_row,
                               const CRMDB_ROW& new_row, void* app_object, void* callers_context);

struct CRMDB_CB {
  CRMDB_CB_FUNC func = nullptr;
  bool insert = false;
  bool remove = false;
  bool update = false;
  void* app_object = nullptr;
};

// The lock hooks; all null until the route map installs them.
struct CRMDB_LOCK {
  static inline void (*crmdb_lock_acquire)() = nullptr;
  static inline void (*crmdb_lock_release)() = nullptr;
  static inline void (*crmdb_nanosleep)(unsigned) = nullptr;
  static inline void* crmdb_parsejson = nullptr;

  CRMDB_LOCK() {
    if (crmdb_lock_acquire != nullptr) crmdb_lock_acquire();
  }
  ~CRMDB_LOCK() {
    if (crmdb_lock_release != nullptr) crmdb_lock_release();
  }
  CRMDB_LOCK(const CRMDB_LOCK&) = delete;
  CRMDB_LOCK& operator=(const CRMDB_LOCK&) = delete;
};

using CRMDB_CLUSTERROUTEMAP_LIST = std::list<std::unique_ptr<CRMDB_CLUSTERROUTEMAP_ROW>>;
using CRMDB_STRING_LIST = std::list<std::string>;

class CRMDB_CLUSTERROUTEMAP_TABLE {
 public:
  using MatchFunc = bool (*)(const CRMDB_CLUSTERROUTEMAP_ROW& row,
                             const CRMDB_CLUSTERROUTEMAP_ROW& match_row, bool& quit,
                             void* app_object);
  using FilterFunc = bool (*)(const CRMDB_CLUSTERROUTEMAP_ROW& row, bool& quit, void* app_object);

  CRMDB_CLUSTERROUTEMAP_TABLE() = default;
  CRMDB_CLUSTERROUTEMAP_TABLE(const CRMDB_CLUSTERROUTEMAP_TABLE&) = delete;
  CRMDB_CLUSTERROUTEMAP_TABLE& operator=(const CRMDB_CLUSTERROUTEMAP_TABLE&) = delete;

  bool insert(const std::string& key, const CRMDB_CLUSTERROUTEMAP_ROW& row, void* callers_context);
  bool remove(const std::string& key, void* callers_context);
  bool find(const std::string& key, CRMDB_CLUSTERROUTEMAP_ROW& row);
  bool find(const std::string& key);
  bool find_ith_record(int i, CRMDB_CLUSTERROUTEMAP_ROW& row);
  bool build_custom_list(const CRMDB_CLUSTERROUTEMAP_ROW& match_row,
                         CRMDB_CLUSTERROUTEMAP_LIST& list, MatchFunc match_func, void* app_object,
                         CRMDB_LIST_OP op);
  bool build_list_given_clusterid(const std::string& clusterid, CRMDB_CLUSTERROUTEMAP_LIST& list,
                                  FilterFunc filter, void* app_object, CRMDB_LIST_OP op);
  bool to_xml_list(const CRMDB_CLUSTERROUTEMAP_ROW& match_row, CRMDB_STRING_LIST& xml_list,
                   MatchFunc match_func, void* app_object, CRMDB_LIST_OP op);
  // Applies record lines (only without update_db: this store has no database behind it).
  bool from_xml_list(const CRMDB_STRING_LIST& xml_list, void* callers_context);
  bool process_cnf(CRMDB_XMLString& m_xml, void* callers_context);
  bool register_cb(const std::string& key, int action_mask, CRMDB_CB_FUNC func, void* app_object);
  bool unregister_cb(const std::string& key, CRMDB_CB_FUNC func);
  void clear();
  int size() const;
  bool empty() const { return size() == 0; }
  static const char* name() { return "clusterroutemap"; }
  size_t mem_size() const;
  void get_stats(CRMDB_STATS& stats) const;

 private:
  void addIndexes(CRMDB_CLUSTERROUTEMAP_ROW& row);
  void removeIndexes(CRMDB_CLUSTERROUTEMAP_ROW& row);
  void columnSizes(const CRMDB_CLUSTERROUTEMAP_ROW& row, bool insert);
  void runCallbacks(const std::string& key, CRMDB_ACTION action, const CRMDB_ROW& old_row,
                    const CRMDB_ROW& new_row, void* callers_context);

  std::map<std::string, std::unique_ptr<CRMDB_CLUSTERROUTEMAP_ROW>> clusterroutemap_hash_m;
  std::map<std::string, std::map<CRMDB_CB_FUNC, CRMDB_CB>> clusterroutemap_cb_hash_m;
  std::map<int, CRMDB_CLUSTERROUTEMAP_ROW*> ith_record_hash_m;
  std::list<std::int32_t> ith_record_free_key_list_m;
  size_t mem_size_m = 256;
  std::map<std::string, std::set<CRMDB_CLUSTERROUTEMAP_ROW*>> clusterid_pkid_hash_m;
  CRMDB_STATS stats_m;
};

// The one route-map table, created on first use.
CRMDB_CLUSTERROUTEMAP_TABLE& crmdb_get_clusterroutemap_table();
