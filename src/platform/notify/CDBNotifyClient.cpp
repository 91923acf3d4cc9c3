// The change-notification client over the change log: polls the log through the backend's
// cursor, buffers one batch, hands the records of the subscribed tables out one by one and keeps
// the position of each subscriber name for the whole process.
#include "platform/notify/CDBNotifyClient.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <map>

#include "platform/AsciiCase.h"
#include "platform/dbl/Connector.h"
#include "platform/odbc/PreparedStatement.h"
#include "platform/odbc/SQLException.h"
#include "platform/trace/SDITrace.h"

using platform::notify::ChangeLogCursor;
using platform::notify::ChangeLogPosition;

namespace {

// Records read from the log per poll; a longer backlog is read on the next poll at once.
constexpr int kBatch = 500;

// The position of every subscriber name. It outlives the clients on purpose: the listener
// drops a client whose connection was lost and subscribes a new one, which must go on where
// the old one stopped.
class Positions {
 public:
  static Positions& instance() {
    static Positions positions;
    return positions;
  }
  std::optional<ChangeLogPosition> find(const std::string& name) {
    std::scoped_lock lock(m_lock);
    const auto it = m_byName.find(name);
    return it == m_byName.end() ? std::nullopt : std::optional(it->second);
  }
  void store(const std::string& name, const ChangeLogPosition& position) {
    std::scoped_lock lock(m_lock);
    m_byName[name] = position;
  }
  void advance(const std::string& name, long long last) {
    std::scoped_lock lock(m_lock);
    ChangeLogPosition& position = m_byName[name];
    position.last = std::max(position.last, last);
  }

 private:
  std::mutex m_lock;
  std::map<std::string, ChangeLogPosition> m_byName;  // guarded by m_lock
};

}  // namespace

CDBNotifyClient::CDBNotifyClient(const std::string& name) : m_name(name) {
  try {
    m_connector = std::make_unique<dbl::Connector>();
    m_cursor = ChangeLogCursor::create(*m_connector);
  } catch (const odbc::SQLException& e) {
    m_cursor.reset();
    m_connector.reset();
    lose(e.getMessage());
  }
}

CDBNotifyClient::~CDBNotifyClient() = default;

bool CDBNotifyClient::Subscribe(const std::string& table) {
  if (!isRunning()) {
    return false;
  }
  m_tables.insert(platform::asciiLower(table));
  if (m_positioned) {
    return true;
  }
  try {
    const std::optional<ChangeLogPosition> resumed = Positions::instance().find(m_name);
    if (!resumed) {
      Positions::instance().store(m_name, m_cursor->start());
    } else if (m_cursor->high() < resumed->last) {
      // The log was made anew (a new database): its old positions mean nothing.
      tracef(SDI_TFTP_ALL | SDI_LEVEL_ERROR,
             "CDBNotifyClient(%s): change log restarted below position %lld, reading from its end",
             m_name.c_str(), resumed->last);
      Positions::instance().store(m_name, m_cursor->start());
    }
    m_positioned = true;
    return true;
  } catch (const odbc::SQLException& e) {
    lose(e.getMessage());
    return false;
  }
}

std::string CDBNotifyClient::GetBlocked(long timeoutMs) {
  std::string table;
  return GetBlocked(timeoutMs, table);
}

std::string CDBNotifyClient::GetBlocked(long timeoutMs, std::string& table) {
  table.clear();
  const bool limited = timeoutMs > 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (isRunning()) {
    while (!m_waiting.empty()) {
      if (std::optional<platform::notify::ChangeRecord> record = handOut()) {
        table = std::move(record->table);
        return std::move(record->text);
      }
    }
    if (poll()) {
      continue;
    }
    std::chrono::nanoseconds wait = kPollInterval;
    if (limited) {
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::nanoseconds::zero()) {
        break;
      }
      wait = std::min(wait, std::chrono::nanoseconds(left));
    }
    std::unique_lock lock(m_wakeLock);
    m_wake.wait_for(lock, wait, [this] { return m_stopped.load(); });
  }
  return {};
}

