// Bodies of the table engine's templates; included by TableImpl.h only.
#pragma once

template <class Row, class List, class Key, class Derived>
void QTFTPDB_TABLE_IMPL<Row, List, Key, Derived>::numberRow(QTFTPDB_ROW* row) {
  int number = static_cast<int>(ith_record_hash_m.size()) + 1;
  if (!ith_record_free_key_list_m.empty()) {
    number = ith_record_free_key_list_m.front();
    ith_record_free_key_list_m.pop_front();
  }
  row->row_idx_m = number;
  ++numbers_version_m;
  QTFTPDB_ROW* previous = nullptr;
  ith_record_hash_m.insert(number, row, previous, mem_size_m);
}

template <class Row, class List, class Key, class Derived>
void QTFTPDB_TABLE_IMPL<Row, List, Key, Derived>::releaseNumber(const QTFTPDB_ROW* row) {
  QTFTPDB_ROW* removed = nullptr;
  ++numbers_version_m;
  if (ith_record_hash_m.remove(row->row_idx_m, removed, mem_size_m)) {
    ith_record_free_key_list_m.push_back(row->row_idx_m);
  }
}

template <class Row, class List, class Key, class Derived>
void QTFTPDB_TABLE_IMPL<Row, List, Key, Derived>::invokeCallbacks(const Key& key,
                                                                  const Row& old_row,
                                                                  const Row& new_row, int action,
                                                                  void* callers_context) const {
  if (cb_hash_m.empty()) {
    return;
  }
  bool found = false;
  const QTFTPDB_CB_HASH& all = cb_hash_m.find(allRowsKey(), found);
  CbHash::invoke(old_row, new_row, all, action, callers_context);
  const QTFTPDB_CB_HASH& own = cb_hash_m.find(key, found);
  CbHash::invoke(old_row, new_row, own, action, callers_context);
}

template <class Row, class List, class Key, class Derived>
bool QTFTPDB_TABLE_IMPL<Row, List, Key, Derived>::insert(const Key& key, const Row& new_row,
                                                         void* callers_context) {
  QTFTPDB_LOCK lock;
  return upsertLocked(key, new_row, callers_context);
}

template <class Row, class List, class Key, class Derived>
void QTFTPDB_TABLE_IMPL<Row, List, Key, Derived>::insert_batch(std::span<Row> new_rows,
                                                               void* callers_context) {
  QTFTPDB_LOCK lock;
  for (Row& new_row : new_rows) {
    const Key key = new_row.key();  // the record's own key goes with its texts
    upsertLocked(key, std::move(new_row), callers_context);
  }
}

template <class Row, class List, class Key, class Derived>
template <class NewRow>
bool QTFTPDB_TABLE_IMPL<Row, List, Key, Derived>::upsertLocked(const Key& key, NewRow&& new_row,
                                                               void* callers_context) {
  if constexpr (kTextKey) {
    if (key.empty()) {
      return false;
    }
  }
  // The row as it was, for the callbacks only: a table without any goes without the copy.
  std::optional<Row> old;
  int action = QTFTPDB_INSERT_ACTION;
  bool found = false;
  const auto slot = row_hash_m.slot(key, found);
  QTFTPDB_ROW* stored = nullptr;
  if (found) {
    stored = slot->second;
    ++stats_m.update_cnt_m;
    Row& row = static_cast<Row&>(*stored);
    if (row == new_row) {
      return true;
    }
    if (!cb_hash_m.empty()) {
      old.emplace(row);
    }
    mem_size_m -= row.mem_size();
    virtual_mem_size_m -= row.virtual_mem_size();
    row.column_sizes(stats_m, false);
    releaseNumber(stored);
    static_cast<Derived*>(this)->removeIndexes(row, stored);
    if (row.is_default_row()) {
      default_pkid_m.clear();
    }
    row = std::forward<NewRow>(new_row);  // in place: the indexes hold the row by its address
    action = QTFTPDB_UPDATE_ACTION;
  } else {
    ++stats_m.insert_cnt_m;
    auto copy = std::make_unique<Row>(std::forward<NewRow>(new_row));
    row_hash_m.insert_at(slot, key, copy.get(), mem_size_m);
    stored = copy.release();
  }
  const Row& row = static_cast<const Row&>(*stored);
  mem_size_m += row.mem_size();
  virtual_mem_size_m += row.virtual_mem_size();
  row.column_sizes(stats_m, true);
  numberRow(stored);
  static_cast<Derived*>(this)->insertIndexes(row, stored);
  if (row.is_default_row()) {
    default_pkid_m = row.default_row_key();
  }
  if (!cb_hash_m.empty()) {
    invokeCallbacks(key, old ? *old : Row(), row, action, callers_context);
  }
  return true;
}

