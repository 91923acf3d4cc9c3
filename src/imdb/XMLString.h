// The change record (QTFTPDB_XMLString): the one text form of a row and of a database change,
// used by the change-notification path, the row text forms and the table dumps. A plain value
// with no lock; one object belongs to one thread at a time.
#pragma once

#include <climits>
#include <string>

class QTFTPDB_XMLString {
 public:
  enum QTFTPDB_XML_OP { XML_OP_NEW = 0, XML_OP_OLD = 1, XML_OP_QUERY = 2 };
  enum { XMLString_Success = 0, XMLString_Error = 1 };

  QTFTPDB_XMLString() = default;
  QTFTPDB_XMLString(const std::string& table, const std::string& action, const std::string& time,
                    const std::string& type, int& error) {
    encode(table, action, time, type, error);
  }
  QTFTPDB_XMLString(const std::string& xmlstring, int& error) { error = setString(xmlstring); }

  void encode(const std::string& table, const std::string& action, const std::string& time,
              const std::string& type, int& error);
  int setString(const std::string& _s) {
    s = _s;
    return validateString();
  }
  int validateString();
  void getString(std::string& _s) const { _s = s; }
  const std::string& str() const { return s; }
  std::string getValue(const std::string& tag) const;
  std::string getTable() const;
  std::string getAction() const { return getValue("action"); }

  int getNewGuid(const std::string& tag, std::string& value);
  int getNewStr(const std::string& tag, std::string& value, bool* isNull = nullptr);
  int getNewInt(const std::string& tag, int& value, bool* isNull = nullptr);
  int getNewBool(const std::string& tag, bool& value);
  int getOldGuid(const std::string& tag, std::string& value);
  int getOldInt(const std::string& tag, int& value, bool* isNull = nullptr);
  int getQueryGuid(const std::string& tag, std::string& value);
  int getQueryStr(const std::string& tag, std::string& value);
  int getQueryInt(const std::string& tag, int& value, bool* isNull = nullptr);
  int getQueryBool(const std::string& tag, bool& value);
  int putQueryGuid(const std::string& tag, const std::string& value);
  int putQueryStr(const std::string& tag, const std::string& value);
  int putQueryInt(const std::string& tag, int value);
  int putQueryBool(const std::string& tag, bool value);
  int putNewStr(const std::string& tag, const std::string& value);
  // The same for a tag given as a literal, as the generated tables give every column's: the
  // text is made here, once, rather than as a temporary at each of their many calls.
  int getNewGuid(const char* tag, std::string& value);
  int getNewStr(const char* tag, std::string& value, bool* isNull = nullptr);
  int getNewInt(const char* tag, int& value, bool* isNull = nullptr);
  int getNewBool(const char* tag, bool& value);
  int getQueryGuid(const char* tag, std::string& value);
  int getQueryStr(const char* tag, std::string& value);
  int getQueryInt(const char* tag, int& value, bool* isNull = nullptr);
  int getQueryBool(const char* tag, bool& value);
  int putQueryGuid(const char* tag, const std::string& value);
  int putQueryStr(const char* tag, const std::string& value);
  int putQueryInt(const char* tag, int value);
  int putQueryBool(const char* tag, bool value);
  int clrNewStr(const std::string& tag, std::string& value, bool* isNull = nullptr);

  static void xmlEscape(std::string& xml);
  static void xmlUnEscape(std::string& xml);
  static std::string Bool2Str(bool boolVal) { return boolVal ? "t" : "f"; }
  static bool Str2Bool(const std::string& boolStr) { return !boolStr.empty() && boolStr[0] == 't'; }
  static std::string Int2Str(int intVal) { return std::to_string(intVal); }
  static int Str2Int(const std::string& intStr, bool* isNull);

  // The element `tag` between positions iBegin and iEnd (UINT_MAX: the end of the message).
  // With is_guid a "null" value (any case) reads as empty and sets *isNull; with isClr the
  // element is cut out of the message and the value stays escaped.
  int getOrClrValue(const std::string& tag, std::string& value, bool is_guid, unsigned iBegin,
                    unsigned iEnd, bool isClr, bool* isNull);
  // The part a column `tag` is read from or written to: its two markers and where they start.
  // The <new> part (refused for a delete), the <old> part (refused for an insert), and the
  // <old> part of a query (refused unless the action is "Q").
  int setupNew(const std::string& tag, std::string& tNewBegin, unsigned& iNewBegin,
               std::string& tNewEnd, unsigned& iNewEnd);
  int setupOld(const std::string& tag, std::string& tOldBegin, unsigned& iOldBegin,
               std::string& tOldEnd, unsigned& iOldEnd);
  int setupQuery(const std::string& tag, std::string& tQueryBegin, unsigned& iQueryBegin,
                 std::string& tQueryEnd, unsigned& iQueryEnd);
  int getOpValue(const std::string& tag, std::string& value, QTFTPDB_XML_OP xml_op, bool is_guid,
                 bool* isNull);
  // Inserts the element at iPos; with is_guid an empty value is written as "null".
  int putValue(const std::string& tag, const std::string& _value, bool is_guid, unsigned iPos);
  // Appends the element to the selected part; refused when the part already holds `tag`.
  int putOpValue(const std::string& tag, const std::string& value, QTFTPDB_XML_OP xml_op,
                 bool is_guid);

  std::string s;

 private:
  int getNewOrOld(const std::string& tag, std::string& value, bool is_guid, bool* isNull);
  int clrOpValue(const std::string& tag, std::string& value, QTFTPDB_XML_OP xml_op, bool* isNull);
  int findPart(const char* part, std::string& tBegin, unsigned& iBegin, std::string& tEnd,
               unsigned& iEnd) const;
  int setupPart(const std::string& tag, QTFTPDB_XML_OP xml_op, unsigned& iBegin, unsigned& iEnd);
};
