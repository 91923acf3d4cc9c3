// The running daemon on a PostgreSQL database holding the demo cluster (tools/clustergen,
// demo.profile) and one MGCP gateway: every demo phone fetches its own file over TFTP and HTTP,
// the same bytes, well-formed, with its own first line and the values a real cluster holds (no
// filler text). Changes written with psql reach what the daemon serves: a phone's line label
// changed in the database shows in that phone's next fetch over TFTP and HTTP (the file is
// built on request), and a change of the call-control server group rebuilds the group files kept
// in the file cache: the gateway's unit file fetched after the change lists the servers as the
// change says, and so does the file of a phone of the group built on request afterwards (the
// group rebuild empties the fragment caches). Every wait polls the fetch under a generous bound.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "e2e/DaemonHarness.h"
#include "xml/XmlLint.h"

namespace {

using namespace std::chrono_literals;
using qtftp::test::DaemonHarness;

constexpr const char* kPhone = "KXP00AA00BB0001";
constexpr const char* kOtherPhone = "KXP00AA00BB0002";
constexpr const char* kGatewayFile = "gw-e2e.cnf.xml";
constexpr const char* kFirstServer = "<name>tftp-node1</name>";
constexpr const char* kSecondServer = "<name>tftp-node2</name>";

// The demo's one server group serves the gateway as well: two servers, the one on this node
// ("tftp-node1") first, the one on "tftp-node2" second.
const std::string kGatewayRow =
    "INSERT INTO mgcp (pkid, description, domainname, fktelvanegroup, tkclass, tkdeviceprotocol, "
    "tkproduct, versionstamp) SELECT 'e2e-gateway', 'e2e gateway', 'gw-e2e', pkid, 3, 2, 122, "
    "'1-e2e-gateway' FROM telvanegroup WHERE name = 'Default';";

// The words tools/clustergen writes into text columns of a generated (not a demo) cluster.
constexpr const char* kFillerWords[] = {"alpha",  "bravo",  "cedar",  "delta",   "ember",   "fjord",
                                        "grove",  "harbor", "iris",   "juniper", "kestrel", "lumen",
                                        "meadow", "north",  "orchid", "prairie"};

// Where `first` appears before `second` in text (both present).
bool inOrder(const std::string& text, const std::string& first, const std::string& second) {
  const auto a = text.find(first);
  const auto b = text.find(second);
  return a != std::string::npos && b != std::string::npos && a < b;
}

class BuilderChangeDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qtftp::test::DaemonOptions options;
    options.postgres = true;
    if (const std::string failed = harness.prepare(options); !failed.empty()) {
      GTEST_SKIP() << failed;
    }
    ASSERT_TRUE(harness.loadDemoCluster(20, kGatewayRow));
    ASSERT_TRUE(harness.start());
    ASSERT_TRUE(harness.waitFor("Configuration thread started")) << harness.collect();
  }

  // Fetches url again and again until the body satisfies `done` (bounded: two minutes, for a
  // busy machine); the last body fetched.
  std::string fetchUntil(const std::string& url,
                         const std::function<bool(const std::string&)>& done) {
    std::string body;
    const auto limit = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < limit) {
      body = harness.fetch(url);
      if (!body.empty() && done(body)) {
        return body;
      }
      std::this_thread::sleep_for(500ms);
    }
    return body;
  }
  static std::string tftp(const std::string& name) { return "tftp://10.9.0.1/" + name; }
  static std::string http(const std::string& name) { return "http://10.9.0.1:6970/" + name; }
  static bool anyBody(const std::string&) { return true; }
  static bool holds(const std::string& body, const std::string& text) {
    return body.find(text) != std::string::npos;
  }

  DaemonHarness harness;
};

TEST_F(BuilderChangeDaemonTest, EveryDemoPhoneFetchesItsOwnFileOverTftpAndHttp) {
  // The demo's phones are KXP00AA00BB0001 to KXP00AA00BB0014 (hexadecimal row numbers), their
  // models taken in turn, the third of every four speaking SCCP (its lines come from call
  // control, not from the file); a SIP phone i's first line is directory number 1000 + i.
  constexpr int kPhones = 20;
  std::set<std::string> devices;
  for (int i = 1; i <= kPhones; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "KXP00AA00BB00%02X.cnf.xml", i);
    SCOPED_TRACE(name);
    const std::string overTftp = fetchUntil(tftp(name), anyBody);
    ASSERT_FALSE(overTftp.empty()) << harness.collect();
    EXPECT_EQ(qtftp::test::deviceFileComplaint(overTftp), "");
    EXPECT_EQ(fetchUntil(http(name), anyBody), overTftp);
    const bool sccp = i % 4 == 3;
    EXPECT_TRUE(holds(overTftp, sccp ? "<deviceProtocol>SCCP<" : "<deviceProtocol>SIP<"));
    if (!sccp) {
      EXPECT_TRUE(holds(overTftp, ">" + std::to_string(1000 + i) + "<")) << overTftp.substr(0, 800);
    }
    // What a real cluster holds: the date template the demo sets, and no filler text where the
    // database holds nothing (no SSH user, description or key material made up).
    EXPECT_TRUE(holds(overTftp, "<dateTemplate>M/D/Y</dateTemplate>"));
    for (const char* filler : kFillerWords) {
      EXPECT_FALSE(holds(overTftp, ">" + std::string(filler) + " ")) << filler;
    }
    // The device's own key, distinct for every phone.
    const auto uuid = overTftp.find(" uuid=\"");
    ASSERT_NE(uuid, std::string::npos);
    devices.insert(overTftp.substr(uuid, overTftp.find('"', uuid + 7) - uuid));
  }
  EXPECT_EQ(devices.size(), static_cast<std::size_t>(kPhones));
}

