// The in-memory database's entry for change records: knows the 117 change-notified tables,
// applies one record to its table (completing the large column of the 14 tables that carry it
// as "changed" from the database), then calls the service callback registered for the table.
// Also the two table-statistics reports. One instance for the process. Records are applied by
// one thread at a time (the configuration thread at start-up, then the monitor); registration
// happens before the monitor applies anything; the counters are atomics.
#pragma once

#include <array>
#include <atomic>
#include <list>
#include <string>

#include "generated/imdb/CNFTableIndex.h"
#include "imdb/XMLString.h"
#include "notify/ChangeRecordCheck.h"

class QTFTPDB_FastAccessFactory;

enum CNFUpdateAction {
  CNF_ADD_ENTRY = 0,
  CNF_REMOVE_ENTRY = 1,
  CNF_UPDATE_ENTRY = 2,
  CNF_ENABLE_ENTRY = 3,
  CNF_DISABLE_ENTRY = 4,
  CNF_INVALID_ENTRY = 9999,
};

// A service callback: the applied record (large column completed) and the caller's context.
using QTFTPDB_CNF_CB_FUNC = void (*)(QTFTPDB_XMLString& record, void* context);

class QTFTPDB_CNFEntry {
 public:
  // What became of the records handed to changeNotificationHandler since start.
  struct Counts {
    long applied = 0;
    long ignored = 0;       // empty, without table or valid action, "Q", unchanged updates
    long unknownTable = 0;  // a table that is not change-notified
    long refused = 0;       // broken XML, a key that is no plain identifier, or a record its
                            // table refused
  };

  static QTFTPDB_CNFEntry& instance();
  virtual ~QTFTPDB_CNFEntry() = default;
  QTFTPDB_CNFEntry(const QTFTPDB_CNFEntry&) = delete;
  QTFTPDB_CNFEntry& operator=(const QTFTPDB_CNFEntry&) = delete;

  // Letter case ignored; false (index untouched) for a table that is not change-notified.
  static bool FindTableName2TableIndex(const char* name, QTFTPDB_CNFTableIndex& index);
  // Empties the list, appends the 117 names in index order and returns 117.
  static int getListOfTableNameInLowerCase(std::list<std::string>& tbList);
  // false for an index outside 0..116; a null callback empties the slot.
  bool registerCnfCbFunc(QTFTPDB_CNFTableIndex index, QTFTPDB_CNF_CB_FUNC cb);
  // "I", "D", "U" in any case: 0, 1, 2; anything else 9999.
  static long getDbAction(const char* action);

  // Applies one record. True only when the table applied it (then the callback ran). A record
  // that fails checkChangeRecord is refused (counted and traced) before anything else, a
  // lower-case action included. `error` is set for an empty record and an unknown table. A
  // database error of a re-read passes as odbc::SQLException, the record then not applied.
  bool changeNotificationHandler(QTFTPDB_XMLString& m_xml, void* context,
                                 QTFTPDB_FastAccessFactory* factory, std::string& error);

  // The table-size report (the buffer emptied first) and the column-size report (appended).
  static void dumpTableInfo(std::string& buffer);
  static void dumpTableColumnInfo(std::string& buffer);

  Counts counts() const;
  // The report of refused records, which the server shares.
  ChangeRecordRefusals& refusals() { return m_refusals; }

 private:
  QTFTPDB_CNFEntry() = default;
  // Completes the large column of an insert or update into m_xml.
  void completeLargeColumn(int index, QTFTPDB_XMLString& m_xml, bool insert,
                           QTFTPDB_FastAccessFactory* factory);
  // Reports a record that failed its check and counts it by kind.
  void refuse(ChangeRecordFault fault, std::string& error);

  std::array<std::atomic<QTFTPDB_CNF_CB_FUNC>, QTFTPDB_LASTCNFTableIndex> m_callbacks{};
  std::atomic<long> m_applied{0};
  std::atomic<long> m_ignored{0};
  std::atomic<long> m_unknownTable{0};
  std::atomic<long> m_refused{0};
  ChangeRecordRefusals m_refusals;
};

// The entry's free functions, as the change-notification server calls them.
int qtftpdb_cnfentry_get_tablename_list(std::list<std::string>& tbList);
bool qtftpdb_cnfentry_register_cnf_cbfunc(QTFTPDB_CNFTableIndex index, QTFTPDB_CNF_CB_FUNC cb);
bool qtftpdb_cnfentry_notify_dbchangenotify(QTFTPDB_XMLString& m_xml, void* context,
                                            QTFTPDB_FastAccessFactory* factory, std::string& error);
void qtftpdb_cnfentry_dump_tableinfo(std::string& buffer);
void qtftpdb_cnfentry_dump_tablecolumninfo(std::string& buffer);
