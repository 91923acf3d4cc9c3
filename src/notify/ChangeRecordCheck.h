// The checks a change record passes before anything applies it, and the report of one that
// fails. Anyone with write access to the database can put any text into the change log, under
// any table column, so the change-notification server checks every record it takes from the raw
// queue together with its table column (the listener an empty one, the monitor or, at start-up,
// the configuration thread the rest) and the entry checks again whatever text it is handed. The
// checks are pure functions for any thread; the report locks.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

// Why a record is refused; kNone for one that may be applied.
enum class ChangeRecordFault {
  kNone,
  kEmpty,         // no text, or blanks only
  kBrokenXml,     // not one well-formed element of nested tags and text
  kNoTable,       // no table element, or an empty one
  kBadAction,     // an action other than exactly "Q", "I", "U" or "D"
  kUnknownTable,  // a table whose changes are not notified
  kBadKey,        // the row's key missing, or not a plain identifier (an integer for "enum")
  kOtherTable,    // the change log's table column empty, or naming another table than the text
};

// The reason as the trace writes it.
const char* changeRecordFaultText(ChangeRecordFault fault);

// The first fault of the record, in the order of the enumeration; kNone when it may be applied.
// A query record ("Q") is not looked at beyond its action: nothing applies it.
[[nodiscard]] ChangeRecordFault checkChangeRecord(const std::string& text);

// The first fault of a record that the change log holds under the table column `logTable`: the
// faults of its text first, then kOtherTable unless the column names the table of the text's
// table element (letter case ignored). The subscription goes by the column and the tables by
// the element: where they differ, the row in memory would no longer be the database's.
[[nodiscard]] ChangeRecordFault checkLoggedChangeRecord(std::string_view logTable,
                                                        const std::string& text);

// Whether the text is one element: tags of letters, digits and "_" (no attributes), each closed
// in order or empty ("<name/>"), text without "<" between them, nothing but blanks around the
// root.
[[nodiscard]] bool isWellFormedRecord(std::string_view text);

// design.md §7: a key that a change record carries may stand between quotes in SQL only when it
// is 1 to 64 letters, digits, "-" and "_" (the database's identifiers).
[[nodiscard]] bool isPlainKey(std::string_view key);

// Counts every refused record (the "ChangeRecordsRefused" counter) and traces it with its
// reason, never its text, which may hold secrets: at most kTracedPerWindow lines in each kWindow,
// so that a flood cannot fill the trace; the records refused beyond that are summed up in one
// line when the next window's first refusal is traced. The entry keeps the process's one report.
class ChangeRecordRefusals {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kTracedPerWindow = 10;
  static constexpr std::chrono::seconds kWindow{60};

  // Counts and, within the limit, traces one refused record.
  void refuse(ChangeRecordFault fault, Clock::time_point now = Clock::now());

 private:
  std::mutex m_lock;
  Clock::time_point m_windowStart{};  // guarded by m_lock
  int m_tracedInWindow = 0;           // guarded by m_lock
  unsigned long m_untraced = 0;       // guarded by m_lock
};
