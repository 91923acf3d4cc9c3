// The route-map store's record, its table and its dictionary.
#include "cluster/RouteMapStore.h"

#include <utility>

#include "cluster/RouteMapSQLString.h"

namespace {

// Fixed byte costs added to mem_size_m besides each row's own mem_size(): one per stored key, one
// per row-number entry and one per row in a cluster's set. The index helpers, insert and remove
// add and subtract them in pairs.
constexpr size_t kKeyCost = 28;
constexpr size_t kRowIndexCost = 8;
constexpr size_t kClusterIndexCost = 32;
// The column statistics are keyed by the address of this one text.
constexpr const char* kRequestState = "requeststate";
// to_xml_list gives the lock back this often so that a long listing does not stall the users.
constexpr unsigned kPauseEvery = 0x100000;

using Row = CRMDB_CLUSTERROUTEMAP_ROW;

}  // namespace

// Compares the eight column values only. row_idx_m is left out, so insert can recognise an
// unchanged row by value even though the stored copy carries its own row number.
bool CRMDB_CLUSTERROUTEMAP_ROW::operator==(const CRMDB_CLUSTERROUTEMAP_ROW& o) const {
  return pkid_m == o.pkid_m && clusterid_m == o.clusterid_m && count_m == o.count_m &&
         filetype_m == o.filetype_m && lastaccesstime_m == o.lastaccesstime_m &&
         lastsearchtime_m == o.lastsearchtime_m && requeststate_m == o.requeststate_m &&
         searchtime_m == o.searchtime_m;
}

// Each column has either a text or a number member pointer, never both. pkid must stay first
// because create_sql_update skips index 0 as the key. This order is also the order of to_xml,
// from_xml and the SQL column lists.
const std::array<Row::Column, 8> Row::kColumns{{
    {"pkid", &Row::pkid_m, nullptr, true},
    {"clusterid", &Row::clusterid_m, nullptr, true},
    {"count", nullptr, &Row::count_m, false},
    {"filetype", nullptr, &Row::filetype_m, false},
    {"lastaccesstime", nullptr, &Row::lastaccesstime_m, false},
    {"lastsearchtime", nullptr, &Row::lastsearchtime_m, false},
    {"requeststate", &Row::requeststate_m, nullptr, false},
    {"searchtime", nullptr, &Row::searchtime_m, false},
}};

// Writes every text column, requeststate included, as an identifier and every number as an
// integer. On any refused put the output is emptied and the count of refusals returned, so 0 means
// xml holds a full record.
int CRMDB_CLUSTERROUTEMAP_ROW::to_xml(std::string& xml) const {
  int error = 0;
  CRMDB_XMLString msg(kTableName, "Q", "0", "CRMDB", error);
  int failed = 0;
  for (const Column& c : kColumns) {
    failed += c.text != nullptr ? msg.putQueryGuid(c.name, this->*c.text)
                                : msg.putQueryInt(c.name, this->*c.number);
  }
  xml = failed == 0 ? msg.str() : std::string();
  return failed;
}

// Returns 1 for a text the parser does not accept, else how many columns the getters reported
// missing. This method clears no column before reading.
int CRMDB_CLUSTERROUTEMAP_ROW::from_xml(const std::string& xml) {
  CRMDB_XMLString msg;
  if (msg.setString(xml) != CRMDB_XMLString::XMLString_Success) {
    return 1;  // no table, or an action other than Q, I, U, D ("<msgs>" lines end here)
  }
  int missing = 0;
  for (const Column& c : kColumns) {
    missing += c.text != nullptr ? msg.getQueryGuid(c.name, this->*c.text)
                                 : msg.getQueryInt(c.name, this->*c.number);
  }
  return missing;
}

CRMDB_STR_DICT2& crmdb_getStrDict2() {
  static CRMDB_STR_DICT2 dictionary;
  return dictionary;
}

const CRMDB_STR_DICT2& crmdb_getStrDict2_const() { return crmdb_getStrDict2(); }

// Only the request state keeps size statistics: the identifier and integer columns have none.
void CRMDB_CLUSTERROUTEMAP_TABLE::columnSizes(const CRMDB_CLUSTERROUTEMAP_ROW& row, bool insert) {
  QTFTPDB_UTIL::column_size_update(stats_m, kRequestState, row.requeststate_m, insert);
}

