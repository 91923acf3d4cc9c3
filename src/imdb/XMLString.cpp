// The change record codec; see XMLString.h.
#include "imdb/XMLString.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/AsciiCase.h"

namespace {

// One entity: the raw text and the escaped form that stands for it in a message.
struct Entity {
  const char* raw;
  const char* escaped;
};

// Line feed and carriage return are written under each other's names; both directions use
// the same pairing, so values travel unchanged.
constexpr Entity kEntities[] = {
    {"&", "&amp;"}, {">", "&gt;"}, {"<", "&lt;"}, {"\n", "&CR;"}, {"\r", "&LF;"}};

// The search resumes after the inserted text, so a replacement that contains `from` is not scanned
// again: "a&b" becomes "a&amp;b" once, and the loop does not run forever on the "&" it just wrote.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos)) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

// Exactly four characters matching "null" in any case, so "NULL" and "Null" count but "nulls" does
// not.
bool isNullText(const std::string& value) {
  if (value.size() != 4) {
    return false;
  }
  return platform::asciiLower(value) == "null";
}

// Convert a column text that a reader found; a column not found leaves `value` as it was.
int toInt(int found, const std::string& text, int& value, bool* isNull) {
  // A column that was not found returns the error and leaves `value` untouched, so the caller's
  // default stays.
  if (found != QTFTPDB_XMLString::XMLString_Success) {
    return QTFTPDB_XMLString::XMLString_Error;
  }
  value = QTFTPDB_XMLString::Str2Int(text, isNull);
  return QTFTPDB_XMLString::XMLString_Success;
}

// Same rule as toInt: a missing column leaves `value` as it was.
int toBool(int found, const std::string& text, bool& value) {
  if (found != QTFTPDB_XMLString::XMLString_Success) {
    return QTFTPDB_XMLString::XMLString_Error;
  }
  value = QTFTPDB_XMLString::Str2Bool(text);
  return QTFTPDB_XMLString::XMLString_Success;
}

}  // namespace

// Error is set and the message emptied first, so every early return leaves an empty message
// flagged as an error. For table "t", action "D", time "1" and type "x" the message is
// "<msg><type>x</type><table>t</table><action>D</action><time>1</time><old></old></msg>" plus a
// line feed; a query ("Q") gets the same single <old> part.
void QTFTPDB_XMLString::encode(const std::string& table, const std::string& action,
                               const std::string& time, const std::string& type, int& error) {
  error = XMLString_Error;
  s.clear();
  if (table.empty()) {
    return;
  }
  std::string tail;
  if (action == "I") {
    tail = "<new></new></msg>";
  } else if (action == "U") {
    tail = "<old></old><new></new></msg>\n";
  } else if (action == "D" || action == "Q") {
    tail = "<old></old></msg>\n";
  } else {
    return;
  }
  s = "<msg><type>" + type + "</type><table>" + table + "</table><action>" + action +
      "</action><time>" + time + "</time>" + tail;
  error = XMLString_Success;
}

// A message is kept only with a table name and one of the four actions; otherwise it is emptied so
// no half-valid text remains.
int QTFTPDB_XMLString::validateString() {
  const std::string action = getAction();
  if (getTable().empty() || (action != "Q" && action != "I" && action != "U" && action != "D")) {
    s.clear();
    return XMLString_Error;
  }
  return XMLString_Success;
}

// Takes the first opening marker anywhere in the message and the first closing marker after it; a
// missing marker of either kind gives an empty text.
std::string QTFTPDB_XMLString::getValue(const std::string& tag) const {
  const std::string open = "<" + tag + ">";
  const size_t begin = s.find(open);
  if (begin == std::string::npos) {
    return "";
  }
  const size_t end = s.find("</" + tag + ">", begin);
  if (end == std::string::npos) {
    return "";
  }
  std::string value = s.substr(begin + open.size(), end - begin - open.size());
  xmlUnEscape(value);
  return value;
}

// Lower-cased, so table names compare without regard to case.
std::string QTFTPDB_XMLString::getTable() const { return platform::asciiLower(getValue("table")); }

