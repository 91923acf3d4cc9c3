// Writes one table to a change-record file ("<base>/qtftpdb_<table>_table.xml") and reads such
// a file back into the table or into SQL statements. Used by the generated QTFTPDB_dBProcs;
// runs on the calling thread, locking through the table's own operations.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "imdb/Table.h"

class QTFTPDB_TableDump {
 public:
  // Receives each statement of a restore into the database: kind "insert" or "update".
  using StatementSink = std::function<void(const std::string& kind, const std::string& sql)>;

  // The folder the service dumps into: "/tmp" under the platform root.
  static std::string defaultFolder();
  static std::string dumpPath(const char* base_path, const char* table_name);
  // The file is made anew, 0600, never through a symbolic link: the rows may hold secrets
  // and the folder may be world-writable (docs/design.md §7). False when it cannot be made.
  static bool dump(QTFTPDB_TABLE& table, const char* base_path);
  // update_db false: upserts every row of the file. true: leaves memory alone and hands each
  // row's INSERT or UPDATE to `sink`. False when the file cannot be opened.
  static bool restore(QTFTPDB_TABLE& table, const char* base_path, void* callers_context,
                      bool update_db = false, const StatementSink& sink = {});

  // The two halves for a store whose files are named and made its own way: writes "<msgs>",
  // the line of every row in key order (256 rows at a time) and "</msgs>" to an open file; and
  // restores from the file at `path` (false when it cannot be opened).
  static void write(QTFTPDB_TABLE& table, FILE* file);
  static bool restoreFrom(QTFTPDB_TABLE& table, const std::string& path, void* callers_context,
                          bool update_db = false, const StatementSink& sink = {});
};
