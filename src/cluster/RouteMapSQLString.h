// The route-map store's SQL text builders (CRMDB_SQLString): the core's builders with the
// store's own marker texts, so that one piece of code quotes every value (apostrophes doubled).
// Used by the route-map table's statement builders; static and free of shared state.
#pragma once

#include <cstdint>
#include <string>

#include "imdb/SQLString.h"

// A mandatory column that has no value, and a column whose value is SQL null; the integer
// columns carry the core's marker numbers.
inline const std::string CRMDB_STR_MANDATORY_TAG = "CRMDB_STR_MANDATORY_TAG";
inline const std::string CRMDB_STR_NULL_TAG = "CRMDB_STR_NULL_TAG";
inline constexpr std::int32_t CRMDB_INT_MANDATORY_TAG = QTFTPDB_INT_MANDATORY_TAG;
inline constexpr std::int32_t CRMDB_INT_NULL_TAG = QTFTPDB_INT_NULL_TAG;
inline const QTFTPDB_SQL_TAGS CRMDB_SQL_TAGS{CRMDB_STR_MANDATORY_TAG, CRMDB_STR_NULL_TAG};

class CRMDB_SQLString {
 public:
  // 0 when accepted: appends the column and its quoted value (the null text as 'null'), or
  // nothing when the value equals the default; 1 for an empty name or a mandatory marker.
  static int insertStr(std::string& columnPart, std::string& valuePart,
                       const std::string& columnName, const std::string& columnValue,
                       const std::string* defaultValue) {
    return QTFTPDB_SQLString::insertStr(CRMDB_SQL_TAGS, columnPart, valuePart, columnName,
                                        columnValue, defaultValue);
  }
  static int insertInt(std::string& columnPart, std::string& valuePart,
                       const std::string& columnName, std::int32_t columnValue,
                       const std::int32_t* defaultValue) {
    return QTFTPDB_SQLString::insertInt(CRMDB_SQL_TAGS, columnPart, valuePart, columnName,
                                        columnValue, defaultValue);
  }
  // Appends "name = 'value'" when the value changed and is no marker; 1 for an empty name.
  static int updateStr(std::string& setPart, const std::string& columnName,
                       const std::string& columnValue, const std::string& currentValue) {
    return QTFTPDB_SQLString::updateStr(CRMDB_SQL_TAGS, setPart, columnName, columnValue,
                                        currentValue, false, false, false);
  }
  static int updateInt(std::string& setPart, const std::string& columnName,
                       std::int32_t columnValue, std::int32_t currentValue, bool notModifiable) {
    return QTFTPDB_SQLString::updateInt(CRMDB_SQL_TAGS, setPart, columnName, columnValue,
                                        currentValue, notModifiable);
  }
};