// Row numbers are reused: with rows 1, 2, 3 and row 2 removed, the free list holds 2 and the next
// row gets 2. When the free list is empty the numbers in use are exactly 1..n, so the next row
// gets n + 1.
void CRMDB_CLUSTERROUTEMAP_TABLE::addIndexes(CRMDB_CLUSTERROUTEMAP_ROW& row) {
  mem_size_m += row.mem_size();
  columnSizes(row, true);
  if (ith_record_free_key_list_m.empty()) {
    row.row_idx_m = static_cast<std::int32_t>(ith_record_hash_m.size()) + 1;
  } else {
    row.row_idx_m = ith_record_free_key_list_m.front();
    ith_record_free_key_list_m.pop_front();
  }
  ith_record_hash_m[row.row_idx_m] = &row;
  mem_size_m += kRowIndexCost;
  // Rows with an empty clusterid are kept out of the cluster index, and the cost is counted only
  // when the pointer was not already in the set.
  if (!row.clusterid_m.empty() && clusterid_pkid_hash_m[row.clusterid_m].insert(&row).second) {
    mem_size_m += kClusterIndexCost;
  }
}

// Subtracts each cost only for an entry it actually erased, and drops a cluster's set once it is
// empty. The freed row number goes to the back of the free list.
void CRMDB_CLUSTERROUTEMAP_TABLE::removeIndexes(CRMDB_CLUSTERROUTEMAP_ROW& row) {
  mem_size_m -= row.mem_size();
  columnSizes(row, false);
  if (ith_record_hash_m.erase(row.row_idx_m) != 0) {
    mem_size_m -= kRowIndexCost;
    ith_record_free_key_list_m.push_back(row.row_idx_m);
  }
  auto it = clusterid_pkid_hash_m.find(row.clusterid_m);
  if (it != clusterid_pkid_hash_m.end() && it->second.erase(&row) != 0) {
    mem_size_m -= kClusterIndexCost;
    if (it->second.empty()) {
      clusterid_pkid_hash_m.erase(it);
    }
  }
}

void CRMDB_CLUSTERROUTEMAP_TABLE::runCallbacks(const std::string& key, CRMDB_ACTION action,
                                               const CRMDB_ROW& old_row, const CRMDB_ROW& new_row,
                                               void* callers_context) const {
  if (clusterroutemap_cb_hash_m.empty()) {
    return;
  }
  // Registrations for every key run first, then those for this row's key; both run while the
  // caller still holds the store's lock.
  for (const std::string* cbKey : {&CRMDB_STR_REGISTER_ALL_KEY, &key}) {
    bool found = false;
    // A copy: a callback may register or unregister.
    const QTFTPDB_CB_HASH registrations = clusterroutemap_cb_hash_m.find(*cbKey, found);
    QTFTPDB_STR_2_CB_HASH::invoke(old_row, new_row, registrations, action, callers_context);
  }
}

// Inserts or replaces the row under key, which is used as given and not checked against pkid_m.
// The table owns a heap copy, so the raw pointers in the row-number and cluster indexes stay valid
// however the key map changes.
bool CRMDB_CLUSTERROUTEMAP_TABLE::insert(const std::string& key,
                                         const CRMDB_CLUSTERROUTEMAP_ROW& row,
                                         void* callers_context) {
  if (key.empty()) {
    return false;
  }
  CRMDB_LOCK lock;
  CRMDB_CLUSTERROUTEMAP_ROW old_row;
  CRMDB_ACTION action = CRMDB_INSERT_ACTION;
  CRMDB_CLUSTERROUTEMAP_ROW* stored = nullptr;
  auto it = clusterroutemap_hash_m.find(key);
  if (it != clusterroutemap_hash_m.end()) {
    // An existing key counts as an update even when nothing changed; an equal row returns true
    // with no callbacks.
    ++stats_m.update_cnt_m;
    stored = it->second.get();
    if (*stored == row) {
      return true;
    }
    old_row = *stored;
    // The indexes are removed before the assignment because removeIndexes finds the cluster set by
    // the old clusterid. The row number freed here is taken back by addIndexes, so with an empty
    // free list the row keeps its number.
    removeIndexes(*stored);
    *stored = row;
    action = CRMDB_UPDATE_ACTION;
  } else {
    ++stats_m.insert_cnt_m;
    auto copy = std::make_unique<CRMDB_CLUSTERROUTEMAP_ROW>(row);
    stored = copy.get();
    clusterroutemap_hash_m.emplace(key, std::move(copy));
    mem_size_m += kKeyCost;
  }
  addIndexes(*stored);
  // Callbacks see a default row as the old row on insert, and the caller's row as the new one.
  runCallbacks(key, action, old_row, row, callers_context);
  return true;
}

