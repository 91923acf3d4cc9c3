// The start-up load of every table from a real SQLite file and a real PostgreSQL database made
// with the generated schema: each table is read in the load order with its trace line, the rows
// arrive intact over batch boundaries, and a table that cannot be read stops the load with the
// database's message instead of passing for an empty table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SchemaDatabaseTest.h"
#include "generated/imdb/telvanegroup.h"
#include "generated/imdb/telvanegroupmember.h"
#include "generated/imdb/typeclass.h"
#include "generated/loader/TableReaders.h"
#include "platform/odbc/SQLException.h"
#include "service/IMDBLoad.h"
#include "service/TraceCapture.h"
#include "servicecore/PerfMonCache.h"

namespace qtftp::test {
namespace {

// 1,300 members (two full batches and a rest), awkward texts, keys 0 and negative.
const char* const kSeed =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1300) "
    "INSERT INTO telvanegroupmember (pkid, fktelvane, fktelvanegroup, priority) "
    "SELECT 'm' || i, 't' || (i % 3), NULL, i FROM n;"
    "INSERT INTO typeclass (enum, moniker, name) VALUES (0, 'CLASS_ZERO', 'It''s \"A&B\" <z>');"
    "INSERT INTO typeclass (enum, moniker, name) VALUES (-4, NULL, 'Zürich');"
    "INSERT INTO telvanegroup (pkid, name, tftpdefault) VALUES ('g1', 'null', 1);"
    "INSERT INTO telvanegroup (pkid, name, tftpdefault) VALUES ('', 'no key', 0);";

class StartupLoadTest : public SchemaDatabaseTest {};

// The table names of the per-table trace lines, in order, and the lines themselves.
std::vector<std::string> tableLines(const TraceCapture& trace, std::vector<std::string>& names) {
  std::vector<std::string> lines;
  const std::string head = "main -- Table:name=";
  for (const std::string& line : trace.lines()) {
    if (line.rfind(head, 0) == 0) {
      names.push_back(line.substr(head.size(), line.find(':', head.size()) - head.size()));
      lines.push_back(line);
    }
  }
  return lines;
}

TEST_P(StartupLoadTest, LoadsEveryTableInOrderWithATraceLineEach) {
  m_shell->run(kSeed);
  TraceCapture trace;
  IMDBLoader().loadAll();

  std::vector<std::string> names;
  const std::vector<std::string> lines = tableLines(trace, names);
  std::vector<std::string> order;
  for (const QTFTPDB_LoadStep& step : QTFTPDB_dBLoad::loadOrder()) {
    order.emplace_back(step.name);
  }
  EXPECT_EQ(names, order);
  EXPECT_TRUE(trace.contains("-- Read QTFTPDB Tables BEGIN."));
  EXPECT_TRUE(trace.contains("-- Read QTFTPDB Tables END [" + std::to_string(dbLoadupTime.load()) +
                             " seconds]."));
  // The end line follows the last table's line.
  const auto& all = trace.lines();
  const auto end = std::find_if(all.begin(), all.end(), [](const std::string& line) {
    return line.starts_with("-- Read QTFTPDB Tables END");
  });
  ASSERT_NE(end, all.end());
  EXPECT_EQ(std::find_if(end, all.end(),
                         [](const std::string& line) { return line.starts_with("main -- "); }),
            all.end());
  const auto lineOf = [&](const std::string& table) {
    for (const std::string& line : lines) {
      if (line.starts_with("main -- Table:name=" + table + ":")) {
        return line;
      }
    }
    return std::string();
  };
  EXPECT_TRUE(lineOf("telvanegroupmember")
                  .starts_with("main -- Table:name=telvanegroupmember:total-rows=1300:"
                               "inserted-rows=1300:result-set-msecs="))
      << lineOf("telvanegroupmember");
  EXPECT_TRUE(
      lineOf("device").starts_with("main -- Table:name=device:total-rows=0:"
                                   "inserted-rows=0:"));
  EXPECT_TRUE(lineOf("telvanegroup").find(":total-rows=2:inserted-rows=2:") != std::string::npos)
      << lineOf("telvanegroup");

  auto& members = qtftpdb_get_telvanegroupmember_table();
  EXPECT_EQ(members.size(), 1300);
  QTFTPDB_TELVANEGROUPMEMBER first;
  QTFTPDB_TELVANEGROUPMEMBER last;
  ASSERT_TRUE(members.find("m4", first));
  ASSERT_TRUE(members.find("m1300", last));
  EXPECT_EQ(*first.fktelvane_m, "t1");
  EXPECT_EQ(first.fktelvane_m, last.fktelvane_m);  // one interned text
  EXPECT_EQ(*first.fktelvanegroup_m, "");
  EXPECT_EQ(last.priority_m, 1300);

  auto& classes = qtftpdb_get_typeclass_table();
  QTFTPDB_TYPECLASS zero;
  QTFTPDB_TYPECLASS negative;
  ASSERT_TRUE(classes.find(0, zero));
  ASSERT_TRUE(classes.find(-4, negative));
  EXPECT_EQ(zero.name_m, "It's \"A&B\" <z>");
  EXPECT_EQ(negative.name_m, "Zürich");
  EXPECT_EQ(negative.moniker_m, "");

  // The row with an empty key is read but not stored; the text "null" is a text.
  auto& groups = qtftpdb_get_telvanegroup_table();
  EXPECT_EQ(groups.size(), 1);
  QTFTPDB_TELVANEGROUP group;
  ASSERT_TRUE(groups.find("g1", group));
  EXPECT_EQ(group.name_m, "null");
  EXPECT_TRUE(group.tftpdefault_m);
}

TEST_P(StartupLoadTest, ADroppedTableStopsTheLoadWithTheDatabasesMessage) {
  m_shell->run(kSeed);
  m_shell->run("DROP TABLE devicepool;");
  TraceCapture trace;
  try {
    IMDBLoader().loadAll();
    ADD_FAILURE() << "the load went on without devicepool";
  } catch (const odbc::SQLException& e) {
    EXPECT_NE(std::string(e.what()).find("devicepool"), std::string::npos) << e.what();
  }
  std::vector<std::string> names;
  tableLines(trace, names);
  ASSERT_FALSE(names.empty());
  // The tables before it stay loaded; none after it is read.
  const auto order = QTFTPDB_dBLoad::loadOrder();
  const QTFTPDB_LoadStep* dropped = QTFTPDB_dBLoad::find("devicepool");
  ASSERT_NE(dropped, nullptr);
  ASSERT_NE(dropped, order.data());
  EXPECT_EQ(names.back(), (dropped - 1)->name);
  EXPECT_EQ(qtftpdb_get_telvanegroupmember_table().size(), 1300);
  EXPECT_FALSE(trace.contains("-- Read QTFTPDB Tables END"));
}

TEST(RefreshTest, ATableOtherThanTheUcServiceXmlOnlyWritesTheTraceLine) {
  TraceCapture trace;
  RefreshIMDB(13, " where pkid='m1'");
  EXPECT_EQ(trace.lines(),
            std::vector<std::string>{"Refresh IMDB not implemented for tableid[13]"});
  EXPECT_EQ(qtftpdb_get_telvanegroupmember_table().size(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, StartupLoadTest,
                         testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

}  // namespace
}  // namespace qtftp::test