// Both markers must fall inside [iBegin, iEnd): the opening marker must end before iEnd and the
// closing marker must end at or before it, which keeps a column of the <new> part from being read
// out of <old>.
int QTFTPDB_XMLString::getOrClrValue(const std::string& tag, std::string& value, bool is_guid,
                                     unsigned iBegin, unsigned iEnd, bool isClr, bool* isNull) {
  const std::string open = "<" + tag + ">";
  const std::string close = "</" + tag + ">";
  const size_t begin = s.find(open, iBegin);
  if (begin == std::string::npos || begin + open.size() >= iEnd) {
    return XMLString_Error;
  }
  const size_t end = s.find(close, begin);
  if (end == std::string::npos || end + close.size() > iEnd) {
    return XMLString_Error;
  }
  std::string found = s.substr(begin + open.size(), end - begin - open.size());
  // The null check runs on the raw text before any unescaping.
  if (is_guid && isNullText(found)) {
    if (isNull != nullptr) {
      *isNull = true;
    }
    found.clear();
  }
  if (isClr) {
    // The whole element, markers included, is cut out; the value is returned still escaped.
    s.erase(begin, end + close.size() - begin);
  } else {
    xmlUnEscape(found);
  }
  value = found;
  return XMLString_Success;
}

// The first opening and the first closing marker of the part anywhere in the message; the
// positions are where each marker starts.
int QTFTPDB_XMLString::findPart(const char* part, std::string& tBegin, unsigned& iBegin,
                                std::string& tEnd, unsigned& iEnd) const {
  const std::string open = std::string("<") + part + ">";
  const std::string close = std::string("</") + part + ">";
  const size_t begin = s.find(open);
  const size_t end = s.find(close);
  if (begin == std::string::npos || end == std::string::npos) {
    return XMLString_Error;
  }
  tBegin = open;
  iBegin = static_cast<unsigned>(begin);
  tEnd = close;
  iEnd = static_cast<unsigned>(end);
  return XMLString_Success;
}

int QTFTPDB_XMLString::setupNew(const std::string& tag, std::string& tNewBegin, unsigned& iNewBegin,
                                std::string& tNewEnd, unsigned& iNewEnd) {
  // A delete carries no <new> part, so reading or writing one is refused.
  if (tag.empty() || getAction() == "D") {
    return XMLString_Error;
  }
  return findPart("new", tNewBegin, iNewBegin, tNewEnd, iNewEnd);
}

int QTFTPDB_XMLString::setupOld(const std::string& tag, std::string& tOldBegin, unsigned& iOldBegin,
                                std::string& tOldEnd, unsigned& iOldEnd) {
  // An insert carries no <old> part, so it is refused here.
  if (tag.empty() || getAction() == "I") {
    return XMLString_Error;
  }
  return findPart("old", tOldBegin, iOldBegin, tOldEnd, iOldEnd);
}

int QTFTPDB_XMLString::setupQuery(const std::string& tag, std::string& tQueryBegin,
                                  unsigned& iQueryBegin, std::string& tQueryEnd,
                                  unsigned& iQueryEnd) {
  // A query keeps its columns in the <old> part, hence "old" below.
  if (tag.empty() || getAction() != "Q") {
    return XMLString_Error;
  }
  return findPart("old", tQueryBegin, iQueryBegin, tQueryEnd, iQueryEnd);
}

// The inside of the selected part: from just after its opening marker to its closing one.
int QTFTPDB_XMLString::setupPart(const std::string& tag, QTFTPDB_XML_OP xml_op, unsigned& iBegin,
                                 unsigned& iEnd) {
  std::string open;
  std::string close;
  int found = XMLString_Error;
  switch (xml_op) {
    case XML_OP_NEW:
      found = setupNew(tag, open, iBegin, close, iEnd);
      break;
    case XML_OP_OLD:
      found = setupOld(tag, open, iBegin, close, iEnd);
      break;
    case XML_OP_QUERY:
      found = setupQuery(tag, open, iBegin, close, iEnd);
      break;
    default:
      return XMLString_Error;
  }
  if (found == XMLString_Success) {
    // iBegin moves past the opening marker so searches start inside the part; iEnd stays at the
    // start of the closing marker, which is also where putValue inserts, appending to the end of
    // the part.
    iBegin += static_cast<unsigned>(open.size());
  }
  return found;
}

int QTFTPDB_XMLString::getOpValue(const std::string& tag, std::string& value, QTFTPDB_XML_OP xml_op,
                                  bool is_guid, bool* isNull) {
  unsigned begin = 0;
  unsigned end = 0;
  if (setupPart(tag, xml_op, begin, end) != XMLString_Success) {
    return XMLString_Error;
  }
  return getOrClrValue(tag, value, is_guid, begin, end, false, isNull);
}