bool CRMDB_CLUSTERROUTEMAP_TABLE::remove(const std::string& key, void* callers_context) {
  if (key.empty()) {
    return false;
  }
  CRMDB_LOCK lock;
  auto it = clusterroutemap_hash_m.find(key);
  if (it == clusterroutemap_hash_m.end()) {
    return false;
  }
  // The row is moved out before the erase so that it lives through removeIndexes and the
  // callbacks, and is freed when this method returns.
  std::unique_ptr<CRMDB_CLUSTERROUTEMAP_ROW> row = std::move(it->second);
  clusterroutemap_hash_m.erase(it);
  mem_size_m -= kKeyCost;
  removeIndexes(*row);
  ++stats_m.remove_cnt_m;
  runCallbacks(key, CRMDB_REMOVE_ACTION, *row, CRMDB_CLUSTERROUTEMAP_ROW(), callers_context);
  return true;
}

bool CRMDB_CLUSTERROUTEMAP_TABLE::find(const std::string& key, CRMDB_CLUSTERROUTEMAP_ROW& row) {
  if (key.empty()) {
    return false;
  }
  CRMDB_LOCK lock;
  ++stats_m.find_copy_cnt_m;
  auto it = clusterroutemap_hash_m.find(key);
  if (it == clusterroutemap_hash_m.end()) {
    return false;
  }
  row = *it->second;
  return true;
}

bool CRMDB_CLUSTERROUTEMAP_TABLE::find(const std::string& key) {
  if (key.empty()) {
    return false;
  }
  CRMDB_LOCK lock;
  ++stats_m.find_exist_cnt_m;
  return clusterroutemap_hash_m.count(key) != 0;
}

// i is the 1-based row number given by addIndexes, not a position: after removals the numbers have
// gaps until they are reused.
bool CRMDB_CLUSTERROUTEMAP_TABLE::find_ith_record(int i, CRMDB_CLUSTERROUTEMAP_ROW& row) {
  CRMDB_LOCK lock;
  auto it = ith_record_hash_m.find(i);
  if (it == ith_record_hash_m.end()) {
    return false;
  }
  row = *it->second;
  return true;
}

// A null matcher returns false before the list is touched. The matcher may set quit to stop after
// the current row, which is still copied if it matched. The result is true only when this call
// appended a row.
bool CRMDB_CLUSTERROUTEMAP_TABLE::build_custom_list(const CRMDB_CLUSTERROUTEMAP_ROW& match_row,
                                                    CRMDB_CLUSTERROUTEMAP_LIST& list,
                                                    MatchFunc match_func, void* app_object,
                                                    CRMDB_LIST_OP op) {
  if (match_func == nullptr) {
    return false;
  }
  if (op == CRMDB_CLEAR) {
    list.clear();
  }
  bool appended = false;
  CRMDB_LOCK lock;
  bool quit = false;
  for (const auto& [key, row] : clusterroutemap_hash_m) {
    if (match_func(*row, match_row, quit, app_object)) {
      list.push_back(std::make_unique<CRMDB_CLUSTERROUTEMAP_ROW>(*row));
      appended = true;
    }
    if (quit) {
      break;
    }
  }
  return appended;
}

bool CRMDB_CLUSTERROUTEMAP_TABLE::build_list_given_clusterid(const std::string& clusterid,
                                                             CRMDB_CLUSTERROUTEMAP_LIST& list,
                                                             FilterFunc filter, void* app_object,
                                                             CRMDB_LIST_OP op) {
  // The list is cleared before the lookup, so with CRMDB_CLEAR an unknown or empty clusterid
  // leaves it empty.
  if (op == CRMDB_CLEAR) {
    list.clear();
  }
  CRMDB_LOCK lock;
  auto it = clusterid.empty() ? clusterid_pkid_hash_m.end() : clusterid_pkid_hash_m.find(clusterid);
  if (it == clusterid_pkid_hash_m.end()) {
    return false;
  }
  bool appended = false;
  bool quit = false;
  for (CRMDB_CLUSTERROUTEMAP_ROW* row : it->second) {
    if (filter == nullptr || filter(*row, quit, app_object)) {
      list.push_back(std::make_unique<CRMDB_CLUSTERROUTEMAP_ROW>(*row));
      appended = true;
    }
    if (quit) {
      break;
    }
  }
  return appended;
}

