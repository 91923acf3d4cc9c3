// The cluster's version as the service reads it from the component-version table, and as the
// dynamic-file builders receive it through the service's cluster facts.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "service/ServiceClusterFacts.h"
#include "servicecore/VersionInformation.h"
#include "tests/service/TraceCapture.h"

namespace {

// One case of the version lookup: `rows` go in under component "master" with their own pkid,
// `others` under their own component with pkids o1, o2, and so on; `found` and `version` are what
// both lookups must report.
struct VersionCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> rows;    // pkid and version of master rows
  std::vector<std::pair<const char*, const char*>> others;  // component and version
  bool found;
  const char* version;  // after the call; "unchanged" when it was left alone
};

class VersionInformationTest : public ::testing::Test {
 protected:
  // The component-version table is shared process state, so clearing it before and after each test
  // keeps one test's rows out of the next.
  void SetUp() override { qtftpdb_get_componentversion_table().clear(); }
  void TearDown() override { qtftpdb_get_componentversion_table().clear(); }

  static void put(const std::string& pkid, const std::string& component,
                  const std::string& version) {
    QTFTPDB_COMPONENTVERSION row;
    row.pkid_m = pkid;
    // Each row names the process node found under "node-" plus its pkid, e.g. "node-p1" for pkid
    // p1.
    row.fkprocessnode_m = gStrDict2.find("node-" + pkid);
    row.softwarecomponent_m = component;
    row.version_m = version;
    // An ASSERT in a void helper leaves only this helper, so a refused insert fails the test but
    // the calling case still runs.
    ASSERT_TRUE(qtftpdb_get_componentversion_table().insert(pkid, row, nullptr));
  }

  qtftp::test::TraceCapture m_trace;
};

TEST_F(VersionInformationTest, MasterVersionWithItsBuildNumberJoinedByAHyphen) {
  // Worked cases: "7.0.2.10000(31)" becomes "7.0.2.10000-31", the parenthesised build number
  // joined by a hyphen; with p2 put before p1 the result is p1's "1.0-1", so the lookup goes by
  // key, not by insertion; a "Master" row does not count as "master"; a lone "(" or an empty
  // version reports false yet leaves "".
  const VersionCase cases[] = {
      {"no row", {}, {}, false, "unchanged"},
      {"one master", {{"p1", "7.0.2.10000(31)"}}, {}, true, "7.0.2.10000-31"},
      {"first master in key order", {{"p2", "2.0(2)"}, {"p1", "1.0(1)"}}, {}, true, "1.0-1"},
      {"other components only",
       {},
       {{"Master", "9.0(9)"}, {"vx-locale-english_united_states", "1.0(1)"}},
       false,
       "unchanged"},
      {"a lone parenthesis", {{"p1", "("}}, {}, false, ""},
      {"an empty version", {{"p1", ""}}, {}, false, ""},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.name);
    qtftpdb_get_componentversion_table().clear();
    int other = 0;
    for (const auto& [component, version] : c.others) {
      put("o" + std::to_string(++other), component, version);
    }
    for (const auto& [pkid, version] : c.rows) {
      put(pkid, "master", version);
    }
    // Presetting "unchanged" shows whether the call wrote the string at all: the failing cases
    // with a master row expect "", so those write even when they report false.
    std::string version = "unchanged";
    EXPECT_EQ(getVersionInformation(version), c.found);
    EXPECT_EQ(version, c.version);
    std::string fromFacts = "unchanged";
    NoDeviceLookups devices;
    // The same expectations through ServiceClusterFacts, so the builders' path agrees with the
    // direct lookup for every case.
    EXPECT_EQ(ServiceClusterFacts(devices).versionInformation(fromFacts), c.found);
    EXPECT_EQ(fromFacts, c.version);
  }
  // The trace is gathered over all cases, so these lines come from the "no row" case and the "one
  // master" case.
  EXPECT_TRUE(m_trace.contains("Could not find DB entry for Master version"));
  EXPECT_TRUE(m_trace.contains("version = 7.0.2.10000-31"));
}

}  // namespace
