// The platform's change-notification client: the service's change-notification listener makes
// one per subscription ("qtftpdb"), subscribes the tables it mirrors and waits in GetBlocked for
// each change record that the database triggers appended to the change log, in commit order.
// Subscribe, GetBlocked and isRunning are called by the one listener thread; Stop may be called
// from any thread and ends a GetBlocked in progress.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/notify/ChangeLogCursor.h"

namespace dbl {
class Connector;
}

class CDBNotifyClient {
 public:
  // How often the change log is read while nothing is waiting. The client polls on both
  // backends: SQLite has no cross-process wake-up, and the PostgreSQL driver gives no way to
  // wait for the triggers' pg_notify through ODBC. A poll that finds nothing costs one query on
  // SQLite and two on PostgreSQL; a change reaches the listener within about one interval.
  static constexpr std::chrono::milliseconds kPollInterval{100};

  // Connects to the default data source as the subscriber `name`. A database that cannot be
  // reached leaves the client not running (isRunning() false), so that the caller's usual
  // retry applies; nothing here throws a database error.
  explicit CDBNotifyClient(const std::string& name);
  virtual ~CDBNotifyClient();
  CDBNotifyClient(const CDBNotifyClient&) = delete;
  CDBNotifyClient& operator=(const CDBNotifyClient&) = delete;

  // Adds a table (any letter case) to the subscription. The first subscription of `name` in
  // this process fixes where reading starts: records committed before it are not handed out.
  // A later client of the same name goes on where the last one stopped, so a lost connection
  // loses no record. False, and the client no longer running, when the change log cannot be
  // read.
  bool Subscribe(const std::string& table);

  // Waits for the next record of a subscribed table and returns its text. `timeoutMs` above 0
  // limits the wait (then an empty text on time-out); 0 or less waits without limit. Returns
  // an empty text at once after Stop() or once the connection is lost (isRunning() false).
  // A record whose table column is empty is handed out as well: the column names no table to
  // pass it over for, and only the subscriber can tell what its text is.
  std::string GetBlocked(long timeoutMs);
  // The same, and `table` receives the record's table column as the log holds it (empty with
  // an empty text), so that the subscriber can compare it with the table the text names.
  std::string GetBlocked(long timeoutMs, std::string& table);

  // Ends the subscription; a GetBlocked in progress returns within one poll interval.
  void Stop();

  // False once stopped or once the database could not be read.
  bool isRunning() const { return !m_stopped && !m_lost; }

  // How often a running client records its position and prunes the log by itself.
  static constexpr std::chrono::seconds kPruneInterval{60};
  // A reader not seen for this long no longer holds records back (a node gone for good).
  static constexpr std::chrono::hours kReaderExpiry{24};

  // Records where this subscriber (name and host) stands in qtftp_changelog_reader and deletes
  // the records that every reader seen within kReaderExpiry has read: the log follows the
  // slowest reader and does not grow without bound. Listener thread; false when the database
  // failed (the client is then no longer running).
  bool Prune();

 private:
  // Reads the log once; true when records were taken into m_waiting.
  bool poll();
  // Takes the oldest waiting record and moves the shared position past it; the record when its
  // table is subscribed or its table column empty.
  std::optional<platform::notify::ChangeRecord> handOut();
  // The database failed: the subscription is lost.
  void lose(const std::string& reason);

  // Set by the constructor.
  const std::string m_name;
  std::unique_ptr<dbl::Connector> m_connector;                  // null when it could not connect
  std::unique_ptr<platform::notify::ChangeLogCursor> m_cursor;  // null with it

  // Used by the listener thread only.
  std::set<std::string> m_tables;  // lower case
  std::deque<platform::notify::ChangeRecord> m_waiting;
  bool m_positioned = false;
  std::chrono::steady_clock::time_point m_lastPrune{};

  std::atomic<bool> m_stopped{false};
  std::atomic<bool> m_lost{false};
  std::mutex m_wakeLock;  // with m_wake, lets Stop() cut a wait between polls short
  std::condition_variable m_wake;
};
