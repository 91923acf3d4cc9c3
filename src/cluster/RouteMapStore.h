// The route-map store (CRMDB): one in-memory table, "clusterroutemap", of route records keyed by
// file name. It is a store of its own beside the service's main in-memory database, with its own
// lock hooks (installed by the route map), registry, table and file; its rows, statistics,
// callbacks, abstract and empty tables, change-record codec and dictionary logic are the core's
// (src/imdb), under the store's names. Every table operation takes the lock hooks itself; the
// hooks must provide one recursive lock because the named dump holds it across a listing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>

#include "imdb/DummyTable.h"
#include "imdb/StrDict.h"
#include "imdb/Table.h"
#include "imdb/XMLString.h"

using CRMDB_XMLString = QTFTPDB_XMLString;
using CRMDB_ACTION = QTFTPDB_ACTION;
inline constexpr CRMDB_ACTION CRMDB_INSERT_ACTION = QTFTPDB_INSERT_ACTION;
inline constexpr CRMDB_ACTION CRMDB_REMOVE_ACTION = QTFTPDB_REMOVE_ACTION;
inline constexpr CRMDB_ACTION CRMDB_UPDATE_ACTION = QTFTPDB_UPDATE_ACTION;
using CRMDB_LIST_OP = QTFTPDB_LIST_OP;
inline constexpr CRMDB_LIST_OP CRMDB_CLEAR = QTFTPDB_CLEAR;
inline constexpr CRMDB_LIST_OP CRMDB_APPEND = QTFTPDB_APPEND;
using CRMDB_ROW = QTFTPDB_ROW;
using CRMDB_COLUMN_STATS = QTFTPDB_COLUMN_STATS;
using CRMDB_STATS = QTFTPDB_STATS;
using CRMDB_CB_FUNC = QTFTPDB_CB_FUNC;
using CRMDB_CB = QTFTPDB_CB;
using CRMDB_STRING_LIST = QTFTPDB_STRING_LIST;
using CRMDB_XML_MATCH_FUNC = QTFTPDB_XML_MATCH_FUNC;
// The abstract table through which the registry and the file procedures reach any table.
using CRMDB_TABLE = QTFTPDB_TABLE;
// What the registry hands out for an index it does not know ("dummy_empty"): holds nothing,
// changes nothing. One object serves both stores.
using CRMDB_DUMMY_EMPTY_TABLE = QTFTPDB_DUMMY_EMPTY_TABLE;

inline const std::string CRMDB_STR_REGISTER_ALL_KEY;  // every row of the table

// One route record (the service's interface record CRMDB_CLUSTERROUTEMAP is its plain copy).
class CRMDB_CLUSTERROUTEMAP_ROW : public CRMDB_ROW {
 public:
  static constexpr const char* kTableName = "clusterroutemap";
  // One column: a text column names its member in `text`, an integer column in `number`;
  // `guid` marks the identifier columns, which a database cursor reads as identifiers.
  struct Column {
    const char* name;
    std::string CRMDB_CLUSTERROUTEMAP_ROW::*text;
    std::int32_t CRMDB_CLUSTERROUTEMAP_ROW::*number;
    bool guid;
  };
  // The eight columns in record order, the key first.
  static const std::array<Column, 8> kColumns;

  // Row number 0, table number 1.
  CRMDB_CLUSTERROUTEMAP_ROW() : CRMDB_ROW(1) {}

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
  const std::string& key() const { return pkid_m; }
  size_t mem_size() const {
    return 92 + pkid_m.size() + clusterid_m.size() + requeststate_m.size();
  }
  // The record line; 0, or the number of columns that could not be written (xml then empty).
  int to_xml(std::string& xml) const;
  // 0 when xml is a complete record line (action "Q", all eight columns), else non-zero; the
  // columns found are stored either way.
  int from_xml(const std::string& xml);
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

// The store's string dictionary. The route record interns no column, so it stays empty; it
// locks through the store's own hooks.
class CRMDB_STR_DICT2 : public QTFTPDB_STR_DICT2_BASE<CRMDB_LOCK> {};
CRMDB_STR_DICT2& crmdb_getStrDict2();
const CRMDB_STR_DICT2& crmdb_getStrDict2_const();

using CRMDB_CLUSTERROUTEMAP_LIST = std::list<std::unique_ptr<CRMDB_CLUSTERROUTEMAP_ROW>>;

class CRMDB_CLUSTERROUTEMAP_TABLE : public CRMDB_TABLE {
 public:
  using MatchFunc = bool (*)(const CRMDB_CLUSTERROUTEMAP_ROW& row,
                             const CRMDB_CLUSTERROUTEMAP_ROW& match_row, bool& quit,
                             void* app_object);
  using FilterFunc = bool (*)(const CRMDB_CLUSTERROUTEMAP_ROW& row, bool& quit, void* app_object);