TEST_F(BuilderChangeDaemonTest, LineLabelChangedWithPsqlShowsInThePhonesNextFetch) {
  const std::string phoneFile = std::string(kPhone) + ".cnf.xml";
  const std::string otherFile = std::string(kOtherPhone) + ".cnf.xml";
  const auto oldLabel = [](const std::string& b) { return holds(b, "<featureLabel>Line 1<"); };
  const std::string before = fetchUntil(tftp(phoneFile), oldLabel);
  ASSERT_TRUE(oldLabel(before)) << before.substr(0, 600) << harness.collect();
  const std::string otherBefore = fetchUntil(tftp(otherFile), anyBody);
  ASSERT_FALSE(otherBefore.empty());

  ASSERT_TRUE(harness.runSql(
      "UPDATE devicenumplanmap SET label = 'Front desk & lobby' WHERE numplanindex = 1 AND "
      "fkdevice = (SELECT pkid FROM device WHERE name = '" +
      std::string(kPhone) + "');"));

  const auto newLabel = [](const std::string& b) {
    return holds(b, "<featureLabel>Front desk &amp; lobby</featureLabel>");
  };
  const std::string overTftp = fetchUntil(tftp(phoneFile), newLabel);
  EXPECT_TRUE(newLabel(overTftp)) << overTftp.substr(0, 600) << harness.collect();
  EXPECT_FALSE(oldLabel(overTftp));
  const std::string overHttp = fetchUntil(http(phoneFile), newLabel);
  EXPECT_EQ(overHttp, overTftp);
  // The other phone's file is untouched by this phone's line.
  EXPECT_EQ(fetchUntil(tftp(otherFile), anyBody), otherBefore);
}

TEST_F(BuilderChangeDaemonTest, ServerGroupChangeRebuildsTheGroupFiles) {
  // The gateway's unit file is a group file: built by the start-up build and served from the
  // cache, the servers in the group's priority order.
  const auto firstServerFirst = [](const std::string& b) {
    return inOrder(b, kFirstServer, kSecondServer);
  };
  const std::string before = fetchUntil(tftp(kGatewayFile), firstServerFirst);
  ASSERT_TRUE(firstServerFirst(before)) << before.substr(0, 600) << harness.collect();
  // A phone of the group fetched first: its build keeps the group's section in the fragment
  // caches, which only the group rebuild empties.
  const std::string phoneFile = std::string(kPhone) + ".cnf.xml";
  ASSERT_TRUE(firstServerFirst(fetchUntil(tftp(phoneFile), firstServerFirst)));

  struct Change {
    const char* what;
    std::string sql;
    std::function<bool(const std::string&)> shows;
  };
  const Change changes[] = {
      {"the servers' priorities swapped", "UPDATE telvanegroupmember SET priority = 1 - priority;",
       [](const std::string& b) { return inOrder(b, kSecondServer, kFirstServer); }},
      {"a server's phone port changed",
       "UPDATE telvane SET ethernetphoneport = 2042 WHERE name = 'telvane-1';",
       [](const std::string& b) {
         return holds(b, "<ethernetPhonePort>2042</ethernetPhonePort>");
       }},
  };
  std::string last = before;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    ASSERT_FALSE(change.shows(last));
    ASSERT_TRUE(harness.runSql(change.sql));
    const std::string after = fetchUntil(tftp(kGatewayFile), change.shows);
    EXPECT_TRUE(change.shows(after)) << after.substr(0, 800) << harness.collect();
    EXPECT_NE(after, last);
    // The same rebuilt file over HTTP.
    EXPECT_EQ(fetchUntil(http(kGatewayFile), change.shows), after);
    // The phone's file, built on request, shows the change too.
    EXPECT_TRUE(change.shows(fetchUntil(tftp(phoneFile), change.shows)));
    last = after;
  }
  // Each change went through the group event to a rebuild of the group files.
  EXPECT_TRUE(harness.waitFor("CN_GROUP, type[4]")) << harness.collect();
}

}  // namespace
