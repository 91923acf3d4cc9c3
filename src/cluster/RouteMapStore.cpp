// The route-map store's record and table.
#include "cluster/RouteMapStore.h"

#include <algorithm>
#include <utility>

namespace {

constexpr size_t kKeyCost = 28;
constexpr size_t kRowIndexCost = 8;
constexpr size_t kClusterIndexCost = 32;
constexpr int kStatsOverhead = 24;
// to_xml_list gives the lock back this often so that a long listing does not stall the users.
constexpr unsigned kPauseEvery = 0x100000;

}  // namespace

bool CRMDB_CLUSTERROUTEMAP_ROW::operator==(const CRMDB_CLUSTERROUTEMAP_ROW& o) const {
  return pkid_m == o.pkid_m && clusterid_m == o.clusterid_m && count_m == o.count_m &&
         filetype_m == o.filetype_m && lastaccesstime_m == o.lastaccesstime_m &&
         lastsearchtime_m == o.lastsearchtime_m && requeststate_m == o.requeststate_m &&
         searchtime_m == o.searchtime_m;
}

int CRMDB_CLUSTERROUTEMAP_ROW::to_xml(std::string& xml) const {
  int error = 0;
  CRMDB_XMLString msg("clusterroutemap", "Q", "0", "CRMDB", error);
  int failed = msg.putQueryGuid("pkid", pkid_m);
  failed += msg.putQueryGuid("clusterid", clusterid_m);
  failed += msg.putQueryInt("count", count_m);
  failed += msg.putQueryInt("filetype", filetype_m);
  failed += msg.putQueryInt("lastaccesstime", lastaccesstime_m);
  failed += msg.putQueryInt("lastsearchtime", lastsearchtime_m);
  failed += msg.putQueryGuid("requeststate", requeststate_m);
  failed += msg.putQueryInt("searchtime", searchtime_m);
  xml = failed == 0 ? msg.str() : std::string();
  return failed;
}

int CRMDB_CLUSTERROUTEMAP_ROW::from_xml(const std::string& xml) {
  CRMDB_XMLString msg;
  if (msg.setString(xml) != CRMDB_XMLString::XMLString_Success) {
    return 1;  // no table, or an action other than Q, I, U, D ("<msgs>" lines end here)
  }
  int missing = msg.getQueryGuid("pkid", pkid_m);
  missing += msg.getQueryGuid("clusterid", clusterid_m);
  missing += msg.getQueryInt("count", count_m);
  missing += msg.getQueryInt("filetype", filetype_m);
  missing += msg.getQueryInt("lastaccesstime", lastaccesstime_m);
  missing += msg.getQueryInt("lastsearchtime", lastsearchtime_m);
  missing += msg.getQueryGuid("requeststate", requeststate_m);
  missing += msg.getQueryInt("searchtime", searchtime_m);
  return missing;
}

void CRMDB_CLUSTERROUTEMAP_TABLE::columnSizes(const CRMDB_CLUSTERROUTEMAP_ROW& row, bool insert) {
  const int size = static_cast<int>(row.requeststate_m.size()) + kStatsOverhead;
  auto& sizes = stats_m.column_sizes_m;
  auto it = sizes.find("requeststate");
  if (insert) {
    if (it == sizes.end()) {
      sizes["requeststate"] = CRMDB_COLUMN_STATS{size, size, size};
    } else {
      it->second.max_size = std::max(it->second.max_size, size);
      it->second.min_size = std::min(it->second.min_size, size);
      it->second.total_size += size;
    }
  } else if (it != sizes.end()) {
    it->second.total_size -= size;
  }
}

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
  if (!row.clusterid_m.empty() && clusterid_pkid_hash_m[row.clusterid_m].insert(&row).second) {
    mem_size_m += kClusterIndexCost;
  }
}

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
                                               void* callers_context) {
  if (clusterroutemap_cb_hash_m.empty()) {
    return;
  }
  auto call = [&](const std::string& cbKey) {
    auto it = clusterroutemap_cb_hash_m.find(cbKey);
    if (it == clusterroutemap_cb_hash_m.end()) {
      return;
    }
    // A copy: a callback may register or unregister.
    const auto registrations = it->second;
    for (const auto& [func, cb] : registrations) {
      const bool wanted = (action == CRMDB_INSERT_ACTION && cb.insert) ||
                          (action == CRMDB_UPDATE_ACTION && cb.update) ||
                          (action == CRMDB_REMOVE_ACTION && cb.remove);
      if (wanted) {
        func(action, old_row, new_row, cb.app_object, callers_context);
      }
    }
  };
  call(CRMDB_STR_REGISTER_ALL_KEY);
  if (key != CRMDB_STR_REGISTER_ALL_KEY) {
    call(key);
  }
}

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
    ++stats_m.update_cnt_m;
    stored = it->second.get();
    if (*stored == row) {
      return true;
    }
    old_row = *stored;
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

