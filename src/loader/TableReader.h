// The one batch loop of every table reader: the rows of one select on a cursor of its own go into
// the in-memory table 512 at a time, with the caller's row filter and progress callbacks around
// each batch. Runs on its caller's thread; takes no lock of its own (each batch's insert takes
// the table lock once).
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "imdb/QTFTPDB_FastAccess.h"
#include "imdb/QTFTPDB_FastAccessFactory.h"
#include "loader/LoadTypes.h"

inline constexpr int kQTFTPDB_BatchRows = 512;

// Gives the cursor back to its factory on every way out, an exception included.
class QTFTPDB_CursorGuard {
 public:
  QTFTPDB_CursorGuard(QTFTPDB_FastAccessFactory& factory, const char* table)
      : m_factory(factory), m_cursor(factory.Create(table)) {}
  ~QTFTPDB_CursorGuard() { m_factory.Destroy(&m_cursor); }
  QTFTPDB_CursorGuard(const QTFTPDB_CursorGuard&) = delete;
  QTFTPDB_CursorGuard& operator=(const QTFTPDB_CursorGuard&) = delete;

  QTFTPDB_FastAccess* get() const { return m_cursor; }

 private:
  QTFTPDB_FastAccessFactory& m_factory;
  QTFTPDB_FastAccess* m_cursor;
};

// Reads the rows that `where` selects into `theTable` and returns true. A failed query or fetch
// is the cursor's exception: it leaves the reader with the cursor released, the batch not yet
// inserted dropped and the batches flushed before kept, so a table that could not be read never
// passes for an empty one.
template <class List, class Row, class Table>
bool QTFTPDB_Read_TABLE(Table& theTable, QTFTPDB_FastAccessFactory& factory,
                        const std::string& where, void* callers_context,
                        QTFTPDB_InsertCb insert_cbfunc, QTFTPDB_ReadingCb readingResultSetCbFunc,
                        QTFTPDB_ProcessingCb processingResultSetCbFunc, void* app_object) {
  const char* const name = theTable.name();
  QTFTPDB_CursorGuard fastAccess(factory, Row::kTableName);
  List theList(fastAccess.get());
  if (where.empty()) {
    theList.SelectAll();
  } else {
    theList.SelectCustom(where);
  }
  if (readingResultSetCbFunc != nullptr) {
    readingResultSetCbFunc(name, app_object, 0, false);
  }
  // On the heap: with the widest records a batch takes hundreds of kilobytes.
  const auto theRow = std::make_unique<std::array<Row, kQTFTPDB_BatchRows>>();
  int numRows = 0;
  int totalRows = 0;
  // Each record goes into the table with its texts (the reader sets every column of a record
  // before it is read again), the batch under one hold of the table lock.
  const auto insertBatch = [&] {
    theTable.insert_batch(std::span<Row>(theRow->data(), numRows), callers_context);
  };
  for (; !theList.IsEOF(); theList.MoveNext()) {
    ++totalRows;
    Row& row = (*theRow)[numRows];
    theList.get_row(row);
    if (insert_cbfunc != nullptr && !insert_cbfunc(row, app_object)) {
      continue;
    }
    if (++numRows == kQTFTPDB_BatchRows) {
      if (processingResultSetCbFunc != nullptr) {
        processingResultSetCbFunc(name, app_object, numRows);
      }
      insertBatch();
      if (readingResultSetCbFunc != nullptr) {
        readingResultSetCbFunc(name, app_object, totalRows, false);
      }
      numRows = 0;
    }
  }
  if (processingResultSetCbFunc != nullptr) {
    processingResultSetCbFunc(name, app_object, numRows);
  }
  insertBatch();
  if (readingResultSetCbFunc != nullptr) {
    readingResultSetCbFunc(name, app_object, totalRows, true);
  }
  return true;
}
