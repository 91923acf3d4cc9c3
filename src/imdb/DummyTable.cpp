// The registry's empty table; see DummyTable.h.
#include "imdb/DummyTable.h"

QTFTPDB_STATS& QTFTPDB_DUMMY_EMPTY_TABLE::get_stats() {
  static QTFTPDB_STATS empty;
  return empty;
}

QTFTPDB_DUMMY_EMPTY_TABLE& qtftpdb_dummy_empty_table() {
  static QTFTPDB_DUMMY_EMPTY_TABLE dummy;
  return dummy;
}