void CDBNotifyClient::Stop() {
  {
    std::scoped_lock lock(m_wakeLock);
    m_stopped = true;
  }
  m_wake.notify_all();
}

bool CDBNotifyClient::Prune() {
  const std::optional<ChangeLogPosition> position = Positions::instance().find(m_name);
  if (!m_positioned || !isRunning() || !position) {
    return false;
  }
  m_lastPrune = std::chrono::steady_clock::now();
  char host[256] = "";
  ::gethostname(host, sizeof host - 1);
  const std::string reader = m_name + "@" + host;
  const long long now = static_cast<long long>(std::time(nullptr));
  const long long expired =
      now - std::chrono::duration_cast<std::chrono::seconds>(kReaderExpiry).count();
  try {
    const dbl::PreparedStatementPtr record = m_connector->prepareStatement(
        "INSERT INTO qtftp_changelog_reader (reader, seq, seen) VALUES (?, ?, ?) "
        "ON CONFLICT (reader) DO UPDATE SET seq = excluded.seq, seen = excluded.seen");
    record->setString(1, reader);
    record->setLong(2, static_cast<long>(position->last));
    record->setLong(3, static_cast<long>(now));
    record->executeUpdate();
    const dbl::PreparedStatementPtr prune = m_connector->prepareStatement(
        "DELETE FROM qtftp_changelog WHERE seq <= "
        "(SELECT min(seq) FROM qtftp_changelog_reader WHERE seen >= ?)");
    prune->setLong(1, static_cast<long>(expired));
    const int removed = prune->executeUpdate();
    if (removed > 0) {
      tracef(SDI_TFTP_ALL | SDI_LEVEL_DETAILED,
             "CDBNotifyClient(%s): %d change-log records read by every reader removed",
             m_name.c_str(), removed);
    }
    return true;
  } catch (const odbc::SQLException& e) {
    lose(e.getMessage());
    return false;
  }
}

bool CDBNotifyClient::poll() {
  if (!m_positioned || !isRunning()) {
    return false;
  }
  if (std::chrono::steady_clock::now() - m_lastPrune >= kPruneInterval && !Prune()) {
    return false;
  }
  try {
    const std::optional<ChangeLogPosition> from = Positions::instance().find(m_name);
    long long finalUpTo = 0;
    std::vector<platform::notify::ChangeRecord> records =
        m_cursor->fetch(from.value_or(ChangeLogPosition{}), kBatch, finalUpTo);
    if (records.empty()) {
      // Nothing final lies between the position and finalUpTo: later reads start there.
      Positions::instance().advance(m_name, finalUpTo);
      return false;
    }
    std::move(records.begin(), records.end(), std::back_inserter(m_waiting));
    return true;
  } catch (const odbc::SQLException& e) {
    lose(e.getMessage());
    return false;
  }
}

std::optional<platform::notify::ChangeRecord> CDBNotifyClient::handOut() {
  platform::notify::ChangeRecord record = std::move(m_waiting.front());
  m_waiting.pop_front();
  Positions::instance().advance(m_name, record.seq);
  // The triggers always name their table; a record without one was written past them, and
  // passing it over here would hide it from the subscriber, which counts what it refuses.
  if (!record.table.empty() && m_tables.count(platform::asciiLower(record.table)) == 0) {
    return std::nullopt;
  }
  return record;
}

void CDBNotifyClient::lose(const std::string& reason) {
  // Records read but not handed out are read again by the next client of this name.
  m_waiting.clear();
  m_lost = true;
  tracef(SDI_TFTP_ALL | SDI_LEVEL_ERROR, "CDBNotifyClient(%s): change log unreadable: %s",
         m_name.c_str(), reason.c_str());
}