int QTFTPDB_XMLString::getNewOrOld(const std::string& tag, std::string& value, bool is_guid,
                                   bool* isNull) {
  // The <new> part is tried first and <old> second, so an update reads its new value and a delete,
  // which has only <old>, still finds its columns.
  if (getOpValue(tag, value, XML_OP_NEW, is_guid, isNull) == XMLString_Success) {
    return XMLString_Success;
  }
  return getOpValue(tag, value, XML_OP_OLD, is_guid, isNull);
}

int QTFTPDB_XMLString::putOpValue(const std::string& tag, const std::string& value,
                                  QTFTPDB_XML_OP xml_op, bool is_guid) {
  unsigned begin = 0;
  unsigned end = 0;
  if (setupPart(tag, xml_op, begin, end) != XMLString_Success) {
    return XMLString_Error;
  }
  std::string existing;
  // A column already present in the part refuses the write rather than adding a second copy.
  if (getOrClrValue(tag, existing, false, begin, end, false, nullptr) == XMLString_Success) {
    return XMLString_Error;
  }
  return putValue(tag, value, is_guid, end);
}

int QTFTPDB_XMLString::putValue(const std::string& tag, const std::string& _value, bool is_guid,
                                unsigned iPos) {
  // Escaping comes first, then an empty guid becomes "null"; a text that is itself "null" reads
  // back as empty too.
  std::string value = _value;
  xmlEscape(value);
  if (is_guid && value.empty()) {
    value = "null";
  }
  s.insert(iPos, "<" + tag + ">" + value + "</" + tag + ">");
  return XMLString_Success;
}

// Cuts the element out of the selected part and returns its still escaped value.
int QTFTPDB_XMLString::clrOpValue(const std::string& tag, std::string& value, QTFTPDB_XML_OP xml_op,
                                  bool* isNull) {
  unsigned begin = 0;
  unsigned end = 0;
  if (setupPart(tag, xml_op, begin, end) != XMLString_Success) {
    return XMLString_Error;
  }
  return getOrClrValue(tag, value, false, begin, end, true, isNull);
}

int QTFTPDB_XMLString::getNewGuid(const std::string& tag, std::string& value) {
  return getNewOrOld(tag, value, true, nullptr);
}

// Read as a guid, so a "null" value reads as empty and sets *isNull.
int QTFTPDB_XMLString::getNewStr(const std::string& tag, std::string& value, bool* isNull) {
  return getNewOrOld(tag, value, true, isNull);
}

int QTFTPDB_XMLString::getNewInt(const std::string& tag, int& value, bool* isNull) {
  std::string text;
  // A "null" value arrives here as empty text, which Str2Int turns into 0.
  return toInt(getNewOrOld(tag, text, true, isNull), text, value, isNull);
}

int QTFTPDB_XMLString::getNewBool(const std::string& tag, bool& value) {
  std::string text;
  return toBool(getNewOrOld(tag, text, true, nullptr), text, value);
}

int QTFTPDB_XMLString::getOldGuid(const std::string& tag, std::string& value) {
  return getOpValue(tag, value, XML_OP_OLD, true, nullptr);
}

int QTFTPDB_XMLString::getOldInt(const std::string& tag, int& value, bool* isNull) {
  std::string text;
  // Not read as a guid: a "null" text reaches Str2Int, which sets *isNull and yields 0.
  return toInt(getOpValue(tag, text, XML_OP_OLD, false, nullptr), text, value, isNull);
}

int QTFTPDB_XMLString::getQueryGuid(const std::string& tag, std::string& value) {
  return getOpValue(tag, value, XML_OP_QUERY, true, nullptr);
}

int QTFTPDB_XMLString::getQueryStr(const std::string& tag, std::string& value) {
  return getOpValue(tag, value, XML_OP_QUERY, true, nullptr);
}

int QTFTPDB_XMLString::getQueryInt(const std::string& tag, int& value, bool* isNull) {
  std::string text;
  return toInt(getOpValue(tag, text, XML_OP_QUERY, false, nullptr), text, value, isNull);
}

