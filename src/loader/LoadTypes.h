// The calls a table reader makes to its caller (row filter, reading and processing progress)
// and one entry of the load order. Shared by the readers, the bulk load and its callers.
#pragma once

#include <string>

class QTFTPDB_FastAccessFactory;
class QTFTPDB_ROW;

// Row filter: true keeps the row. The record is valid only during the call.
using QTFTPDB_InsertCb = bool (*)(const QTFTPDB_ROW& row, void* app_object);
// Reading progress: 0 rows before the first row, the rows fetched so far after each flush, and
// the total with done set at the end.
using QTFTPDB_ReadingCb = void (*)(const char* table, void* app_object, int rows, bool done);
// Processing progress: the rows about to be inserted (a full batch, or what is left at the end).
using QTFTPDB_ProcessingCb = void (*)(const char* table, void* app_object, int count);

using QTFTPDB_ReadFn = bool (*)(QTFTPDB_FastAccessFactory& factory, const std::string& where,
                                void* callers_context, QTFTPDB_InsertCb insert_cbfunc,
                                QTFTPDB_ReadingCb readingResultSetCbFunc,
                                QTFTPDB_ProcessingCb processingResultSetCbFunc, void* app_object);

struct QTFTPDB_LoadStep {
  const char* name;  // the table's lower-case name
  int loadGroup;     // the loader that fills it
  QTFTPDB_ReadFn read;
};
