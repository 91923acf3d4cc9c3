// SQL text codec; see SQLString.h. Values are quoted with their apostrophes doubled: a value
// from a dump file must never end its literal early (docs/design.md §7).
#include "imdb/SQLString.h"

namespace {

// Puts a separator before every entry but the first, so repeated calls give "a, b, c". columnPart
// and valuePart each get one in step, which keeps the n-th column paired with the n-th value.
void addComma(std::string& part) {
  if (!part.empty()) {
    part += ", ";
  }
}

}  // namespace

// Doubles each apostrophe so the value cannot close its literal early: O'Brien becomes 'O''Brien',
// and the empty text becomes ''.
std::string QTFTPDB_SQLString::quoted(const std::string& value) {
  std::string out = "'";
  for (char c : value) {
    out += c;
    if (c == '\'') {
      out += '\'';
    }
  }
  return out + "'";
}

std::string QTFTPDB_SQLString::Int2Str(int intVal) {
  return Int2Str(QTFTPDB_SQL_TAGS_DEFAULT, intVal);
}

// Turns the two integer markers into the store's marker texts so the text builders recognise them;
// any other int becomes its decimal text. For example, QTFTPDB_INT_NULL_TAG gives tags.null and 42
// gives "42".
std::string QTFTPDB_SQLString::Int2Str(const QTFTPDB_SQL_TAGS& tags, int intVal) {
  if (intVal == QTFTPDB_INT_MANDATORY_TAG) {
    return tags.mandatory;
  }
  if (intVal == QTFTPDB_INT_NULL_TAG) {
    return tags.null;
  }
  return std::to_string(intVal);
}

int QTFTPDB_SQLString::insertStr(std::string& columnPart, std::string& valuePart,
                                 const std::string& columnName, const std::string& columnValue,
                                 const std::string* defaultValue) {
  return insertStr(QTFTPDB_SQL_TAGS_DEFAULT, columnPart, valuePart, columnName, columnValue,
                   defaultValue);
}

// Returns 1, with both parts left untouched, when the column name is empty or the value is the
// mandatory marker; otherwise it returns 0. The default test runs first, so a value equal to the
// default is left out of both lists and returns 0 even when it is a marker.
int QTFTPDB_SQLString::insertStr(const QTFTPDB_SQL_TAGS& tags, std::string& columnPart,
                                 std::string& valuePart, const std::string& columnName,
                                 const std::string& columnValue, const std::string* defaultValue) {
  if (columnName.empty()) {
    return 1;
  }
  if (defaultValue != nullptr && columnValue == *defaultValue) {
    return 0;
  }
  if (columnValue == tags.mandatory) {
    return 1;
  }
  addComma(columnPart);
  columnPart += columnName;
  addComma(valuePart);
  // A value equal to the null marker is replaced before quoting; every other value, the empty one
  // included, is quoted as given.
  valuePart += quoted(columnValue == tags.null ? std::string("null") : columnValue);
  return 0;
}

int QTFTPDB_SQLString::insertInt(std::string& columnPart, std::string& valuePart,
                                 const std::string& columnName, int columnValue,
                                 const int* defaultValue) {
  return insertInt(QTFTPDB_SQL_TAGS_DEFAULT, columnPart, valuePart, columnName, columnValue,
                   defaultValue);
}

// The default goes through the same Int2Str as the value, so insertStr's default test compares
// texts: value 0 with default 0 gives "0" == "0" and the column is left out. def is a local, so
// the pointer passed stays valid for the whole call.
int QTFTPDB_SQLString::insertInt(const QTFTPDB_SQL_TAGS& tags, std::string& columnPart,
                                 std::string& valuePart, const std::string& columnName,
                                 int columnValue, const int* defaultValue) {
  const std::string def = defaultValue != nullptr ? Int2Str(tags, *defaultValue) : std::string();
  return insertStr(tags, columnPart, valuePart, columnName, Int2Str(tags, columnValue),
                   defaultValue != nullptr ? &def : nullptr);
}

// Uses the default marker texts; "t" and "f" never equal them, so a bool column is refused only
// for an empty name.
int QTFTPDB_SQLString::insertBool(std::string& columnPart, std::string& valuePart,
                                  const std::string& columnName, bool columnValue,
                                  const bool* defaultValue) {
  const std::string def = defaultValue != nullptr ? Bool2Str(*defaultValue) : std::string();
  return insertStr(columnPart, valuePart, columnName, Bool2Str(columnValue),
                   defaultValue != nullptr ? &def : nullptr);
}

int QTFTPDB_SQLString::updateStr(std::string& setPart, const std::string& columnName,
                                 const std::string& columnValue, const std::string& currentValue,
                                 bool notModifiable, bool wasNullNew, bool wasNullOld) {
  return updateStr(QTFTPDB_SQL_TAGS_DEFAULT, setPart, columnName, columnValue, currentValue,
                   notModifiable, wasNullNew, wasNullOld);
}

// Order matters: a column that is not modifiable returns 0 even with an empty name, and an
// unchanged value with an unchanged null state adds nothing. Marker values are never written into
// the SET list and also return 0. A value that passes these tests is set to an unquoted null when
// wasNullNew is set; otherwise title with "x" gives "title = 'x'".
int QTFTPDB_SQLString::updateStr(const QTFTPDB_SQL_TAGS& tags, std::string& setPart,
                                 const std::string& columnName, const std::string& columnValue,
                                 const std::string& currentValue, bool notModifiable,
                                 bool wasNullNew, bool wasNullOld) {
  if (notModifiable) {
    return 0;
  }
  if (columnName.empty()) {
    return 1;
  }
  if (columnValue == currentValue && wasNullNew == wasNullOld) {
    return 0;
  }
  if (columnValue == tags.mandatory || columnValue == tags.null) {
    return 0;
  }
  addComma(setPart);
  setPart += columnName;
  setPart += wasNullNew ? std::string(" = null") : " = " + quoted(columnValue);
  return 0;
}

