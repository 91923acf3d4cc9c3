// The route-map store's file procedures and database reader. The file is "<msgs>", one record
// line per row in key order, "</msgs>", every line ending with a line feed: written by the route
// map's persistence, read back at start-up straight into the table (or, with update_db, turned
// into statements on a database cursor). The line writer, the batch reader, the cursor and its
// factory are the core's (src/imdb); the route map hands in the do-nothing base factory. Runs on
// the caller's thread, locking through the table's own operations.
#pragma once

#include <cstdio>
#include <list>
#include <string>

#include "cluster/RouteMapStore.h"
#include "imdb/QTFTPDB_FastAccess.h"
#include "imdb/QTFTPDB_FastAccessFactory.h"
#include "loader/LoadTypes.h"

using CRMDB_FastAccess = QTFTPDB_FastAccess;
using CRMDB_FastAccessFactory = QTFTPDB_FastAccessFactory;
// Row filter of the reader: true keeps the row; the record is valid only during the call.
using CRMDB_InsertCb = QTFTPDB_InsertCb;
using CRMDB_ReadingCb = QTFTPDB_ReadingCb;
using CRMDB_ProcessingCb = QTFTPDB_ProcessingCb;

class CRMDB_UTIL {
 public:
  // Appends up to record_cnt lines of fd to fileList (each keeps its line feed; a line longer
  // than 131071 bytes arrives in pieces); returns how many it read.
  static int readFile(FILE* fd, std::list<std::string>& fileList, int record_cnt);
};

class CRMDB_dBProcs {
 public:
  // base_path + "/" + table_name + "_table.xml".
  static std::string tableFile(const std::string& base_path,
                               const char* table_name = CRMDB_CLUSTERROUTEMAP_ROW::kTableName);

  // Writes the table file of `table`; false when it cannot be made.
  bool CRMDB_ToXml_Any_TABLE(CRMDB_TABLE& table, const std::string& base_path);
  bool CRMDB_ToXml_CLUSTERROUTEMAP_TABLE(const std::string& base_path);
  bool CRMDB_ToXml_ALL_TABLES(const std::string& base_path);
  // Dump by name (any letter case), holding the store's lock for the whole write so that the
  // file shows one state of the table; false for a name that is no table of the store.
  bool CRMDB_ToXml_Any_TABLE(const std::string& tablename, const std::string& base_path);

  // Reads the table file in batches of 256 lines: into the table, or with update_db into
  // INSERT ("insert", run with execute) and UPDATE statements (executeUpdate) on one cursor of
  // `factory`, made at the first statement, the table left alone. False when the file cannot
  // be opened.
  bool CRMDB_FromXml_Any_TABLE(CRMDB_TABLE& table, CRMDB_FastAccessFactory& factory,
                               const std::string& base_path, void* callers_context, bool update_db);
  bool CRMDB_FromXml_CLUSTERROUTEMAP_TABLE(CRMDB_FastAccessFactory& factory,
                                           const std::string& base_path, void* callers_context,
                                           bool update_db);
  bool CRMDB_FromXml_ALL_TABLES(CRMDB_FastAccessFactory& factory, const std::string& base_path,
                                void* callers_context, bool update_db);

  // Reads the rows that `where` selects ("select * from clusterroutemap <where>;") from a cursor
  // of `factory` into the table, 512 at a time, with the filter and the progress callbacks
  // (each may be null) around every batch; true.
  bool CRMDB_Read_CLUSTERROUTEMAP_TABLE(CRMDB_FastAccessFactory& factory, const std::string& where,
                                        void* callers_context, CRMDB_InsertCb insert_cbfunc,
                                        CRMDB_ReadingCb readingResultSetCbFunc,
                                        CRMDB_ProcessingCb processingResultSetCbFunc,
                                        void* app_object);
  bool CRMDB_Read_ALL_TABLES(CRMDB_FastAccessFactory& factory, void* callers_context,
                             CRMDB_ReadingCb readingResultSetCbFunc,
                             CRMDB_ProcessingCb processingResultSetCbFunc, void* app_object);
};
