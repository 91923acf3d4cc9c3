// Reads the change-log table qtftp_changelog (filled by the generated triggers) for the
// change-notification client: the records after a position that no later commit can still
// overtake, oldest first. One variant per backend; each uses its own connector from the one
// thread that owns the client.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace dbl {
class Connector;
}

namespace platform::notify {

// Where a reader of the change log stands. Copied freely; the client keeps one per subscriber
// name for the whole process, so that a client made again after a lost connection resumes.
struct ChangeLogPosition {
  long long last = 0;  // seq of the last record handed out or passed over
  // PostgreSQL: the log's high mark and the snapshot at the first subscription. Records at or
  // below that mark still count when their transaction was running in that snapshot: they
  // commit after the subscription and the table load may not have seen them.
  long long startHigh = 0;
  std::string startSnapshot;
};

struct ChangeRecord {
  long long seq = 0;
  std::string table;
  std::string text;
};

class ChangeLogCursor {
 public:
  virtual ~ChangeLogCursor() = default;

  // The cursor for the backend that `connector` reaches; it keeps using that connector.
  static std::unique_ptr<ChangeLogCursor> create(dbl::Connector& connector);

  // The position at the log's current end. Throws odbc::SQLException.
  virtual ChangeLogPosition start() = 0;
  // The highest seq ever given out; below `last` of a position when the log was made anew.
  virtual long long high() = 0;
  // Up to `limit` final records after `from`, in seq order. `finalUpTo` receives a seq up to
  // which every record is final: when fewer than `limit` came back, nothing else at or below
  // it will ever follow. Throws odbc::SQLException.
  virtual std::vector<ChangeRecord> fetch(const ChangeLogPosition& from, int limit,
                                          long long& finalUpTo) = 0;
};

}  // namespace platform::notify
