// Shared by the change-notification tests: change records written as the triggers write them, a
// host that records what the server asked of the service, and the draining of the event list.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "generated/imdb/Registry.h"
#include "imdb/XMLString.h"
#include "notify/CQtftpChangeNotifyServer.h"
#include "notify/QTFTPDB_CNFEntry.h"

namespace qtftp::test {

using Columns = std::vector<std::pair<std::string, std::string>>;

// Values go in as given, with no escaping, so tests can put markup or entities such as &amp; into
// a value; part("new", {{"pkid","l1"}}) gives "<new><pkid>l1</pkid></new>".
inline std::string part(const char* tag, const Columns& columns) {
  std::string text = std::string("<") + tag + ">";
  for (const auto& [name, value] : columns) {
    text += "<" + name + ">" + value + "</" + name + ">";
  }
  return text + "</" + tag + ">";
}

// One change record: I carries <new>, U <old> and <new>, D <old>.
inline std::string changeText(const std::string& table, const std::string& action,
                              const Columns& oldColumns, const Columns& newColumns) {
  // Type and time are fixed (DB, 0), and the table and action are inserted unescaped, so an empty
  // table gives an empty <table> element.
  std::string text = "<msg><type>DB</type><table>" + table + "</table><action>" + action +
                     "</action><time>0</time>";
  if (action != "I") {
    text += part("old", oldColumns);
  }
  if (action != "D") {
    text += part("new", newColumns);
  }
  return text + "</msg>";
}

// Applies a record straight to its table (no entry, no callback).
inline void storeRow(const std::string& text) {
  // A nonzero error fails the test; an ASSERT here ends only storeRow, and the calling test goes
  // on, already marked failed.
  int error = 0;
  QTFTPDB_XMLString record(text, error);
  ASSERT_EQ(error, 0) << text;
  QTFTPDB_CNFTableIndex index{};
  // The record's table name must map to a table index, which is then cast to the index over all
  // tables so its table can apply the record.
  ASSERT_TRUE(QTFTPDB_CNFEntry::FindTableName2TableIndex(record.getTable().c_str(), index));
  ASSERT_TRUE(
      qtftpdb_get_table(static_cast<QTFTPDB_AllTableIndex>(index)).process_cnf(record, nullptr));
}

// Each answer comes from the test's Seen, and each call the server makes is counted or recorded
// there, so a test can set up replies and then check what was asked.
class RecordingHost : public ChangeNotifyHost {
 public:
  struct Seen {
    bool secure = false;
    bool enterpriseService = false;
    bool certificateRelated = false;
    int caBuilds = 0;
    int wakeUps = 0;
    std::vector<std::pair<int, std::string>> refreshes;
    std::vector<std::string> rollbackValues;
  };
  explicit RecordingHost(Seen& seen) : m_seen(seen) {}

  // ChangeNotifyHost
  void changesQueued() override { ++m_seen.wakeUps; }
  bool clusterIsSecure() override { return m_seen.secure; }
  void buildCAConfig() override { ++m_seen.caBuilds; }
  void refreshIMDB(int tableId, const std::string& where) override {
    m_seen.refreshes.emplace_back(tableId, where);
  }
  bool certificateRelatedToITL(const std::string&, std::string&, std::string&, int) override {
    return m_seen.certificateRelated;
  }
  bool certificateMapRelatedToITL(const std::string&, int) override {
    return m_seen.certificateRelated;
  }
  void setRollbackToPreRookmoorFlag(const std::string& value) override {
    m_seen.rollbackValues.push_back(value);
  }
  bool isEnterpriseService(const std::string&) override { return m_seen.enterpriseService; }

 private:
  // A reference, so the Seen must outlive the host.
  Seen& m_seen;
};

struct QueuedEvent {
  CHANGE_NOTIFY type;
  std::string key;
  int tableId;
  CNF_BUILD_INFO info;
  CNF_OFFCLUSTER_INFO oc;
};

// Calls GetEvent until it returns false, so the event list is left empty; the same info and oc are
// passed on each call, and each event stores its own copy of them.
inline std::vector<QueuedEvent> drain(CQtftpChangeNotifyServer& server) {
  std::vector<QueuedEvent> events;
  CHANGE_NOTIFY type{};
  CNF_BUILD_INFO info;
  CNF_OFFCLUSTER_INFO oc;
  while (server.GetEvent(type, info, oc)) {
    events.push_back({type, info.Pkid, info.tableId, info, oc});
  }
  return events;
}

}  // namespace qtftp::test
