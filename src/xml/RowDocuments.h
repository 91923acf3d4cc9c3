// The two ways every per-row document builder finds its row: by key, and by its place in the
// table's walk (1-based). Any thread; the tables lock themselves.
#pragma once

#include <string>

#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"

// Builds `doc` from the row of key `id`; a missing row is traced as
// "*** <className>::BuildFromId(<id>) Not Found ***" and leaves `doc` empty.
template <class Row, class Doc>
bool BuildRowById(Doc& doc, const std::string& id, bool (*lookup)(const std::string&, Row&),
                  const char* className) {
  Row row;
  if (!lookup(id, row)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "*** %s::BuildFromId(%s) Not Found ***", className,
           id.c_str());
    return false;
  }
  doc.BuildFromRecord(row);
  return true;
}

// Builds `doc` from the idx-th row of `table` (its key into `id`); a missing row is traced as
// "*** <className>::BuildFrom_ith_record(<idx>) Not Found ***" at `level`, `id` unchanged.
template <class Row, class Table, class Doc>
bool BuildIthRow(Doc& doc, Table& table, int idx, std::string& id, const char* className,
                 SDI_SystemBitType level) {
  Row row;
  if (!table.find_ith_record(idx, row)) {
    tracef(SDI_TFTP_BUILD | level, "*** %s::BuildFrom_ith_record(%d) Not Found ***", className,
           idx);
    return false;
  }
  id = row.pkid_m;
  doc.BuildFromRecord(row);
  return true;
}
