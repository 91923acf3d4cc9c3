// The service's load of the in-memory tables: the one recursive read-write lock behind the
// tables' lock hooks, the start-up load of every table through the bulk loader with a trace line
// per table and the whole load's seconds, and the two progress callbacks that time it. Run by the
// configuration thread; the timing record is that thread's alone.
#pragma once

#include <cstdint>
#include <string>

#include "service/ServiceHooks.h"

// Sets the tables' lock hooks (both sides) to the service's lock unless hooks are already set.
void installIMDBLockHooks();

// What the two callbacks add up for the table being read.
struct DbLoadTiming {
  int32_t resultSetMsecs = 0;  // fetching rows
  int32_t inMemoryMsecs = 0;   // inserting them
  int32_t insertedRows = 0;
  int32_t markSeconds = 0;  // time of day of the last callback
  int32_t markMicroseconds = 0;
};

// Reading callback: time since the last mark goes to the in-memory time; at the end of a table
// the table's trace line; 0 rows starts a new table.
void db_interval_start_timer(const char* table, void* app_object, int totalRows, bool done);
// Processing callback: time since the last mark goes to the result-set time.
void db_interval_stop_timer(const char* table, void* app_object, int rows);

// Re-reads the rows of the UC service XML table (registry index 104) that `whereClause` selects;
// any other table is only traced. Called by the change notification.
void RefreshIMDB(int tableid, const std::string& whereClause);

// Loads every table at start-up. A table that cannot be read is the cursor's
// odbc::SQLException, passed on for the caller to report and stop on.
class IMDBLoader : public TableLoader {
 public:
  // TableLoader
  void loadAll() override;
};
