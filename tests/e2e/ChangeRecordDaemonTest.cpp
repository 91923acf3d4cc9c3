// Change records written straight into the running daemon's change log, as any database user
// could (the demo cluster of tools/clustergen in SQLite and in PostgreSQL): a forged update of a
// demo phone's first line, its key no plain identifier, malformed records (broken XML, an
// unknown action, an empty record, an unknown table) and records filed under an empty table
// column or another table's (one broken, two good updates of a second phone's first line) are
// refused, each traced once with its reason and none of its text, and counted in the
// "ChangeRecordsRefused" line of "perfmon.txt". The real update of the first line written after
// them shows in the phone's next fetch; no phantom line does, and the second phone's file stays
// as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "e2e/DaemonHarness.h"

namespace {

using namespace std::chrono_literals;
using qtftp::test::DaemonHarness;

constexpr const char* kPhoneFile = "KXP00AA00BB0001.cnf.xml";
constexpr const char* kOtherPhoneFile = "KXP00AA00BB0002.cnf.xml";

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

class ChangeRecordDaemonTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    qtftp::test::DaemonOptions options;
    options.postgres = GetParam();
    if (const std::string failed = harness.prepare(options); !failed.empty()) {
      GTEST_SKIP() << failed;
    }
    ASSERT_TRUE(harness.loadDemoCluster(4));
    ASSERT_TRUE(harness.start());
    ASSERT_TRUE(harness.waitFor("Configuration thread started")) << harness.collect();
  }

  // Fetches url until the body holds `text`, for at most `limit`; the last body fetched.
  std::string fetchUntil(const std::string& url, const std::string& text,
                         std::chrono::seconds limit) {
    std::string body;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      body = harness.fetch(url);
      if (body.find(text) != std::string::npos) {
        return body;
      }
      std::this_thread::sleep_for(500ms);
    }
    return body;
  }
  static std::string tftp(const std::string& name) { return "tftp://10.9.0.1/" + name; }

  DaemonHarness harness;
};

// A record written into the change log and the reason it is refused with.
struct BadRecord {
  const char* reason;
  std::string insert;  // the SQL statement that writes it
};

// Line 1 of `phone`, as m, for a SELECT.
std::string lineOf(const char* phone) {
  return std::string(
             " FROM devicenumplanmap m JOIN device d ON d.pkid = m.fkdevice WHERE d.name = '") +
         phone + "' AND m.numplanindex = 1";
}

// An update of line 1 of `phone` under the table column `column` that gives it the key `key` (a
// piece of the SQL text literal) and a label of its own.
std::string relabel(const std::string& column, const std::string& key, const char* phone) {
  return "INSERT INTO qtftp_changelog (tablename, record) SELECT '" + column +
         "', '<msg><type>DB</type><table>devicenumplanmap</table><action>U</action><time>0</time>"
         "<old><pkid>' || m.pkid || '</pkid><fkdevice>' || m.fkdevice || '</fkdevice></old>"
         "<new><pkid>" +
         key +
         "</pkid><fkdevice>' || m.fkdevice || '</fkdevice>"
         "<fknumplan>' || m.fknumplan || '</fknumplan><numplanindex>1</numplanindex>"
         "<label>Phantom s3cret</label><display>Phantom</display></new></msg>'" +
         lineOf(phone) + ";";
}

std::string changeLogRow(const char* column, const char* record) {
  return std::string("INSERT INTO qtftp_changelog (tablename, record) VALUES ('") + column +
         "', '" + record + "');";
}

TEST_P(ChangeRecordDaemonTest, BadRecordsAreRefusedCountedAndTracedAndTheRealChangeShows) {
  // The first fetch waits for the start-up build (a minute, for a busy machine); a change is
  // applied within a second or two, the counters pushed every second.
  const std::string before = fetchUntil(tftp(kPhoneFile), "<featureLabel>Line 1<", 60s);
  ASSERT_NE(before.find("<featureLabel>Line 1<"), std::string::npos)
      << before.substr(0, 600) << harness.collect();
  const std::string otherBefore = fetchUntil(tftp(kOtherPhoneFile), "<featureLabel>", 20s);
  ASSERT_NE(otherBefore.find("<featureLabel>"), std::string::npos) << otherBefore.substr(0, 600);

  // The forged update takes the phone's real line 1 and gives it a key of its own; the records
  // filed under no table or another table's name the other phone's line 1 with its real key.
  // Every bad record carries "s3cret", which the trace must never show.
  const std::string realKey = "' || m.pkid || '";
  const char* const broken =
      "<msg><table>devicenumplanmap</table><action>U</action><new><label>s3cret</label></new>";
  const BadRecord bad[] = {
      {"key is not a plain identifier",
       relabel("devicenumplanmap", "s3cret'' OR ''1''=''1", "KXP00AA00BB0001")},
      {"broken XML", changeLogRow("devicenumplanmap", broken)},
      {"unknown action",
       changeLogRow("devicenumplanmap",
                    "<msg><table>devicenumplanmap</table><action>X</action><new><pkid>a1</pkid>"
                    "<label>s3cret</label></new></msg>")},
      {"empty record", changeLogRow("devicenumplanmap", "")},
      {"unknown table",
       changeLogRow("devicenumplanmap",
                    "<msg><table>nowhere</table><action>I</action><new><pkid>a2</pkid>"
                    "<label>s3cret</label></new></msg>")},
      {"broken XML", changeLogRow("", broken)},
      {"table column disagrees", relabel("", realKey, "KXP00AA00BB0002")},
      {"table column disagrees", relabel("device", realKey, "KXP00AA00BB0002")},
  };
  std::string sql;
  std::map<std::string, size_t> traced;  // the lines each reason must have
  for (const BadRecord& record : bad) {
    sql += record.insert;
    ++traced[record.reason];
  }
  const std::string real =
      "UPDATE devicenumplanmap SET label = 'Front desk' WHERE pkid = "
      "(SELECT m.pkid" +
      lineOf("KXP00AA00BB0001") + ");";
  ASSERT_TRUE(harness.runSql(sql + real));

  const std::string after = fetchUntil(tftp(kPhoneFile), "<featureLabel>Front desk<", 20s);
  EXPECT_NE(after.find("<featureLabel>Front desk<"), std::string::npos)
      << after.substr(0, 600) << harness.collect();
  EXPECT_EQ(after.find("Phantom"), std::string::npos) << after.substr(0, 600);
  EXPECT_EQ(occurrences(after, "<featureLabel>"), occurrences(before, "<featureLabel>"));
  // Applied in commit order: the real change shows, so the records before it are done with.
  EXPECT_EQ(harness.fetch(tftp(kOtherPhoneFile)), otherBefore);

  const std::string refused = "ChangeRecordsRefused " + std::to_string(std::size(bad));
  const std::string perfmon = fetchUntil(tftp("perfmon.txt"), refused, 10s);
  EXPECT_NE(perfmon.find(refused), std::string::npos) << perfmon;
  const std::string trace = harness.collect();
  for (const auto& [reason, lines] : traced) {
    EXPECT_EQ(occurrences(trace, "Change record refused: " + reason), lines) << reason;
  }
  EXPECT_EQ(trace.find("s3cret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Databases, ChangeRecordDaemonTest, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PostgreSQL" : "SQLite"; });

}  // namespace
