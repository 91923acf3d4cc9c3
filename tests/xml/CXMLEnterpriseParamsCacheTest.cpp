// The parameter cache over the generated schema in SQLite and PostgreSQL: the query's
// precedence of this node, the enterprise node and the stored defaults, the conversions, one
// load until Clear (lookups on several threads across a clear), a failed load; then the URL
// cache and the phone-service URL fragments.
#include "xml/CXMLEnterpriseParamsCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "imdb/SchemaDatabaseTest.h"
#include "platform/odbc/SQLException.h"
#include "servicecore/ProcessNode.h"
#include "xml/CXMLURLCache.h"
#include "xml/XMLParameterSource.h"

namespace qtftp::test {
namespace {

// The id that SetUp makes this node's id. Rows stored under it are this node's, and the first test
// expects them to win over the stored defaults.
constexpr const char* kNode = "11111111-2222-3333-4444-555555555555";
constexpr const char* kEnterprise = "00000000-1111-0000-0000-000000000000";

// Every test runs once per backend through TEST_P. m_shell runs SQL against the schema that
// SchemaDatabaseTest provides. The cache reads whatever nodeId holds when it loads.
class ParamsCacheTest : public SchemaDatabaseTest {
 protected:
  void SetUp() override {
    SchemaDatabaseTest::SetUp();
    // Tests that change nodeId later switch which node's rows the next load reads. Any change
    // needs a Clear of the cache before it is seen.
    nodeId = kNode;
  }
  // One processconfig row.
  void config(const std::string& pkid, const std::string& node, const std::string& name,
              const std::string& value, int service = 0) {
    // The row is written at once. Rows added after the cache has loaded stay unseen until Clear.
    m_shell->run(configRow(pkid, node, name, value, service));
  }
  // The statement that stores it, for several rows in one run.
  static std::string configRow(const std::string& pkid, const std::string& node,
                               const std::string& name, const std::string& value, int service = 0) {
    // Values are spliced in as quoted literal text, so a value holding a single quote would end
    // the literal. tkservice defaults to 0, the service whose names most tests read.
    return "INSERT INTO processconfig (pkid, fkprocessnode, paramname, paramvalue, "
           "tkservice) VALUES ('" +
           pkid + "', '" + node + "', '" + name + "', '" + value + "', " + std::to_string(service) +
           ");\n";
  }
  // A processconfigdefaults row has no node column. It is what a lookup returns when no node row
  // for that name and service was loaded.
  void stockDefault(const std::string& pkid, const std::string& name, const std::string& value,
                    int service = 0) {
    m_shell->run(
        "INSERT INTO processconfigdefaults (pkid, paramname, paramvalue, tkservice) "
        "VALUES ('" +
        pkid + "', '" + name + "', '" + value + "', " + std::to_string(service) + ");");
  }