bool CRMDB_CLUSTERROUTEMAP_TABLE::to_xml_list(const CRMDB_ROW& match_row,
                                              CRMDB_STRING_LIST& xml_list,
                                              CRMDB_XML_MATCH_FUNC match_func, void* app_object,
                                              CRMDB_LIST_OP op) {
  if (match_func == nullptr) {
    return false;
  }
  if (op == CRMDB_CLEAR) {
    xml_list.clear();
  }
  bool appended = false;
  bool quit = false;
  unsigned visited = 0;
  CRMDB_LOCK lock;
  // Rows whose to_xml fails are skipped, and quit ends the walk after the current row.
  for (auto it = clusterroutemap_hash_m.begin(); it != clusterroutemap_hash_m.end() && !quit;) {
    if (match_func(*it->second, match_row, quit, app_object)) {
      std::string line;
      if (it->second->to_xml(line) == 0) {
        xml_list.push_back(std::move(line));
        appended = true;
      }
    }
    // Every 0x100000 rows visited, the lock is given back and taken again through the store's
    // hooks, and any hook not installed is skipped. The walk then resumes from the remembered key.
    if (++visited % kPauseEvery == 0) {
      const std::string current = it->first;
      if (CRMDB_LOCK::crmdb_lock_release != nullptr) CRMDB_LOCK::crmdb_lock_release();
      if (CRMDB_LOCK::crmdb_nanosleep != nullptr) CRMDB_LOCK::crmdb_nanosleep(1000);
      if (CRMDB_LOCK::crmdb_lock_acquire != nullptr) CRMDB_LOCK::crmdb_lock_acquire();
      it = clusterroutemap_hash_m.find(current);
      if (it == clusterroutemap_hash_m.end()) {
        break;  // the remembered row went meanwhile: the listing ends there
      }
    }
    ++it;
  }
  return appended;
}

bool CRMDB_CLUSTERROUTEMAP_TABLE::from_xml_list(CRMDB_STRING_LIST& xml_list,
                                                CRMDB_STRING_LIST& sql_cmd_list,
                                                CRMDB_STRING_LIST& sql_cmd_type_list,
                                                void* callers_context, bool update_db) {
  // Both output lists are emptied first, even when update_db is false and nothing is added to
  // them.
  sql_cmd_list.clear();
  sql_cmd_type_list.clear();
  bool parsed = false;
  CRMDB_CLUSTERROUTEMAP_ROW record;  // reused from line to line
  for (const std::string& line : xml_list) {
    // A line that is no complete record, such as "<msgs>" or "</msgs>", is skipped.
    if (record.from_xml(line) != 0) {
      continue;
    }
    parsed = true;
    if (!update_db) {
      insert(record.pkid_m, record, callers_context);
      continue;
    }
    std::string statement;
    CRMDB_CLUSTERROUTEMAP_ROW stored;
    // An update when the table already holds a row with this pkid, else an insert; the table
    // itself is not changed on this path.
    const bool update = find(record.pkid_m, stored);
    const bool built = update ? create_sql_update(record, stored, statement)
                              : create_sql_insert(record, statement);
    // A statement that could not be built still takes its place as an empty text, so the two lists
    // stay the same length and line up entry for entry.
    if (!built) {
      statement.clear();
    }
    sql_cmd_list.push_back(std::move(statement));
    sql_cmd_type_list.push_back(update ? "update" : "insert");
  }
  return parsed;
}

bool CRMDB_CLUSTERROUTEMAP_TABLE::process_cnf(CRMDB_XMLString& m_xml, void* callers_context) {
  const std::string action = m_xml.getAction();
  if (action.empty()) {
    return false;
  }
  if (action[0] == 'D') {
    std::string pkid;
    m_xml.getOldGuid("pkid", pkid);
    remove(pkid, callers_context);
    return true;
  }
  if (action[0] != 'I' && action[0] != 'U') {
    return false;
  }
  CRMDB_CLUSTERROUTEMAP_ROW record;
  for (const auto& c : CRMDB_CLUSTERROUTEMAP_ROW::kColumns) {
    if (c.text != nullptr) {
      m_xml.getNewGuid(c.name, record.*c.text);
    } else {
      m_xml.getNewInt(c.name, record.*c.number);
    }
  }
  insert(record.pkid_m, record, callers_context);
  return true;
}