int QTFTPDB_SQLString::updateInt(std::string& setPart, const std::string& columnName,
                                 int columnValue, int currentValue, bool notModifiable) {
  return updateInt(QTFTPDB_SQL_TAGS_DEFAULT, setPart, columnName, columnValue, currentValue,
                   notModifiable);
}

// Both ints pass through Int2Str, so a marker int becomes its marker text and updateStr skips it.
// The null flags are passed as false, so this path never writes null.
int QTFTPDB_SQLString::updateInt(const QTFTPDB_SQL_TAGS& tags, std::string& setPart,
                                 const std::string& columnName, int columnValue, int currentValue,
                                 bool notModifiable) {
  return updateStr(tags, setPart, columnName, Int2Str(tags, columnValue),
                   Int2Str(tags, currentValue), notModifiable, false, false);
}

int QTFTPDB_SQLString::updateBool(std::string& setPart, const std::string& columnName,
                                  bool columnValue, bool currentValue, bool notModifiable) {
  return updateStr(setPart, columnName, Bool2Str(columnValue), Bool2Str(currentValue),
                   notModifiable, false, false);
}

// Each const char* overload builds the std::string once and forwards it to the std::string form,
// which uses the default marker texts.
int QTFTPDB_SQLString::insertStr(std::string& columnPart, std::string& valuePart,
                                 const char* columnName, const std::string& columnValue,
                                 const std::string* defaultValue) {
  return insertStr(columnPart, valuePart, std::string(columnName), columnValue, defaultValue);
}

int QTFTPDB_SQLString::insertInt(std::string& columnPart, std::string& valuePart,
                                 const char* columnName, int columnValue, const int* defaultValue) {
  return insertInt(columnPart, valuePart, std::string(columnName), columnValue, defaultValue);
}

int QTFTPDB_SQLString::insertBool(std::string& columnPart, std::string& valuePart,
                                  const char* columnName, bool columnValue,
                                  const bool* defaultValue) {
  return insertBool(columnPart, valuePart, std::string(columnName), columnValue, defaultValue);
}

int QTFTPDB_SQLString::updateStr(std::string& setPart, const char* columnName,
                                 const std::string& columnValue, const std::string& currentValue,
                                 bool notModifiable, bool wasNullNew, bool wasNullOld) {
  return updateStr(setPart, std::string(columnName), columnValue, currentValue, notModifiable,
                   wasNullNew, wasNullOld);
}

int QTFTPDB_SQLString::updateInt(std::string& setPart, const char* columnName, int columnValue,
                                 int currentValue, bool notModifiable) {
  return updateInt(setPart, std::string(columnName), columnValue, currentValue, notModifiable);
}

int QTFTPDB_SQLString::updateBool(std::string& setPart, const char* columnName, bool columnValue,
                                  bool currentValue, bool notModifiable) {
  return updateBool(setPart, std::string(columnName), columnValue, currentValue, notModifiable);
}

// Appends to insertStmt rather than replacing it, so several statements can collect in one string.
// It returns 1 and appends nothing when any part is empty. For example, table t with columns "a,
// b" and values "'1', 'x'" gives INSERT INTO t (a, b) VALUES ('1', 'x');.
int QTFTPDB_SQLString::createInsert(std::string& insertStmt, const std::string& columnPart,
                                    const std::string& valuePart, const std::string& tableName) {
  if (columnPart.empty() || valuePart.empty() || tableName.empty()) {
    return 1;
  }
  insertStmt += "INSERT INTO " + tableName + " (" + columnPart + ") VALUES (" + valuePart + ");";
  return 0;
}

// Also appends. The key value is always quoted, so key column id with key 7 reads WHERE id = '7'.
// An empty set list, table, key column or key value returns 1 with nothing appended.
int QTFTPDB_SQLString::createUpdate(std::string& updateStmt, const std::string& setPart,
                                    const std::string& tableName, const std::string& keyColumnName,
                                    const std::string& keyValue) {
  if (setPart.empty() || tableName.empty() || keyColumnName.empty() || keyValue.empty()) {
    return 1;
  }
  updateStmt += "UPDATE " + tableName + " SET " + setPart + " WHERE " + keyColumnName + " = " +
                quoted(keyValue) + ";";
  return 0;
}

// The int key is turned into text with the default markers and then quoted by the text overload.
int QTFTPDB_SQLString::createUpdate(std::string& updateStmt, const std::string& setPart,
                                    const std::string& tableName, const std::string& keyColumnName,
                                    int keyValue) {
  return createUpdate(updateStmt, setPart, tableName, keyColumnName, Int2Str(keyValue));
}

// Follows the same rules as createUpdate without a SET list: every input must be non-empty, the
// key is quoted and the statement is appended.
int QTFTPDB_SQLString::createDelete(std::string& deleteStmt, const std::string& tableName,
                                    const std::string& keyColumnName, const std::string& keyValue) {
  if (tableName.empty() || keyColumnName.empty() || keyValue.empty()) {
    return 1;
  }
  deleteStmt +=
      "DELETE FROM " + tableName + " WHERE " + keyColumnName + " = " + quoted(keyValue) + ";";
  return 0;
}

int QTFTPDB_SQLString::createDelete(std::string& deleteStmt, const std::string& tableName,
                                    const std::string& keyColumnName, int keyValue) {
  return createDelete(deleteStmt, tableName, keyColumnName, Int2Str(keyValue));
}