bool CRMDB_CLUSTERROUTEMAP_TABLE::find_ith_record(int i, CRMDB_CLUSTERROUTEMAP_ROW& row) {
  CRMDB_LOCK lock;
  auto it = ith_record_hash_m.find(i);
  if (it == ith_record_hash_m.end()) {
    return false;
  }
  row = *it->second;
  return true;
}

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

bool CRMDB_CLUSTERROUTEMAP_TABLE::to_xml_list(const CRMDB_CLUSTERROUTEMAP_ROW& match_row,
                                              CRMDB_STRING_LIST& xml_list, MatchFunc match_func,
                                              void* app_object, CRMDB_LIST_OP op) {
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
  for (auto it = clusterroutemap_hash_m.begin(); it != clusterroutemap_hash_m.end() && !quit;) {
    if (match_func(*it->second, match_row, quit, app_object)) {
      std::string line;
      if (it->second->to_xml(line) == 0) {
        xml_list.push_back(std::move(line));
        appended = true;
      }
    }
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

bool CRMDB_CLUSTERROUTEMAP_TABLE::from_xml_list(const CRMDB_STRING_LIST& xml_list,
                                                void* callers_context) {
  bool parsed = false;
  CRMDB_CLUSTERROUTEMAP_ROW record;  // reused from line to line
  for (const std::string& line : xml_list) {
    if (record.from_xml(line) != 0) {
      continue;
    }
    parsed = true;
    insert(record.pkid_m, record, callers_context);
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
  m_xml.getNewGuid("pkid", record.pkid_m);
  m_xml.getNewGuid("clusterid", record.clusterid_m);
  m_xml.getNewInt("count", record.count_m);
  m_xml.getNewInt("filetype", record.filetype_m);
  m_xml.getNewInt("lastaccesstime", record.lastaccesstime_m);
  m_xml.getNewInt("lastsearchtime", record.lastsearchtime_m);
  m_xml.getNewGuid("requeststate", record.requeststate_m);
  m_xml.getNewInt("searchtime", record.searchtime_m);
  insert(record.pkid_m, record, callers_context);
  return true;
}

bool CRMDB_CLUSTERROUTEMAP_TABLE::register_cb(const std::string& key, int action_mask,
                                              CRMDB_CB_FUNC func, void* app_object) {
  if (func == nullptr) {
    return false;
  }
  CRMDB_LOCK lock;
  CRMDB_CB cb;
  cb.func = func;
  cb.insert = (action_mask & CRMDB_INSERT_ACTION) != 0;
  cb.remove = (action_mask & CRMDB_REMOVE_ACTION) != 0;
  cb.update = (action_mask & CRMDB_UPDATE_ACTION) != 0;
  cb.app_object = app_object;
  clusterroutemap_cb_hash_m[key][func] = cb;
  return true;
}

bool CRMDB_CLUSTERROUTEMAP_TABLE::unregister_cb(const std::string& key, CRMDB_CB_FUNC func) {
  CRMDB_LOCK lock;
  auto it = clusterroutemap_cb_hash_m.find(key);
  if (it == clusterroutemap_cb_hash_m.end() || it->second.erase(func) == 0) {
    return false;
  }
  if (it->second.empty()) {
    clusterroutemap_cb_hash_m.erase(it);
  }
  return true;
}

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

CRMDB_CLUSTERROUTEMAP_TABLE& crmdb_get_clusterroutemap_table() {
  static CRMDB_CLUSTERROUTEMAP_TABLE table;
  return table;
}