int QTFTPDB_XMLString::getQueryBool(const std::string& tag, bool& value) {
  std::string text;
  return toBool(getOpValue(tag, text, XML_OP_QUERY, false, nullptr), text, value);
}

int QTFTPDB_XMLString::putQueryGuid(const std::string& tag, const std::string& value) {
  return putOpValue(tag, value, XML_OP_QUERY, true);
}

int QTFTPDB_XMLString::putQueryStr(const std::string& tag, const std::string& value) {
  return putOpValue(tag, value, XML_OP_QUERY, true);
}

int QTFTPDB_XMLString::putQueryInt(const std::string& tag, int value) {
  // Ints are never empty, so the "null" rule of putValue does not apply.
  return putOpValue(tag, Int2Str(value), XML_OP_QUERY, false);
}

int QTFTPDB_XMLString::putQueryBool(const std::string& tag, bool value) {
  return putOpValue(tag, Bool2Str(value), XML_OP_QUERY, false);
}

int QTFTPDB_XMLString::putNewStr(const std::string& tag, const std::string& value) {
  return putOpValue(tag, value, XML_OP_NEW, true);
}

int QTFTPDB_XMLString::clrNewStr(const std::string& tag, std::string& value, bool* isNull) {
  return clrOpValue(tag, value, XML_OP_NEW, isNull);
}

// Each of these overloads forwards to its std::string counterpart.
int QTFTPDB_XMLString::getNewGuid(const char* tag, std::string& value) {
  return getNewGuid(std::string(tag), value);
}

int QTFTPDB_XMLString::getNewStr(const char* tag, std::string& value, bool* isNull) {
  return getNewStr(std::string(tag), value, isNull);
}

int QTFTPDB_XMLString::getNewInt(const char* tag, int& value, bool* isNull) {
  return getNewInt(std::string(tag), value, isNull);
}

int QTFTPDB_XMLString::getNewBool(const char* tag, bool& value) {
  return getNewBool(std::string(tag), value);
}

int QTFTPDB_XMLString::getQueryGuid(const char* tag, std::string& value) {
  return getQueryGuid(std::string(tag), value);
}

int QTFTPDB_XMLString::getQueryStr(const char* tag, std::string& value) {
  return getQueryStr(std::string(tag), value);
}

int QTFTPDB_XMLString::getQueryInt(const char* tag, int& value, bool* isNull) {
  return getQueryInt(std::string(tag), value, isNull);
}

int QTFTPDB_XMLString::getQueryBool(const char* tag, bool& value) {
  return getQueryBool(std::string(tag), value);
}

int QTFTPDB_XMLString::putQueryGuid(const char* tag, const std::string& value) {
  return putQueryGuid(std::string(tag), value);
}

int QTFTPDB_XMLString::putQueryStr(const char* tag, const std::string& value) {
  return putQueryStr(std::string(tag), value);
}

int QTFTPDB_XMLString::putQueryInt(const char* tag, int value) {
  return putQueryInt(std::string(tag), value);
}

int QTFTPDB_XMLString::putQueryBool(const char* tag, bool value) {
  return putQueryBool(std::string(tag), value);
}

void QTFTPDB_XMLString::xmlEscape(std::string& xml) {
  // "&" is replaced first so the ampersands brought in by the later entities are not escaped
  // again: "<" becomes "&lt;", not "&amp;lt;".
  for (const Entity& e : kEntities) {
    replaceAll(xml, e.raw, e.escaped);
  }
}

void QTFTPDB_XMLString::xmlUnEscape(std::string& xml) {
  // The reverse order turns "&amp;" back last, so "&amp;lt;" becomes "&lt;" and stops there
  // instead of going on to "<".
  for (auto it = std::rbegin(kEntities); it != std::rend(kEntities); ++it) {
    replaceAll(xml, it->escaped, it->raw);
  }
}

int QTFTPDB_XMLString::Str2Int(const std::string& intStr, bool* isNull) {
  // Empty text gives 0 and leaves *isNull as it was.
  if (intStr.empty()) {
    return 0;
  }
  // *isNull is set only for four-character text, true for "null" in any case; strtol then reads no
  // digits from it and returns 0.
  if (isNull != nullptr && intStr.size() == 4) {
    *isNull = isNullText(intStr);
  }
  // strtol reads into a long of 64 bits: a value beyond the int range takes the nearest int
  // limit rather than wrapping around.
  const long value = std::strtol(intStr.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}