template <class Row, class List, class Key, class Derived>
bool QTFTPDB_TABLE_IMPL<Row, List, Key, Derived>::remove(const Key& key, void* callers_context) {
  if constexpr (kTextKey) {
    if (key.empty()) {
      return false;
    }
  }
  QTFTPDB_LOCK lock;
  QTFTPDB_ROW* stored = nullptr;
  if (!row_hash_m.remove(key, stored, mem_size_m)) {
    return false;
  }
  std::unique_ptr<Row> row(static_cast<Row*>(stored));
  mem_size_m -= row->mem_size();
  virtual_mem_size_m -= row->virtual_mem_size();
  row->column_sizes(stats_m, false);
  releaseNumber(row.get());
  static_cast<Derived*>(this)->removeIndexes(*row, row.get());
  if (row->is_default_row()) {
    default_pkid_m.clear();
  }
  ++stats_m.remove_cnt_m;
  invokeCallbacks(key, *row, Row(), QTFTPDB_REMOVE_ACTION, callers_context);
  return true;
}

template <class Row, class List, class Key, class Derived>
bool QTFTPDB_TABLE_IMPL<Row, List, Key, Derived>::find(const Key& key) {
  if constexpr (kTextKey) {
    if (key.empty()) {
      return false;
    }
  }
  QTFTPDB_READ_LOCK lock;
  if (!row_hash_m.find(key)) {
    return false;
  }
  countFind(stats_m.find_exist_cnt_m);
  return true;
}

template <class Row, class List, class Key, class Derived>
bool QTFTPDB_TABLE_IMPL<Row, List, Key, Derived>::find(const Key& key, Row& row) {
  if constexpr (kTextKey) {
    if (key.empty()) {
      return false;
    }
  }
  QTFTPDB_READ_LOCK lock;
  QTFTPDB_ROW* stored = nullptr;
  if (!row_hash_m.find(key, stored)) {
    return false;
  }
  row = static_cast<const Row&>(*stored);
  countFind(stats_m.find_copy_cnt_m);
  return true;
}

// Callers walk i = 1..size(). While no number is free, position and row number coincide; once
// a row was removed and its number not yet reused, the i-th row by number is taken instead, so
// such a walk still visits every row once.
template <class Row, class List, class Key, class Derived>
bool QTFTPDB_TABLE_IMPL<Row, List, Key, Derived>::find_ith_record(int ith, Row& ith_row) {
  // Exclusive although it only reads rows: it moves the remembered walk position.
  QTFTPDB_LOCK lock;
  const auto& numbers = ith_record_hash_m.handle();
  if (ith < 1 || static_cast<size_t>(ith) > numbers.size()) {
    return false;
  }
  if (ith_record_free_key_list_m.empty()) {
    ith_row = static_cast<const Row&>(*numbers.at(ith));
    return true;
  }
  // Walks ask for 1, 2, 3...: go on from the last position while the numbers are unchanged,
  // so that a whole walk costs one pass rather than one pass per row.
  if (walk_numbers_version_m != numbers_version_m || ith < walk_position_m) {
    walk_position_m = 1;
    walk_it_m = numbers.begin();
    walk_numbers_version_m = numbers_version_m;
  }
  std::advance(walk_it_m, ith - walk_position_m);
  walk_position_m = ith;
  ith_row = static_cast<const Row&>(*walk_it_m->second);
  return true;
}

template <class Row, class List, class Key, class Derived>
template <class Index, class Value>
bool QTFTPDB_TABLE_IMPL<Row, List, Key, Derived>::build_list(const Index& index, const Value& key,
                                                             List& list, FilterFunc cb_func,
                                                             void* app_object,
                                                             QTFTPDB_LIST_OP append) const {
  if (append == QTFTPDB_CLEAR) {
    list.clear();
  }
  QTFTPDB_READ_LOCK lock;
  bool found = false;
  const QTFTPDB_PKID_PTR_HASH& rows = index.find(key, found);
  bool added = false;
  bool quit = false;
  for (const QTFTPDB_ROW* row : rows) {
    const Row& typed = static_cast<const Row&>(*row);
    if (cb_func == nullptr || cb_func(typed, quit, app_object)) {
      list.push_back(typed);
      added = true;
    }
    if (quit) {
      break;
    }
  }
  return added;
}

template <class Row, class List, class Key, class Derived>
bool QTFTPDB_TABLE_IMPL<Row, List, Key, Derived>::build_custom_list(const Row& match_row,
                                                                    List& match_list,
                                                                    MatchFunc match_func,
                                                                    void* app_object,
                                                                    QTFTPDB_LIST_OP append) {
  if (match_func == nullptr) {
    return false;
  }
  if (append == QTFTPDB_CLEAR) {
    match_list.clear();
  }
  QTFTPDB_READ_LOCK lock;
  bool added = false;
  bool quit = false;
  for (const auto& [key, row] : row_hash_m.handle()) {
    const Row& typed = static_cast<const Row&>(*row);
    if (match_func(typed, match_row, quit, app_object)) {
      match_list.push_back(typed);
      added = true;
    }
    if (quit) {
      break;
    }
  }
  return added;
}

