// The two readers of the change log. SQLite serialises writers, so seq order is commit order
// and every record it shows is final. PostgreSQL draws seq values before commit: a record with a
// lower seq may commit after a higher one, so records are released only up to a seq that no
// running transaction can still fill in (see PostgresCursor).
#include "platform/notify/ChangeLogCursor.h"

#include <deque>

#include "platform/dbl/Connector.h"
#include "platform/odbc/PreparedStatement.h"
#include "platform/odbc/ResultSet.h"
#include "platform/odbc/SQLException.h"

namespace platform::notify {

namespace {

// The first column of the one row `sql` gives.
long long singleNumber(dbl::Connector& connector, const std::string& sql) {
  const dbl::XResultSetPtr rs = connector.executeQuery(sql);
  if (!rs || !rs->next()) {
    throw odbc::SQLException("change log: no row from \"" + sql + "\"", "HY000");
  }
  return rs->getLong(1);
}

std::vector<ChangeRecord> readRecords(dbl::Connector& connector,
                                      const dbl::PreparedStatementPtr& statement) {
  std::vector<ChangeRecord> records;
  const dbl::XResultSetPtr rs = connector.executeQuery(statement);
  while (rs && rs->next()) {
    records.push_back({rs->getLong("seq"), rs->getString("tablename"), rs->getString("record")});
  }
  return records;
}

class SqliteCursor : public ChangeLogCursor {
 public:
  explicit SqliteCursor(dbl::Connector& connector)
      : m_connector(connector),
        m_select(connector.prepareStatement(
            "SELECT seq, tablename, record FROM qtftp_changelog WHERE seq > ? ORDER BY seq "
            "LIMIT ?")) {}

  // platform::notify::ChangeLogCursor
  ChangeLogPosition start() override { return {high(), 0, ""}; }
  long long high() override {
    // The AUTOINCREMENT counter, which pruning the log never lowers.
    return singleNumber(m_connector,
                        "SELECT coalesce((SELECT seq FROM sqlite_sequence "
                        "WHERE name = 'qtftp_changelog'), 0)");
  }
  std::vector<ChangeRecord> fetch(const ChangeLogPosition& from, int limit,
                                  long long& finalUpTo) override {
    m_select->setLong(1, static_cast<long>(from.last));
    m_select->setInt(2, limit);
    std::vector<ChangeRecord> records = readRecords(m_connector, m_select);
    finalUpTo = records.empty() ? from.last : records.back().seq;
    return records;
  }

 private:
  dbl::Connector& m_connector;
  const dbl::PreparedStatementPtr m_select;
};

// A seq value becomes final once every transaction that may have drawn a value at or below it
// has ended. When the sequence's high mark H has moved, the reader takes a fresh transaction id
// N right after reading H: any transaction that drew a value <= H had its id before that, so
// its id is below N. (A snapshot's xmax is no such bound: it follows the latest completed
// transaction, and running ones above it are not listed.) Once a later snapshot's xmin (the
// oldest running id) has passed N, all of them have ended and every record up to H is final.
// An idle log takes no ids. Row locks make two changes of one row draw their seq values in
// commit order, so handing out final records in seq order keeps each row's history.
class PostgresCursor : public ChangeLogCursor {
 public:
  explicit PostgresCursor(dbl::Connector& connector)
      : m_connector(connector),
        m_select(connector.prepareStatement(
            "SELECT seq, tablename, record FROM qtftp_changelog WHERE seq > ? AND seq <= ? "
            "AND (seq > ? OR NOT txid_visible_in_snapshot(txid, CAST(? AS txid_snapshot))) "
            "ORDER BY seq LIMIT ?")) {}

  // platform::notify::ChangeLogCursor
  ChangeLogPosition start() override {
    const long long high = this->high();
    const Snapshot now = snapshot(true);
    remember(high, now.next);
    // Everything up to the start mark may still hold records of transactions running now:
    // begin below all of them and filter by the snapshot.
    return {0, high, now.text};
  }
  long long high() override {
    return singleNumber(m_connector,
                        "SELECT CASE WHEN is_called THEN last_value ELSE last_value - 1 END "
                        "FROM qtftp_changelog_seq_seq");
  }
  std::vector<ChangeRecord> fetch(const ChangeLogPosition& from, int limit,
                                  long long& finalUpTo) override {
    const long long high = this->high();
    const long long covered = m_pending.empty() ? m_final : m_pending.back().high;
    if (high > covered) {
      remember(high, snapshot(true).next);
    }
    const long long xmin = snapshot(false).xmin;
    while (!m_pending.empty() && m_pending.front().next < xmin) {
      m_final = m_pending.front().high;
      m_pending.pop_front();
    }
    finalUpTo = std::max(m_final, from.last);
    if (m_final <= from.last) {
      return {};
    }
    m_select->setLong(1, static_cast<long>(from.last));
    m_select->setLong(2, static_cast<long>(m_final));
    m_select->setLong(3, static_cast<long>(from.startHigh));
    m_select->setString(4, from.startSnapshot.empty() ? kEmptySnapshot : from.startSnapshot);
    m_select->setInt(5, limit);
    return readRecords(m_connector, m_select);
  }

 private:
  struct Snapshot {
    long long next = 0;  // a transaction id taken now, when asked for
    long long xmin = 0;
    std::string text;
  };
  struct Mark {
    long long high;
    long long next;
  };
  // Marks wait only while a transaction runs; a long one must not make them grow unbounded.
  static constexpr size_t kMaxPending = 256;
  // Stands in for a missing start snapshot; such a position has start mark 0, so the snapshot
  // filter never decides anything.
  static constexpr const char* kEmptySnapshot = "1:1:";

  // The current snapshot; with `takeId`, also a fresh transaction id (the statement's own,
  // which ends with it).
  Snapshot snapshot(bool takeId) {
    const dbl::XResultSetPtr rs =
        m_connector.executeQuery(std::string("SELECT ") + (takeId ? "txid_current()" : "0") +
                                 " AS next, txid_snapshot_xmin(s) AS xmin, CAST(s AS text) AS snap "
                                 "FROM (SELECT txid_current_snapshot() AS s) AS q");
    if (!rs || !rs->next()) {
      throw odbc::SQLException("change log: no snapshot", "HY000");
    }
    return {rs->getLong("next"), rs->getLong("xmin"), rs->getString("snap")};
  }

  void remember(long long high, long long next) {
    if (m_pending.size() >= kMaxPending) {
      m_pending.back() = {high, next};  // later id: final later, never too early
      return;
    }
    m_pending.push_back({high, next});
  }

  dbl::Connector& m_connector;
  const dbl::PreparedStatementPtr m_select;
  std::deque<Mark> m_pending;  // oldest first; high and next both rise along the queue
  long long m_final = 0;       // every seq at or below it is final
};

}  // namespace

std::unique_ptr<ChangeLogCursor> ChangeLogCursor::create(dbl::Connector& connector) {
  if (connector.dialect().backend() == dbl::Dialect::Backend::PostgreSQL) {
    return std::make_unique<PostgresCursor>(connector);
  }
  return std::make_unique<SqliteCursor>(connector);
}

}  // namespace platform::notify
