// The lookup caches over small in-memory tables: each one's hit, miss and clear, and the
// searches that find nothing.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "generated/imdb/componentversion.h"
#include "generated/imdb/defaults.h"
#include "generated/imdb/numplan.h"
#include "generated/imdb/processnode.h"
#include "generated/imdb/processnodeservice.h"
#include "generated/imdb/softkeytemplatedefault.h"
#include "generated/imdb/telvanegroup.h"
#include "generated/imdb/typeuserlocale.h"
#include "generated/imdb/voicemessagingpilot.h"
#include "generated/imdb/voicemessagingprofile.h"
#include "xml/AutoRegTelvaneGroupCache.h"
#include "xml/CXMLComponentVersionCache.h"
#include "xml/CXMLDefaultsCache.h"
#include "xml/CXMLEntPhoneServiceCache.h"
#include "xml/CXMLProcessNodeCache.h"
#include "xml/InMemoryTables.h"
#include "xml/ReservedDnCache.h"
#include "xml/VoiceMProfileCache.h"

namespace {

using qtftp::test::interned;
using qtftp::test::put;

// Every test starts from empty tables (tests may share one process).
class LookupTest : public testing::Test {
 protected:
  // Ten tables are emptied so that rows put by an earlier test in the same process cannot answer a
  // lookup here. Each test then adds only the rows it needs.
  void SetUp() override {
    qtftp::test::clearTables(
        {&qtftpdb_get_defaults_table(), &qtftpdb_get_softkeytemplatedefault_table(),
         &qtftpdb_get_processnode_table(), &qtftpdb_get_processnodeservice_table(),
         &qtftpdb_get_componentversion_table(), &qtftpdb_get_typeuserlocale_table(),
         &qtftpdb_get_voicemessagingpilot_table(), &qtftpdb_get_voicemessagingprofile_table(),
         &qtftpdb_get_telvanegroup_table(), &qtftpdb_get_numplan_table()});
  }
};

// Adds one defaults row, keyed by pkid, that holds both an active and an inactive load. put
// asserts that the insert succeeded.
void addDefaults(const std::string& pkid, int model, int protocol, const std::string& active,
                 const std::string& inactive) {
  QTFTPDB_DEFAULTS row;
  row.pkid_m = pkid;
  row.tkmodel_m = model;
  row.tkdeviceprotocol_m = protocol;
  row.loadinformation_m = active;
  row.inactiveloadinformation_m = inactive;
  put(qtftpdb_get_defaults_table(), row);
}

using DefaultsCacheTest = LookupTest;
// The last argument picks the load: true the active one, false the inactive one. A missing model
// and protocol pair, or a chosen load that is empty, returns false and leaves the output empty
// rather than holding its earlier value.
TEST_F(DefaultsCacheTest, LoadOfAModelAndProtocol) {
  addDefaults("d1", 7, 11, "SIP78.1-2", "");
  addDefaults("d2", 8, 1, "SCCP8.3", "SCCP8.2");
  CXMLDefaultsCache cache;
  std::string load = "stale";
  EXPECT_TRUE(cache.GetLoadInformationFromIMDB(8, 1, load, false));
  EXPECT_EQ(load, "SCCP8.2");
  EXPECT_FALSE(cache.GetLoadInformationFromIMDB(9, 1, load, true)) << "no row";
  EXPECT_EQ(load, "");
  EXPECT_FALSE(cache.GetLoadInformationFromIMDB(7, 11, load, false)) << "empty inactive load";
  EXPECT_EQ(load, "");
  EXPECT_TRUE(cache.GetLoadInformationFromIMDB(7, 11, load, true));
  EXPECT_EQ(load, "SIP78.1-2");
}

// A miss empties the output and is not remembered, so the row added afterwards is found. A hit is
// remembered even after the table is cleared, until ClearDefaultSoftkeyTemplate drops it.
TEST_F(DefaultsCacheTest, DefaultSoftkeyTemplateIsSearchedUntilFoundAndKeptUntilClear) {
  CXMLDefaultsCache cache;
  std::string pkid = "stale";
  EXPECT_FALSE(cache.GetDefaultSoftKeyTemplate(pkid));
  EXPECT_EQ(pkid, "");
  QTFTPDB_SOFTKEYTEMPLATEDEFAULT row;
  row.pkid_m = "skd";
  // Foreign-key columns hold a pointer returned by interned(), not a string.
  row.fksoftkeytemplate_m = interned("sk-1");
  put(qtftpdb_get_softkeytemplatedefault_table(), row);
  EXPECT_TRUE(cache.GetDefaultSoftKeyTemplate(pkid));
  EXPECT_EQ(pkid, "sk-1");
  qtftpdb_get_softkeytemplatedefault_table().clear();
  EXPECT_TRUE(cache.GetDefaultSoftKeyTemplate(pkid)) << "kept";
  cache.ClearDefaultSoftkeyTemplate();
  EXPECT_FALSE(cache.GetDefaultSoftKeyTemplate(pkid));
}

void addNode(const std::string& pkid, const std::string& name, const std::string& ipv6) {
  QTFTPDB_PROCESSNODE row;
  row.pkid_m = pkid;
  row.name_m = name;
  row.ipv6name_m = ipv6;
  put(qtftpdb_get_processnode_table(), row);
}

void addService(const std::string& pkid, const std::string& node, int service, bool active) {
  QTFTPDB_PROCESSNODESERVICE row;
  row.pkid_m = pkid;
  row.fkprocessnode_m = interned(node);
  row.tkservice_m = service;
  row.isactive_m = active;
  put(qtftpdb_get_processnodeservice_table(), row);
}

using ProcessNodeCacheTest = LookupTest;
TEST_F(ProcessNodeCacheTest, FirstActiveCapfServiceGivesTheNode) {
  addNode("n1", "10.1.2.3", "");
  addNode("n2", "127.0.0.1", "fd00::2");
  addService("s1", "n1", 19, false);
  addService("s2", "n1", 7, true);
  addService("s3", "n2", 19, true);
  CXMLProcessNodeCache cache;
  EXPECT_EQ(cache.GetActiveCAPFNodeIP(), 0x7f000001UL);
  EXPECT_EQ(cache.GetActiveCAPFNode(), "127.0.0.1");
  EXPECT_EQ(cache.GetActiveCAPFNodeIPv6Addr(), "fd00::2");
  // GetName looks a node up by pkid, apart from the CAPF search, and returns empty for an unknown
  // key.
  EXPECT_EQ(cache.GetName("n1"), "10.1.2.3");
  EXPECT_EQ(cache.GetName("absent"), "");
}

TEST_F(ProcessNodeCacheTest, NoActiveCapfIsNotSearchedAgainUntilClear) {
  addNode("n1", "10.1.2.3", "");
  addService("s1", "n1", 19, false);
  CXMLProcessNodeCache cache;
  EXPECT_EQ(cache.GetActiveCAPFNode(), "");
  EXPECT_EQ(cache.GetActiveCAPFNodeIP(), 0UL);
  addService("s2", "n1", 19, true);
  EXPECT_EQ(cache.GetActiveCAPFNode(), "") << "no second scan";
  cache.Clear();
  EXPECT_EQ(cache.GetActiveCAPFNode(), "10.1.2.3");
  EXPECT_EQ(cache.GetActiveCAPFNodeIP(), 0x0a010203UL);
}

// A clear empties all three answers: once the service is gone, none of them is the node found
// before it.
TEST_F(ProcessNodeCacheTest, ClearForgetsTheNodeItsIpv6NameAndItsAddress) {
  addNode("n2", "127.0.0.1", "fd00::2");
  addService("s3", "n2", 19, true);
  CXMLProcessNodeCache cache;
  EXPECT_EQ(cache.GetActiveCAPFNodeIP(), 0x7f000001UL);
  // The service table is emptied before Clear, so the new search finds nothing. Each of the three
  // getters must then report empty or zero instead of n2's values.
  qtftpdb_get_processnodeservice_table().clear();
  cache.Clear();
  EXPECT_EQ(cache.GetActiveCAPFNodeIPv6Addr(), "");
  EXPECT_EQ(cache.GetActiveCAPFNodeIP(), 0UL);
  EXPECT_EQ(cache.GetActiveCAPFNode(), "");
}

TEST_F(ProcessNodeCacheTest, CapfServiceOfAMissingNodeGivesNothing) {
  // The service row points at a node key that has no node row. The search therefore yields no
  // name, and the address stays 0.
  addService("s1", "gone", 19, true);
  CXMLProcessNodeCache cache;
  EXPECT_EQ(cache.GetActiveCAPFNode(), "");
  EXPECT_EQ(cache.GetActiveCAPFNodeIP(), 0UL);
}

void addPackage(const std::string& pkid, const std::string& component, const std::string& version) {
  QTFTPDB_COMPONENTVERSION row;
  row.pkid_m = pkid;
  row.softwarecomponent_m = component;
  row.version_m = version;
  put(qtftpdb_get_componentversion_table(), row);
}

void addLocale(int id, const std::string& moniker) {
  QTFTPDB_TYPEUSERLOCALE row;
  row.enum_m = id;
  row.moniker_m = moniker;
  put(qtftpdb_get_typeuserlocale_table(), row);
}

using ComponentVersionCacheTest = LookupTest;
TEST_F(ComponentVersionCacheTest, NetworkLocaleVersions) {
  // The -x package starts with the same name but is not the one returned for 64, which gives
  // 13.0.2. Id 1 gives the combined network locale package's 13.0.1.
  addPackage("c1", "vx-locale-combinednetworklocale", "13.0.1");
  addPackage("c2", "vx-locale-english_united_states", "13.0.2");
  addPackage("c3", "vx-locale-english_united_states-x", "9");
  CXMLComponentVersionCache cache;
  EXPECT_EQ(cache.GetNLVersion(64), "13.0.2");
  EXPECT_EQ(cache.GetNLVersion(1), "13.0.1");
}

TEST_F(ComponentVersionCacheTest, PhoneLocalePackageWinsOverUserLocalePackage) {
  // Locale ids map to monikers, and the part after USER_LOCALE_ names the package. FRENCH_FRANCE
  // finds po-locale-french_france even though vx-locale-French_France also exists. Id 1 has only a
  // vx-locale package and gets U-US.
  addLocale(1, "USER_LOCALE_ENGLISH_UNITED_STATES");
  addLocale(2, "USER_LOCALE_FRENCH_FRANCE");
  addLocale(3, "USER_LOCALE");
  addLocale(4, "OTHER_GERMAN");
  addPackage("p1", "po-locale-french_france", "P-FR");
  addPackage("u1", "vx-locale-French_France", "U-FR");
  addPackage("u2", "vx-locale-english_united_states", "U-US");
  CXMLComponentVersionCache cache;
  EXPECT_EQ(cache.GetULVersion(2), "P-FR");
  EXPECT_EQ(cache.GetULVersion(1), "U-US");
  EXPECT_EQ(cache.GetULVersion(3), "") << "a moniker with no locale name matches no package";
  // A moniker without the USER_LOCALE_ prefix gives an empty version, and so does an id with no
  // locale row.
  EXPECT_EQ(cache.GetULVersion(4), "");
  EXPECT_EQ(cache.GetULVersion(99), "");
}

void addPilot(const std::string& pkid, const std::string& number) {
  QTFTPDB_VOICEMESSAGINGPILOT row;
  row.pkid_m = pkid;
  row.directorynumber_m = number;
  put(qtftpdb_get_voicemessagingpilot_table(), row);
}

void addProfile(const std::string& pkid, const std::string& pilot, bool isDefault) {
  QTFTPDB_VOICEMESSAGINGPROFILE row;
  row.pkid_m = pkid;
  row.fkvoicemessagingpilot_m = interned(pilot);
  row.isdefault_m = isDefault;
  put(qtftpdb_get_voicemessagingprofile_table(), row);
}

using VoiceMProfileCacheTest = LookupTest;
TEST_F(VoiceMProfileCacheTest, PilotNumbersByProfileAndTheDefault) {
  // vmp-b is the default profile, so an empty profile id and GetDefaultDN both resolve through
  // pilot-b. vmp-x points at a pilot with no row and gives empty.
  addPilot("pilot-a", "8000");
  addPilot("pilot-b", "9000");
  addProfile("vmp-a", "pilot-a", false);
  addProfile("vmp-b", "pilot-b", true);
  addProfile("vmp-x", "pilot-gone", false);
  VoiceMProfileCache cache;
  EXPECT_EQ(cache.GetDN(""), "9000");
  EXPECT_EQ(cache.GetDN("vmp-a"), "8000");
  EXPECT_EQ(cache.GetDN("vmp-absent"), "");
  EXPECT_EQ(cache.GetDN("vmp-x"), "");
  // The default number that was found is cached, so clearing the pilot table does not change it.
  // After Clear, the empty result is not cached, and the re-added pilot-b is read with its new
  // number.
  qtftpdb_get_voicemessagingpilot_table().clear();
  EXPECT_EQ(cache.GetDefaultDN(), "9000") << "kept";
  cache.Clear();
  EXPECT_EQ(cache.GetDefaultDN(), "");
  addPilot("pilot-b", "9001");
  EXPECT_EQ(cache.GetDefaultDN(), "9001") << "a default not found is looked for again";
}

void addGroup(const std::string& pkid, bool tftpDefault) {
  QTFTPDB_TELVANEGROUP row;
  row.pkid_m = pkid;
  row.tftpdefault_m = tftpDefault;
  put(qtftpdb_get_telvanegroup_table(), row);
}

using AutoRegGroupCacheTest = LookupTest;
TEST_F(AutoRegGroupCacheTest, FirstDefaultGroupIsKeptAndAMissIsSearchedAgain) {
  // Both caches look for the first group with tftpdefault set, and g2 comes before g3 in key
  // order. The miss while only g1 exists is not kept, so g2 added afterwards is seen.
  addGroup("g1", false);
  AutoRegTelvaneGroupCache telvane;
  AutoRegTVSGroupCache tvs;
  EXPECT_EQ(telvane.GetPkid(), "");
  addGroup("g2", true);
  addGroup("g3", true);
  EXPECT_EQ(telvane.GetPkid(), "g2");
  EXPECT_EQ(tvs.GetPkid(), "g2");
  qtftpdb_get_telvanegroup_table().clear();
  EXPECT_EQ(tvs.GetPkid(), "g2") << "kept for the life of the process";
  // Clearing telvane's cache makes it search the now empty table, while tvs still holds g2 because
  // only telvane was cleared.
  telvane.Clear();
  EXPECT_EQ(telvane.GetPkid(), "");
}

void addNumber(const std::string& pkid, int usage, const std::string& number) {
  QTFTPDB_NUMPLAN row;
  row.pkid_m = pkid;
  row.tkpatternusage_m = usage;
  row.dnorpattern_m = number;
  put(qtftpdb_get_numplan_table(), row);
}

using ReservedDnCacheTest = LookupTest;
TEST_F(ReservedDnCacheTest, FirstNumberOfEachMobilityUsageKeptUntilClear) {
  // Rows of usage 16, 17 and 18 are kept, while usages 2 and 19 are not, even though rows exist
  // for them. n3 is added before n1, but n1 sorts first by key, so 7000 is usage 16's number.
  addNumber("n3", 16, "7001");
  addNumber("n1", 16, "7000");
  addNumber("n2", 17, "7100");
  addNumber("n4", 2, "1000");
  addNumber("n5", 19, "1900");
  ReservedDnCache cache;
  EXPECT_EQ(cache.GetDN(16), "7000") << "first row in key order";
  EXPECT_EQ(cache.GetDN(17), "7100");
  EXPECT_EQ(cache.GetDN(18), "") << "no row of that usage";
  EXPECT_EQ(cache.GetDN(2), "") << "not a reserved usage";
  EXPECT_EQ(cache.GetDN(19), "");
  // The cache is built once, on the first lookup. A row added later stays unseen until Clear lets
  // the next lookup rebuild it.
  addNumber("n6", 18, "7200");
  EXPECT_EQ(cache.GetDN(18), "") << "built once";
  cache.Clear();
  EXPECT_EQ(cache.GetDN(18), "7200");
  cache.Clear();
  qtftpdb_get_numplan_table().clear();
  // BuildCache can also be called directly; over an empty table it leaves usage 16 empty.
  cache.BuildCache();
  EXPECT_EQ(cache.GetDN(16), "") << "an empty table builds an empty cache";
}

// A CXMLElement type that GetXML<T> builds. Each build counts itself, records svc-1 in the PKID
// list and adds one service child.
struct FakeServices : CXMLElement {
  // Being static, the count outlives each test, so it is reset at the start of the test that reads
  // it.
  static inline int builds = 0;
  void BuildEnterpriseDefaultsFromRS(PKIDList& pkids) {
    ++builds;
    pkids["svc-1"] = "svc-1";
    PutChild("service", "svc-1");
  }
};

using EntPhoneServiceCacheTest = LookupTest;
// IsEnterpriseService answers only from the PKID list that a build fills, so it is false before
// the first GetXML. The second GetXML reuses the built XML without another build. Clear drops both
// the list and the XML, so the next GetXML builds again.
TEST_F(EntPhoneServiceCacheTest, KnowsItsServicesOnlyAfterABuild) {
  FakeServices::builds = 0;
  CXMLEntPhoneServiceCache cache;
  EXPECT_FALSE(cache.IsEnterpriseService("svc-1"));
  std::string xml;
  cache.GetXML<FakeServices>(xml);
  cache.GetXML<FakeServices>(xml);
  // The single child renders as its element followed by CRLF.
  EXPECT_EQ(xml, "<service>svc-1</service>\r\n");
  EXPECT_EQ(FakeServices::builds, 1);
  EXPECT_TRUE(cache.IsEnterpriseService("svc-1"));
  EXPECT_FALSE(cache.IsEnterpriseService("svc-2"));
  cache.Clear();
  EXPECT_FALSE(cache.IsEnterpriseService("svc-1"));
  cache.GetXML<FakeServices>(xml);
  EXPECT_EQ(FakeServices::builds, 2);
}

}  // namespace