template <class Row, class List, class Key, class Derived>
bool QTFTPDB_TABLE_IMPL<Row, List, Key, Derived>::to_xml_list(const QTFTPDB_ROW& match_row,
                                                              QTFTPDB_STRING_LIST& xml_list,
                                                              QTFTPDB_XML_MATCH_FUNC match_func,
                                                              void* app_object,
                                                              QTFTPDB_LIST_OP append) {
  constexpr int kRowsPerPause = 0x100000;
  constexpr unsigned kPauseNanoseconds = 1000;
  if (match_func == nullptr) {
    return false;
  }
  if (append == QTFTPDB_CLEAR) {
    xml_list.clear();
  }
  QTFTPDB_READ_LOCK lock;
  const auto& rows = row_hash_m.handle();
  bool added = false;
  bool quit = false;
  int walked = 0;
  for (auto it = rows.begin(); it != rows.end() && !quit;) {
    const Row& row = static_cast<const Row&>(*it->second);
    std::string xml;
    if (match_func(row, match_row, quit, app_object) && row.to_xml(xml) == 0) {
      xml_list.push_back(xml);
      added = true;
    }
    if (++walked == kRowsPerPause) {
      // Give other threads a turn; resume after the remembered key if it is still there.
      const Key last = it->first;
      QTFTPDB_LOCK::releaseShared();
      QTFTPDB_LOCK::nanosleep(kPauseNanoseconds);
      QTFTPDB_LOCK::acquireShared();
      it = rows.find(last);
      if (it == rows.end()) {
        break;
      }
      walked = 0;
    }
    ++it;
  }
  return added;
}

template <class Row, class List, class Key, class Derived>
bool QTFTPDB_TABLE_IMPL<Row, List, Key, Derived>::from_xml_list(
    QTFTPDB_STRING_LIST& xml_list, QTFTPDB_STRING_LIST& sql_cmd_list,
    QTFTPDB_STRING_LIST& sql_cmd_type_list, void* callers_context, bool update_db) {
  sql_cmd_list.clear();
  sql_cmd_type_list.clear();
  bool any = false;
  for (const std::string& text : xml_list) {
    Row row;
    if (row.from_xml(text) != 0) {
      continue;
    }
    any = true;
    if (!update_db) {
      insert(row.key(), row, callers_context);
      continue;
    }
    std::string statement;
    Row stored;
    if (find(row.key(), stored)) {
      if (!create_sql_update(row, stored, statement)) {
        statement.clear();
      }
      sql_cmd_type_list.push_back("update");
    } else {
      if (!create_sql_insert(row, statement)) {
        statement.clear();
      }
      sql_cmd_type_list.push_back("insert");
    }
    sql_cmd_list.push_back(statement);
  }
  return any;
}

template <class Row, class List, class Key, class Derived>
bool QTFTPDB_TABLE_IMPL<Row, List, Key, Derived>::process_cnf(QTFTPDB_XMLString& m_xml,
                                                              void* callers_context) {
  const std::string action = m_xml.getAction();
  if (action.empty()) {
    return false;
  }
  if (action[0] == 'D') {
    Key key{};
    // A delete whose record names no key removes nothing and reports that nothing was applied:
    // an int-keyed table would otherwise take its row 0 for the missing key.
    if (!Row::read_cnf_delete_key(m_xml, key)) {
      return false;
    }
    remove(key, callers_context);
    return true;
  }
  if (action[0] == 'I' || action[0] == 'U') {
    Row row;
    row.read_cnf(m_xml);
    insert(row.key(), row, callers_context);
    return true;
  }
  return false;
}

template <class Row, class List, class Key, class Derived>
bool QTFTPDB_TABLE_IMPL<Row, List, Key, Derived>::create_sql_insert(
    const Row& new_row, std::string& insert_stmt) const {
  std::string columns;
  std::string values;
  if (new_row.sql_insert_columns(columns, values) != 0) {
    return false;
  }
  return QTFTPDB_SQLString::createInsert(insert_stmt, columns, values, Row::kTableName) == 0;
}

template <class Row, class List, class Key, class Derived>
bool QTFTPDB_TABLE_IMPL<Row, List, Key, Derived>::create_sql_update(
    const Row& new_row, const Row& old_row, std::string& update_stmt) const {
  std::string set;
  if (new_row.sql_update_columns(old_row, set) != 0) {
    return false;
  }
  return QTFTPDB_SQLString::createUpdate(update_stmt, set, Row::kTableName, Row::kKeyColumn,
                                         new_row.key()) == 0;
}

template <class Row, class List, class Key, class Derived>
bool QTFTPDB_TABLE_IMPL<Row, List, Key, Derived>::create_sql_delete(
    const Row& old_row, std::string& delete_stmt) const {
  return QTFTPDB_SQLString::createDelete(delete_stmt, Row::kTableName, Row::kKeyColumn,
                                         old_row.key()) == 0;
}
