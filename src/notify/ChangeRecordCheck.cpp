// A record is checked as the tables will read it: its key the way process_cnf takes it (from
// <new>, else <old>, for an insert or update; from <old> for a delete), and every other copy of
// the key column as well, because the mapping of changes reads the first one anywhere. A record
// that slipped through with a foreign key would become a row no database row stands behind.
#include "notify/ChangeRecordCheck.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "imdb/XMLString.h"
#include "notify/QTFTPDB_CNFEntry.h"
#include "platform/AsciiCase.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/PerfMonCache.h"

namespace {

constexpr SDI_SystemBitType kError = SDI_TFTP_SYSTEM | SDI_LEVEL_ERROR;
constexpr size_t kMaxKeyLength = 64;
// An int key: a sign and at most ten digits.
constexpr size_t kMaxIntKeyLength = 11;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isTagName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '_';
  });
}

bool isPlainInteger(std::string_view key) {
  const std::string_view digits = !key.empty() && key[0] == '-' ? key.substr(1) : key;
  return !digits.empty() && key.size() <= kMaxIntKeyLength &&
         std::all_of(digits.begin(), digits.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool isPlainKeyOf(std::string_view column, std::string_view key) {
  return column == "enum" ? isPlainInteger(key) : isPlainKey(key);
}

// The key the table reads, and every element of the key column wherever it stands.
bool hasPlainKeys(QTFTPDB_XMLString& record, const std::string& action, const std::string& column) {
  std::string key;
  const int found = action == "D" ? record.getOldGuid(column, key) : record.getNewGuid(column, key);
  if (found != QTFTPDB_XMLString::XMLString_Success || !isPlainKeyOf(column, key)) {
    return false;
  }
  const std::string open = "<" + column + ">";
  const std::string close = "</" + column + ">";
  for (size_t at = record.s.find(open); at != std::string::npos; at = record.s.find(open, at + 1)) {
    const size_t begin = at + open.size();
    const size_t end = record.s.find(close, begin);
    if (end == std::string::npos ||
        !isPlainKeyOf(column, std::string_view(record.s).substr(begin, end - begin))) {
      return false;
    }
  }
  return true;
}

// checkChangeRecord; `table` receives the table the record names, in lower case, once read.
ChangeRecordFault firstFault(const std::string& text, std::string& table) {
  if (std::all_of(text.begin(), text.end(), isBlank)) {
    return ChangeRecordFault::kEmpty;
  }
  if (!isWellFormedRecord(text)) {
    return ChangeRecordFault::kBrokenXml;
  }
  QTFTPDB_XMLString record;
  record.s = text;
  table = record.getTable();
  if (table.empty()) {
    return ChangeRecordFault::kNoTable;
  }
  const std::string action = record.getAction();
  if (action != "Q" && action != "I" && action != "U" && action != "D") {
    return ChangeRecordFault::kBadAction;
  }
  QTFTPDB_CNFTableIndex index{};
  if (!QTFTPDB_CNFEntry::FindTableName2TableIndex(table.c_str(), index)) {
    return ChangeRecordFault::kUnknownTable;
  }
  if (action == "Q") {
    return ChangeRecordFault::kNone;
  }
  return hasPlainKeys(record, action, std::string(kCNFKeyColumns[index]))
             ? ChangeRecordFault::kNone
             : ChangeRecordFault::kBadKey;
}

}  // namespace

const char* changeRecordFaultText(ChangeRecordFault fault) {
  switch (fault) {
    case ChangeRecordFault::kNone:
      return "none";
    case ChangeRecordFault::kEmpty:
      return "empty record";
    case ChangeRecordFault::kBrokenXml:
      return "broken XML";
    case ChangeRecordFault::kNoTable:
      return "no table";
    case ChangeRecordFault::kBadAction:
      return "unknown action";
    case ChangeRecordFault::kUnknownTable:
      return "unknown table";
    case ChangeRecordFault::kBadKey:
      return "key is not a plain identifier";
    case ChangeRecordFault::kOtherTable:
      return "table column disagrees";
  }
  return "unknown fault";
}

bool isPlainKey(std::string_view key) {
  return !key.empty() && key.size() <= kMaxKeyLength &&
         std::all_of(key.begin(), key.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0 || c == '-' || c == '_'; });
}

bool isWellFormedRecord(std::string_view text) {
  std::vector<std::string_view> open;
  bool rootClosed = false;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '<') {
      // Outside the root only blanks; inside, any text but "<".
      if (open.empty() && !isBlank(text[i])) {
        return false;
      }
      ++i;
      continue;
    }
    if (rootClosed) {
      return false;
    }
    const size_t end = text.find('>', i);
    if (end == std::string_view::npos) {
      return false;
    }
    const bool closing = text[i + 1] == '/';
    // An empty element, "<name/>", opens and closes at once.
    const bool empty = !closing && text[end - 1] == '/';
    const size_t nameBegin = i + (closing ? 2 : 1);
    const size_t nameEnd = empty ? end - 1 : end;
    const std::string_view name = text.substr(nameBegin, nameEnd - std::min(nameEnd, nameBegin));
    if (!isTagName(name)) {
      return false;
    }
    if (empty) {
      rootClosed = open.empty();
    } else if (closing) {
      if (open.empty() || open.back() != name) {
        return false;
      }
      open.pop_back();
      rootClosed = open.empty();
    } else {
      open.push_back(name);
    }
    i = end + 1;
  }
  return rootClosed;
}

ChangeRecordFault checkChangeRecord(const std::string& text) {
  std::string table;
  return firstFault(text, table);
}

ChangeRecordFault checkLoggedChangeRecord(std::string_view logTable, const std::string& text) {
  std::string table;
  if (const ChangeRecordFault fault = firstFault(text, table); fault != ChangeRecordFault::kNone) {
    return fault;
  }
  const bool same = platform::asciiLower(logTable) == table;
  return same ? ChangeRecordFault::kNone : ChangeRecordFault::kOtherTable;
}

void ChangeRecordRefusals::refuse(ChangeRecordFault fault, Clock::time_point now) {
  PerfMonCache::add(PERF_CHANGE_RECORDS_REFUSED, 1, true);
  // Traced under the lock so that the lines keep the order of the refusals; tracing calls
  // nothing back.
  std::scoped_lock lock(m_lock);
  if (m_tracedInWindow == 0 || now - m_windowStart >= kWindow) {
    if (m_untraced > 0) {
      tracef(kError, "Change record refused: %lu more since the last such line, not traced",
             m_untraced);
    }
    m_windowStart = now;
    m_tracedInWindow = 0;
    m_untraced = 0;
  }
  if (m_tracedInWindow < kTracedPerWindow) {
    ++m_tracedInWindow;
    tracef(kError, "Change record refused: %s", changeRecordFaultText(fault));
  } else {
    ++m_untraced;
  }
}
