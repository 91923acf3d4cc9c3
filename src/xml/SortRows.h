// Stable ascending sort of a list of table rows by a comparator on the typed rows, as the
// builders order member, slot and port rows. Any thread (the list is the caller's own copy).
#pragma once

#include "imdb/Row.h"

template <class Row>
void sortRows(QTFTPDB_ROW_LIST& list, bool (*less)(const Row&, const Row&)) {
  list.list_m.sort([less](const QTFTPDB_ROW* a, const QTFTPDB_ROW* b) {
    return less(static_cast<const Row&>(*a), static_cast<const Row&>(*b));
  });
}
