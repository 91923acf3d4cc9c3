#include "service/IMDBLoad.h"

#include <sys/time.h>

#include "generated/loader/TableReaders.h"
#include "imdb/Row.h"
#include "platform/dbl/Connector.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/CFastAccessFactory.h"
#include "servicecore/PerfMonCache.h"
#include "servicecore/SharedRecursiveLock.h"

namespace {

// Every in-memory table shares it; recursive because an insert interns its strings under it.
// Lookups take its shared side, so request-time builds on many threads read the tables at once.
SharedRecursiveLock qtftpdb_mutex;

void qtftpdb_lock_acquire() { qtftpdb_mutex.lock(); }
void qtftpdb_lock_release() { qtftpdb_mutex.unlock(); }
void qtftpdb_lock_acquire_shared() { qtftpdb_mutex.lock_shared(); }
void qtftpdb_lock_release_shared() { qtftpdb_mutex.unlock_shared(); }

// Milliseconds from the mark to now, rounded to the nearest; moves the mark to now.
long sinceMark(DbLoadTiming& timing) {
  timeval now{};
  gettimeofday(&now, nullptr);
  long seconds = now.tv_sec - timing.markSeconds;
  long micros = now.tv_usec - timing.markMicroseconds;
  if (micros < 0) {
    micros += 1000000;
    --seconds;
  }
  timing.markSeconds = static_cast<int32_t>(now.tv_sec);
  timing.markMicroseconds = static_cast<int32_t>(now.tv_usec);
  return seconds * 1000 + (micros + 500) / 1000;
}

}  // namespace

void installIMDBLockHooks() {
  QTFTPDB_LOCK::qtftpdb_lock_register(&qtftpdb_lock_acquire, &qtftpdb_lock_release, nullptr,
                                      nullptr, &qtftpdb_lock_acquire_shared,
                                      &qtftpdb_lock_release_shared);
}

void db_interval_start_timer(const char* table, void* app_object, int totalRows, bool done) {
  auto& timing = *static_cast<DbLoadTiming*>(app_object);
  const long elapsed = sinceMark(timing);
  timing.inMemoryMsecs += static_cast<int32_t>(elapsed);
  if (done) {
    tracef(SDI_TFTP_SYSTEM | SDI_LEVEL_DETAILED,
           "main -- Table:name=%s:total-rows=%d:inserted-rows=%d:result-set-msecs=%ld:"
           "in-memory-msecs=%ld: done",
           table, totalRows, timing.insertedRows, static_cast<long>(timing.resultSetMsecs),
           static_cast<long>(timing.inMemoryMsecs));
  }
  if (totalRows == 0) {
    timing.resultSetMsecs = 0;
    timing.inMemoryMsecs = 0;
    timing.insertedRows = 0;
  }
}

void db_interval_stop_timer(const char*, void* app_object, int rows) {
  auto& timing = *static_cast<DbLoadTiming*>(app_object);
  timing.resultSetMsecs += static_cast<int32_t>(sinceMark(timing));
  timing.insertedRows += rows;
}

void RefreshIMDB(int tableid, const std::string& whereClause) {
  installIMDBLockHooks();
  constexpr int kUcServiceXml = 104;
  const QTFTPDB_LoadStep* reader =
      tableid == kUcServiceXml ? QTFTPDB_dBLoad::find("ucservicexml") : nullptr;
  if (reader == nullptr) {
    tracef(SDI_TFTP_ALL | SDI_LEVEL_ERROR, "Refresh IMDB not implemented for tableid[%d]", tableid);
    return;
  }
  CFastAccessFactory factory;
  reader->read(factory, whereClause, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void IMDBLoader::loadAll() {
  SDIScope scope("CServiceModule::loadIMDB()", SDI_TFTP_SYSTEM);
  installIMDBLockHooks();
  tracef(SDI_TFTP_SYSTEM | SDI_LEVEL_SIGNIFICANT, "-- Read QTFTPDB Tables BEGIN.");
  timeval begin{};
  gettimeofday(&begin, nullptr);
  DbLoadTiming timing;
  timing.markSeconds = static_cast<int32_t>(begin.tv_sec);
  timing.markMicroseconds = static_cast<int32_t>(begin.tv_usec);
  // The tables are read one after another on this thread, each through a cursor of its own:
  // one connection serves them all instead of one connect per table.
  const dbl::ConnectionReuse oneConnection;
  CFastAccessFactory factory;
  QTFTPDB_dBLoad::QTFTPDB_Read_ALL_TABLES(factory, nullptr, &db_interval_start_timer,
                                          &db_interval_stop_timer, &timing);
  timeval end{};
  gettimeofday(&end, nullptr);
  dbLoadupTime = end.tv_sec - begin.tv_sec;
  tracef(SDI_LEVEL_ALL, "-- Read QTFTPDB Tables END [%ld seconds].", dbLoadupTime.load());
}
