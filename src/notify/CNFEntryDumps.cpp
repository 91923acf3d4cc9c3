// The two table-statistics reports of the entry: rows and memory of every table, and the sizes
// of every table's string columns. Diagnostic; each table's statistics are read as a copy taken
// under the database lock, so a change applied meanwhile cannot tear a line.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "generated/imdb/Registry.h"
#include "notify/QTFTPDB_CNFEntry.h"

namespace {

constexpr int kLastNotifiedBeforeTypes = 93;  // quillonsubscribedservice
constexpr int kFirstAfterTypes = 100;         // ucservice

// Every table once: the notified ones up to 93, then every "type" table by name (the notified
// ones 94 to 99 among the others), then the notified ones from 100.
std::vector<QTFTPDB_TABLE*> reportOrder() {
  std::vector<QTFTPDB_TABLE*> order;
  for (int i = 0; i <= kLastNotifiedBeforeTypes; ++i) {
    order.push_back(&qtftpdb_get_table(static_cast<QTFTPDB_AllTableIndex>(i)));
  }
  std::vector<QTFTPDB_TABLE*> types;
  for (int i = kLastNotifiedBeforeTypes + 1; i < kFirstAfterTypes; ++i) {
    types.push_back(&qtftpdb_get_table(static_cast<QTFTPDB_AllTableIndex>(i)));
  }
  for (int i = qtftpdb_FIRST_TYPE_table_e; i < QTFTPDB_LAST_TABLE_e; ++i) {
    types.push_back(&qtftpdb_get_table(static_cast<QTFTPDB_AllTableIndex>(i)));
  }
  std::stable_sort(types.begin(), types.end(), [](QTFTPDB_TABLE* a, QTFTPDB_TABLE* b) {
    return std::string_view(a->name()) < std::string_view(b->name());
  });
  order.insert(order.end(), types.begin(), types.end());
  for (int i = kFirstAfterTypes; i < QTFTPDB_LASTCNFTableIndex; ++i) {
    order.push_back(&qtftpdb_get_table(static_cast<QTFTPDB_AllTableIndex>(i)));
  }
  return order;
}

}  // namespace

void QTFTPDB_CNFEntry::dumpTableInfo(std::string& buffer) {
  buffer = "name, number of rows, memory size\n";
  for (QTFTPDB_TABLE* table : reportOrder()) {
    char line[256];
    std::snprintf(line, sizeof line, "%s, %d, %d\n", table->name(), table->size(),
                  static_cast<int>(table->mem_size()));
    buffer += line;
  }
}

void QTFTPDB_CNFEntry::dumpTableColumnInfo(std::string& buffer) {
  for (QTFTPDB_TABLE* table : reportOrder()) {
    QTFTPDB_STATS stats;
    table->get_stats(stats);
    std::string report;
    QTFTPDB_UTIL::column_size_info(stats, report);
    // Appended whole: a table with many string columns has a longer report than any fixed
    // line buffer.
    buffer += table->name();
    buffer += '\n';
    buffer += report;
    buffer += '\n';
  }
}
