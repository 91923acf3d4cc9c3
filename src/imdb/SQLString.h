// SQL statement texts built from row values (QTFTPDB_SQLString): the column and value lists of
// an INSERT, the SET list of an UPDATE and the finished statements. Used by the generated
// tables' create_sql_* for the dump restore. Static and free of shared state.
#pragma once

#include <string>

inline const std::string QTFTPDB_STR_MANDATORY_TAG = "QTFTPDB_STR_MANDATORY_TAG";
inline const std::string QTFTPDB_STR_NULL_TAG = "QTFTPDB_STR_NULL_TAG";
inline constexpr int QTFTPDB_INT_MANDATORY_TAG = 2147483646;
inline constexpr int QTFTPDB_INT_NULL_TAG = 2147483645;

// The marker texts a store's rows carry in place of a value: a mandatory column that has none,
// and SQL null. The builders refuse or translate them; each store names its own texts (the
// integer markers are the same everywhere).
struct QTFTPDB_SQL_TAGS {
  const std::string& mandatory;
  const std::string& null;
};
inline const QTFTPDB_SQL_TAGS QTFTPDB_SQL_TAGS_DEFAULT{QTFTPDB_STR_MANDATORY_TAG,
                                                       QTFTPDB_STR_NULL_TAG};

class QTFTPDB_SQLString {
 public:
  static int insertStr(std::string& columnPart, std::string& valuePart,
                       const std::string& columnName, const std::string& columnValue,
                       const std::string* defaultValue);
  static int insertInt(std::string& columnPart, std::string& valuePart,
                       const std::string& columnName, int columnValue, const int* defaultValue);
  static int insertBool(std::string& columnPart, std::string& valuePart,
                        const std::string& columnName, bool columnValue, const bool* defaultValue);
  static int updateStr(std::string& setPart, const std::string& columnName,
                       const std::string& columnValue, const std::string& currentValue,
                       bool notModifiable, bool wasNullNew, bool wasNullOld);
  static int updateInt(std::string& setPart, const std::string& columnName, int columnValue,
                       int currentValue, bool notModifiable);
  static int updateBool(std::string& setPart, const std::string& columnName, bool columnValue,
                        bool currentValue, bool notModifiable);
  // The same for a column name given as a literal, as the generated tables give every
  // column's: the text is made here, once, rather than as a temporary at each of their calls.
  static int insertStr(std::string& columnPart, std::string& valuePart, const char* columnName,
                       const std::string& columnValue, const std::string* defaultValue);
  static int insertInt(std::string& columnPart, std::string& valuePart, const char* columnName,
                       int columnValue, const int* defaultValue);
  static int insertBool(std::string& columnPart, std::string& valuePart, const char* columnName,
                        bool columnValue, const bool* defaultValue);
  static int updateStr(std::string& setPart, const char* columnName, const std::string& columnValue,
                       const std::string& currentValue, bool notModifiable, bool wasNullNew,
                       bool wasNullOld);
  static int updateInt(std::string& setPart, const char* columnName, int columnValue,
                       int currentValue, bool notModifiable);
  static int updateBool(std::string& setPart, const char* columnName, bool columnValue,
                        bool currentValue, bool notModifiable);
  // The same builders for a store whose rows carry marker texts of their own.
  static int insertStr(const QTFTPDB_SQL_TAGS& tags, std::string& columnPart,
                       std::string& valuePart, const std::string& columnName,
                       const std::string& columnValue, const std::string* defaultValue);
  static int insertInt(const QTFTPDB_SQL_TAGS& tags, std::string& columnPart,
                       std::string& valuePart, const std::string& columnName, int columnValue,
                       const int* defaultValue);
  static int updateStr(const QTFTPDB_SQL_TAGS& tags, std::string& setPart,
                       const std::string& columnName, const std::string& columnValue,
                       const std::string& currentValue, bool notModifiable, bool wasNullNew,
                       bool wasNullOld);
  static int updateInt(const QTFTPDB_SQL_TAGS& tags, std::string& setPart,
                       const std::string& columnName, int columnValue, int currentValue,
                       bool notModifiable);
  static int createInsert(std::string& insertStmt, const std::string& columnPart,
                          const std::string& valuePart, const std::string& tableName);
  static int createUpdate(std::string& updateStmt, const std::string& setPart,
                          const std::string& tableName, const std::string& keyColumnName,
                          const std::string& keyValue);
  static int createUpdate(std::string& updateStmt, const std::string& setPart,
                          const std::string& tableName, const std::string& keyColumnName,
                          int keyValue);
  static int createDelete(std::string& deleteStmt, const std::string& tableName,
                          const std::string& keyColumnName, const std::string& keyValue);
  static int createDelete(std::string& deleteStmt, const std::string& tableName,
                          const std::string& keyColumnName, int keyValue);
  static std::string Int2Str(int intVal);
  static std::string Int2Str(const QTFTPDB_SQL_TAGS& tags, int intVal);
  static std::string Bool2Str(bool boolVal) { return boolVal ? "t" : "f"; }
  // The value between apostrophes, each apostrophe inside it doubled.
  static std::string quoted(const std::string& value);
};