// No default values are passed, so every column is considered. The result is false when
// createInsert fails or any column was refused, as for a mandatory marker.
bool CRMDB_CLUSTERROUTEMAP_TABLE::create_sql_insert(const CRMDB_CLUSTERROUTEMAP_ROW& row,
                                                    std::string& insert_stmt) const {
  std::string columns;
  std::string values;
  int refused = 0;
  for (const auto& c : CRMDB_CLUSTERROUTEMAP_ROW::kColumns) {
    refused += c.text != nullptr
                   ? CRMDB_SQLString::insertStr(columns, values, c.name, row.*c.text, nullptr)
                   : CRMDB_SQLString::insertInt(columns, values, c.name, row.*c.number, nullptr);
  }
  const bool appended = QTFTPDB_SQLString::createInsert(insert_stmt, columns, values, name()) == 0;
  return appended && refused == 0;
}

bool CRMDB_CLUSTERROUTEMAP_TABLE::create_sql_update(const CRMDB_CLUSTERROUTEMAP_ROW& new_row,
                                                    const CRMDB_CLUSTERROUTEMAP_ROW& old_row,
                                                    std::string& update_stmt) const {
  std::string set;
  int refused = 0;
  // The key is what the statement selects by, never what it sets.
  for (size_t i = 1; i < CRMDB_CLUSTERROUTEMAP_ROW::kColumns.size(); ++i) {
    const auto& c = CRMDB_CLUSTERROUTEMAP_ROW::kColumns[i];
    refused +=
        c.text != nullptr
            ? CRMDB_SQLString::updateStr(set, c.name, new_row.*c.text, old_row.*c.text)
            : CRMDB_SQLString::updateInt(set, c.name, new_row.*c.number, old_row.*c.number, false);
  }
  // Only changed columns reach the set list, and the statement selects the row by new_row's pkid.
  const bool appended =
      QTFTPDB_SQLString::createUpdate(update_stmt, set, name(), "pkid", new_row.pkid_m) == 0;
  return appended && refused == 0;
}

bool CRMDB_CLUSTERROUTEMAP_TABLE::create_sql_delete(const CRMDB_CLUSTERROUTEMAP_ROW& old_row,
                                                    std::string& delete_stmt) const {
  return QTFTPDB_SQLString::createDelete(delete_stmt, name(), "pkid", old_row.pkid_m) == 0;
}

bool CRMDB_CLUSTERROUTEMAP_TABLE::register_cb(const std::string& key, int action_mask,
                                              CRMDB_CB_FUNC func, void* app_object) {
  CRMDB_LOCK lock;
  return clusterroutemap_cb_hash_m.register_cb(key, action_mask, func, app_object);
}

bool CRMDB_CLUSTERROUTEMAP_TABLE::unregister_cb(const std::string& key, CRMDB_CB_FUNC func) {
  CRMDB_LOCK lock;
  return clusterroutemap_cb_hash_m.unregister_cb(key, func);
}

// Drops every row, index and registered callback, and restarts the statistics and row numbers, so
// the next insert gets row number 1. The memory estimate restarts at 256, not 0.
void CRMDB_CLUSTERROUTEMAP_TABLE::clear() {
  CRMDB_LOCK lock;
  clusterid_pkid_hash_m.clear();
  clusterroutemap_hash_m.clear();
  clusterroutemap_cb_hash_m.clear();
  stats_m = CRMDB_STATS();
  ith_record_hash_m.clear();
  ith_record_free_key_list_m.clear();
  mem_size_m = 256;
}

// The figures are read under the lock: reading them while another thread changes them would be
// a data race.
int CRMDB_CLUSTERROUTEMAP_TABLE::size() const {
  CRMDB_LOCK lock;
  return static_cast<int>(clusterroutemap_hash_m.size());
}

size_t CRMDB_CLUSTERROUTEMAP_TABLE::mem_size() const {
  CRMDB_LOCK lock;
  return mem_size_m;
}

void CRMDB_CLUSTERROUTEMAP_TABLE::get_stats(CRMDB_STATS& stats) const {
  CRMDB_LOCK lock;
  stats = stats_m;
}