  // CRMDB_TABLE
  size_t mem_size() const override;
  int size() const override;
  bool empty() const override { return size() == 0; }
  const char* name() const override { return CRMDB_CLUSTERROUTEMAP_ROW::kTableName; }
  void clear() override;
  void get_stats(CRMDB_STATS& stats) const override;
  CRMDB_STATS& get_stats() override { return stats_m; }
  bool to_xml_list(const CRMDB_ROW& match_row, CRMDB_STRING_LIST& xml_list,
                   CRMDB_XML_MATCH_FUNC match_func, void* app_object, CRMDB_LIST_OP op) override;
  bool from_xml_list(CRMDB_STRING_LIST& xml_list, CRMDB_STRING_LIST& sql_cmd_list,
                     CRMDB_STRING_LIST& sql_cmd_type_list, void* callers_context,
                     bool update_db) override;
  bool process_cnf(CRMDB_XMLString& m_xml, void* callers_context) override;
  bool register_cb(const std::string& key, int action_mask, CRMDB_CB_FUNC func,
                   void* app_object) override;

  bool insert(const std::string& key, const CRMDB_CLUSTERROUTEMAP_ROW& row, void* callers_context);
  // The batch reader's form: each record keyed by its own key. The map is small, so each
  // record takes the lock on its own.
  void insert_batch(std::span<CRMDB_CLUSTERROUTEMAP_ROW> rows, void* callers_context) {
    for (const CRMDB_CLUSTERROUTEMAP_ROW& row : rows) {
      insert(row.key(), row, callers_context);
    }
  }
  bool remove(const std::string& key, void* callers_context);
  bool find(const std::string& key, CRMDB_CLUSTERROUTEMAP_ROW& row);
  bool find(const std::string& key);
  bool find_ith_record(int i, CRMDB_CLUSTERROUTEMAP_ROW& row);
  bool build_custom_list(const CRMDB_CLUSTERROUTEMAP_ROW& match_row,
                         CRMDB_CLUSTERROUTEMAP_LIST& list, MatchFunc match_func, void* app_object,
                         CRMDB_LIST_OP op);
  bool build_list_given_clusterid(const std::string& clusterid, CRMDB_CLUSTERROUTEMAP_LIST& list,
                                  FilterFunc filter, void* app_object, CRMDB_LIST_OP op);
  bool unregister_cb(const std::string& key, CRMDB_CB_FUNC func);

  // Statement texts for a database behind the store, values quoted with their apostrophes
  // doubled; each appends to the statement and is true when it was appended and every column
  // was accepted.
  bool create_sql_insert(const CRMDB_CLUSTERROUTEMAP_ROW& row, std::string& insert_stmt) const;
  bool create_sql_update(const CRMDB_CLUSTERROUTEMAP_ROW& new_row,
                         const CRMDB_CLUSTERROUTEMAP_ROW& old_row, std::string& update_stmt) const;
  bool create_sql_delete(const CRMDB_CLUSTERROUTEMAP_ROW& old_row, std::string& delete_stmt) const;

 private:
  void addIndexes(CRMDB_CLUSTERROUTEMAP_ROW& row);
  void removeIndexes(CRMDB_CLUSTERROUTEMAP_ROW& row);
  void columnSizes(const CRMDB_CLUSTERROUTEMAP_ROW& row, bool insert);
  void runCallbacks(const std::string& key, CRMDB_ACTION action, const CRMDB_ROW& old_row,
                    const CRMDB_ROW& new_row, void* callers_context) const;

  std::map<std::string, std::unique_ptr<CRMDB_CLUSTERROUTEMAP_ROW>> clusterroutemap_hash_m;
  QTFTPDB_STR_2_CB_HASH clusterroutemap_cb_hash_m;
  std::map<int, CRMDB_CLUSTERROUTEMAP_ROW*> ith_record_hash_m;
  std::list<std::int32_t> ith_record_free_key_list_m;
  size_t mem_size_m = 256;
  std::map<std::string, std::set<CRMDB_CLUSTERROUTEMAP_ROW*>> clusterid_pkid_hash_m;
  CRMDB_STATS stats_m;
};