  // Each test gets a fresh cache that starts unloaded. Its first lookup runs the query.
  CXMLEnterpriseParamsCache m_cache;
};

TEST_P(ParamsCacheTest, NamesCompareWithoutCaseAndNodeValuesWinOverStoredDefaults) {
  config("p1", kNode, "DSCPForAudioCalls", "46");
  stockDefault("d1", "DSCPForAudioCalls", "0");
  config("p2", kEnterprise, "URLServices", "http://svc/a+b");
  stockDefault("d2", "URLServices", "http://default");
  stockDefault("d3", "URLDirectories", "http://dir");
  // A row of some third node is not read, so the stored default "idle default" is returned
  // instead.
  config("p3", "99999999-0000-0000-0000-000000000000", "URLIdle", "other node");
  stockDefault("d4", "URLIdle", "idle default");

  // All three spellings find the row stored as "DSCPForAudioCalls".
  for (const char* name : {"DSCPForAudioCalls", "DSCPFORAUDIOCALLS", "dscpforaudiocalls"}) {
    EXPECT_EQ(m_cache.GetString(name), "46") << name;
  }
  EXPECT_EQ(m_cache.GetString("URLServices"), "http://svc/a+b");
  EXPECT_EQ(m_cache.GetString("URLDirectories"), "http://dir");
  EXPECT_EQ(m_cache.GetString("URLIdle"), "idle default");
  // A name with neither a node row nor a default gives the empty string.
  EXPECT_EQ(m_cache.GetString("URLMessages"), "");
  EXPECT_EQ(m_cache.GetString("NotAParameterAtAll"), "");
}

TEST_P(ParamsCacheTest, TraceParametersOfTheServiceAnyNodeWinOverTheirDefaults) {
  config("p1", "99999999-0000-0000-0000-000000000000", "SdlTraceDataFlags", "0x111", 1);
  stockDefault("d1", "SdlTraceDataFlags", "0x1", 1);
  stockDefault("d2", "SdlTraceTypeFlags", "0x8000eb15", 1);
  config("p2", kNode, "SdlTraceFlag", "T", 2);  // another service: not this one's
  // The row of another node is read for service 1. "0x111" parses as hex: 0x100 + 0x10 + 0x1 = 256
  // + 16 + 1 = 273. The caller's default is also 273, so only the stored default 0x1 (1) would
  // fail here.
  EXPECT_EQ(m_cache.GetLong("SdlTraceDataFlags", 273), 273UL);
  // A default above 2^31 comes back whole as an unsigned long.
  EXPECT_EQ(m_cache.GetLong("SdlTraceTypeFlags", 0), 0x8000eb15UL);
  // A row of service 2, even one under this node, is not loaded for service 0.
  EXPECT_EQ(m_cache.GetString("SdlTraceFlag"), "");
}

TEST_P(ParamsCacheTest, ConversionsAndDefaults) {
  config("p1", kNode, "URLIdleTime", "25");
  config("p2", kNode, "TVSPort", "abc");
  config("p3", kNode, "CAPFPhonePort", "");
  config("p4", kNode, "TimerT302_msec", "-12x");
  config("p5", kNode, "SdlTraceMaxFileSize", "0x", 1);
  EXPECT_EQ(m_cache.GetInt("URLIdleTime", 7), 25);
  // Unparsable text "abc" gives 0, not the caller's default 7.
  EXPECT_EQ(m_cache.GetInt("TVSPort", 7), 0);
  // A stored empty value takes the caller's default on every call, 12 here and 0 on the next line.
  EXPECT_EQ(m_cache.GetInt("CAPFPhonePort", 12), 12);
  EXPECT_EQ(m_cache.GetInt("CAPFPhonePort", 0), 0);
  EXPECT_EQ(m_cache.GetString("CAPFPhonePort"), "");
  // Leading "-12" is taken and the trailing "x" is ignored.
  EXPECT_EQ(m_cache.GetInt("TimerT302_msec", 0), -12);
  // "0x" with no digits gives 0, not the default 5.
  EXPECT_EQ(m_cache.GetLong("SdlTraceMaxFileSize", 5), 0UL);
  // Names the load did not return take the caller's default.
  EXPECT_EQ(m_cache.GetInt("MaxRedirectionCount", 99), 99);
  EXPECT_EQ(m_cache.GetLong("NoSuchName", 0x10), 0x10UL);
}

TEST_P(ParamsCacheTest, LoadsOnceUntilClear) {
  config("p1", kNode, "ClusterSecurityMode", "0");
  EXPECT_EQ(m_cache.GetInt("ClusterSecurityMode", 5), 0);
  // The stored row changes after the first load. The cached map keeps "0" until Clear.
  m_shell->run("UPDATE processconfig SET paramvalue = '1' WHERE pkid = 'p1';");
  config("p2", kNode, "TVSPort", "2445");
  EXPECT_EQ(m_cache.GetInt("ClusterSecurityMode", 5), 0) << "no second query";
  EXPECT_EQ(m_cache.GetString("TVSPort"), "") << "a missing name does not query again";
  // Clear drops the loaded map. The next lookup queries again and sees both the update and the new
  // row.
  m_cache.Clear();
  EXPECT_EQ(m_cache.GetInt("ClusterSecurityMode", 5), 1);
  EXPECT_EQ(m_cache.GetString("TVSPort"), "2445");
}

TEST_P(ParamsCacheTest, LookupsOnManyThreadsSeeAClearFromTheirNextLookupOn) {
  constexpr int kThreads = 4;
  config("p1", kNode, "ClusterSecurityMode", "0");
  std::atomic<int> ready{0};
  std::atomic<bool> cleared{false};
  // Counted per lookup. A value other than 0 or 1 (for example the default 5) would mean a lookup
  // saw a half-built or empty map.
  std::atomic<int> unknown{0};  // a value neither loaded map holds
  std::atomic<int> stale{0};    // the old value, read by a lookup that began after the clear
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // All four threads share m_cache and the counters by reference.
    threads.emplace_back([&] {
      // Each thread keeps the first map before the clear, then looks up across it.
      EXPECT_EQ(m_cache.GetInt("ClusterSecurityMode", 5), 0);
      ++ready;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      // The loop ends after the first lookup made once cleared was seen true, or at the deadline.
      for (bool after = false; !after && std::chrono::steady_clock::now() < deadline;) {
        // cleared is read before the lookup, and it is set only after Clear returns. So a lookup
        // made with after true began after the clear and must see 1.
        after = cleared.load();
        const int value = m_cache.GetInt("ClusterSecurityMode", 5);
        unknown += value != 0 && value != 1 ? 1 : 0;
        stale += after && value != 1 ? 1 : 0;
      }
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits until every thread has done its first lookup. That way the clear falls after each one
  // has already used the old map.
  while (ready.load() < kThreads && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_EQ(ready.load(), kThreads);
  // The row is updated before Clear so that the reload can only read 1. cleared is set only after
  // Clear returns.
  m_shell->run("UPDATE processconfig SET paramvalue = '1' WHERE pkid = 'p1';");
  m_cache.Clear();
  cleared = true;
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(unknown.load(), 0);
  EXPECT_EQ(stale.load(), 0) << "a thread kept the map of before the clear";
}

TEST_P(ParamsCacheTest, ThisNodesIdIsBoundAsData) {
  config("p1", kNode, "DSCPForAudioCalls", "46");
  stockDefault("d1", "DSCPForAudioCalls", "0");
  // Quote characters that would match every node row if the id were spliced into the query text.
  nodeId = "x') OR ('1'='1";
  // The default "0" rather than 46 shows the id matched no node row.
  EXPECT_EQ(m_cache.GetString("DSCPForAudioCalls"), "0");
  // The query text never contains the id, so the id is passed separately from the statement.
  EXPECT_EQ(CXMLEnterpriseParamsCache::query().find(nodeId), std::string::npos);
}

TEST_P(ParamsCacheTest, AFailedLoadIsTriedAgainByTheNextLookup) {
  config("p1", kNode, "DSCPForAudioCalls", "46");
  // Points the connection at a database file in the test root that does not exist, so the load
  // throws.
  setDsn(dbl::kDsnKey, "Driver=SQLite3;Database=" + (m_root.path() / "absent.db").string() + ";");
  EXPECT_THROW(m_cache.GetString("DSCPForAudioCalls"), odbc::SQLException);
  setDsn(dbl::kDsnKey, m_shell->dsn());
  // After the DSN is restored, the lookup loads and succeeds. So the failed load left the cache
  // unloaded rather than empty.
  EXPECT_EQ(m_cache.GetString("DSCPForAudioCalls"), "46");
}

TEST_P(ParamsCacheTest, UrlCacheLoadsTogetherAndReloadsAfterClear) {
  config("p1", kNode, "URLInformation", "http://info");
  config("p2", kNode, "SecureServicesURL", "https://svc");
  config("p3", kNode, "URLIdleTime", "60");
  config("p4", kNode, "URLHelp", "http://help");
  // The URL cache reads its values through m_cache and keeps its own copies.
  CXMLURLCache urls(m_cache);
  EXPECT_EQ(urls.GetSecureServicesURL(), "https://svc");
  EXPECT_EQ(urls.GetInformationURL(), "http://info");
  EXPECT_EQ(urls.GetIdleTimeout(), 60);
  // The row exists, but the URL cache does not load this name.
  EXPECT_EQ(urls.GetHelpURL(), "") << "not among the names the service loads";
  EXPECT_EQ(urls.GetProxyURL(), "");

  m_shell->run("UPDATE processconfig SET paramvalue = 'http://new' WHERE pkid = 'p1';");
  // Clearing m_cache alone leaves the URL cache's copy in place. Only urls.Clear makes it read
  // again through the already cleared m_cache.
  m_cache.Clear();
  EXPECT_EQ(urls.GetInformationURL(), "http://info") << "kept until its own Clear";
  urls.Clear();
  EXPECT_EQ(urls.GetInformationURL(), "http://new");
}

// Every URL is read again after both clears, each getter the first to ask: a getter whose member
// the clear left behind would answer from it without loading. The rounds alternate between two
// nodes whose values all differ, so a member left from the round before holds the other node's.
TEST_P(ParamsCacheTest, UrlCacheClearEmptiesEveryUrl) {
  // Pairs each stored parameter name with the getter that must return it, called through a member
  // pointer.
  const struct {
    const char* param;
    std::string (CXMLURLCache::*get)();
  } getters[] = {
      {"URLAuthentication", &CXMLURLCache::GetAuthenticationURL},
      {"URLInformation", &CXMLURLCache::GetInformationURL},
      {"URLDirectories", &CXMLURLCache::GetDirectoriesURL},
      {"URLMessages", &CXMLURLCache::GetMessagesURL},
      {"URLProxy", &CXMLURLCache::GetProxyURL},
      {"URLServices", &CXMLURLCache::GetServicesURL},
      {"URLIdle", &CXMLURLCache::GetIdleURL},
      {"SecureAuthenticationURL", &CXMLURLCache::GetSecureAuthenticationURL},
      {"SecureInformationURL", &CXMLURLCache::GetSecureInformationURL},
      {"SecureDirectoryURL", &CXMLURLCache::GetSecureDirectoriesURL},
      {"SecureUDSUsersAccessURL", &CXMLURLCache::GetSecureUDSUsersAccessURL},
      {"SecureMessagesURL", &CXMLURLCache::GetSecureMessagesURL},
      {"SecureServicesURL", &CXMLURLCache::GetSecureServicesURL},
      {"SecureIdleURL", &CXMLURLCache::GetSecureIdleURL},
  };
  constexpr const char* kOtherNode = "99999999-0000-0000-0000-000000000000";
  const struct {
    const char* node;
    const char* values;  // each value is this followed by the parameter's name
    const char* idle;
  } nodes[] = {{kNode, "this-", "60"}, {kOtherNode, "other-", "90"}};
  // All rows of both nodes go into one script run once.
  std::string rows;
  int row = 0;
  for (const auto& n : nodes) {
    for (const auto& g : getters) {
      rows +=
          configRow("u" + std::to_string(++row), n.node, g.param, n.values + std::string(g.param));
    }
    rows += configRow("u" + std::to_string(++row), n.node, "URLIdleTime", n.idle);
  }
  m_shell->run(rows);
  CXMLURLCache urls(m_cache);
  // The first load reads kNode, the id SetUp set, so the idle time is 60.
  EXPECT_EQ(urls.GetIdleTimeout(), 60);
  for (std::size_t i = 0; i < std::size(getters); ++i) {
    SCOPED_TRACE(getters[i].param);
    // Round 0 reads the other node, unlike the first load. Rounds then alternate: i = 0 gives
    // nodes[1], i = 1 gives nodes[0].
    const auto& n = nodes[(i + 1) % 2];
    nodeId = n.node;
    // Both clears are needed. m_cache holds the previous node's map and urls holds the previous
    // node's members.
    m_cache.Clear();
    urls.Clear();
    EXPECT_EQ((urls.*getters[i].get)(), n.values + std::string(getters[i].param));
  }
  // The idle time alone, from the node the last round did not read.
  const auto& n = nodes[(std::size(getters) + 1) % 2];
  nodeId = n.node;
  m_cache.Clear();
  urls.Clear();
  EXPECT_EQ(urls.GetIdleTimeout(), std::stol(n.idle));
}

TEST_P(ParamsCacheTest, ServiceReadsThroughTheCacheAndItsClearEmptiesBothCaches) {
  config("p1", kNode, "URLInformation", "http://info");
  config("p2", kNode, "CAPFPhonePort", "");
  CXMLURLCache urls(m_cache);
  // The source looks names up through both caches.
  XMLParameterSource source(m_cache, urls);
  // The lowercase name still finds URLInformation.
  EXPECT_EQ(source.find("urlinformation"), "http://info");
  EXPECT_EQ(source.find("CAPFPhonePort"), "") << "stored empty";
  EXPECT_EQ(source.find("TVSPort"), std::nullopt) << "stored nowhere";
  EXPECT_EQ(urls.GetInformationURL(), "http://info");
  m_shell->run("UPDATE processconfig SET paramvalue = 'http://new' WHERE pkid = 'p1';");
  // One clear on the source empties both caches, so both reads below see the update.
  source.clear();
  EXPECT_EQ(urls.GetInformationURL(), "http://new");
  EXPECT_EQ(source.find("URLInformation"), "http://new");
}

// Every test of this fixture runs once for SQLite and once for PostgreSQL. backendName names each
// instance.
INSTANTIATE_TEST_SUITE_P(Backends, ParamsCacheTest,
                         testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

// Stands in for the phone-service URL builder: its children come from the cache it is given.
struct FakeQuillon : CXMLElement {
  // Static, so the count is shared by every instance and carries across tests. Each test that
  // reads it resets it first.
  static inline int builds = 0;
  // Must be set before GetQuillonXML calls the builder, which reads URLs through it.
  static inline CXMLURLCache* urls = nullptr;
  // The legacy form writes only the plain services URL.
  void BuildEnterpriseParamsOnlyString(bool legacy) {
    ++builds;
    PutChild("servicesURL", urls->GetServicesURL());
    if (!legacy) {
      PutChild("secureServicesURL", urls->GetSecureServicesURL());
    }
  }
};

TEST_P(ParamsCacheTest, QuillonFragmentsAreBuiltOnceUntilClear) {
  config("p1", kNode, "URLServices", "http://svc");
  config("p2", kNode, "SecureServicesURL", "https://svc");
  CXMLURLCache urls(m_cache);
  FakeQuillon::urls = &urls;
  // Resets the static count left by earlier tests or by the other backend's run.
  FakeQuillon::builds = 0;
  std::string full;
  std::string again;
  std::string legacy;
  // The first full request builds (count 1). The second answers from the kept fragment, and the
  // legacy request builds its own (count 2).
  m_cache.GetQuillonXML<FakeQuillon>(full);
  m_cache.GetQuillonXML<FakeQuillon>(again);
  m_cache.GetLegacyQuillonXML<FakeQuillon>(legacy);
  EXPECT_EQ(full,
            "<servicesURL>http://svc</servicesURL>\r\n"
            "<secureServicesURL>https://svc</secureServicesURL>\r\n");
  EXPECT_EQ(again, full);
  EXPECT_EQ(legacy, "<servicesURL>http://svc</servicesURL>\r\n");
  EXPECT_EQ(FakeQuillon::builds, 2);
  m_shell->run("UPDATE processconfig SET paramvalue = 'http://svc2' WHERE pkid = 'p1';");
  // m_cache.Clear empties both kept fragments. urls.Clear is also needed, or the rebuild would
  // read the old URL from the URL cache.
  m_cache.Clear();
  urls.Clear();
  m_cache.GetQuillonXML<FakeQuillon>(again);
  EXPECT_EQ(FakeQuillon::builds, 3);
  m_cache.GetLegacyQuillonXML<FakeQuillon>(legacy);
  EXPECT_EQ(FakeQuillon::builds, 4);
  EXPECT_EQ(again,
            "<servicesURL>http://svc2</servicesURL>\r\n"
            "<secureServicesURL>https://svc</secureServicesURL>\r\n");
  EXPECT_EQ(legacy, "<servicesURL>http://svc2</servicesURL>\r\n")
      << "the legacy fragment is emptied by the clear too and built from the rows as they are now";
}

}  // namespace
}  // namespace qtftp::test
