// The phone builders' orderings and filters on small lists.
#include "phonexml/PhoneRowOrder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/InMemoryTables.h"

namespace {

using qtftp::test::interned;

// The input order z, b, a is chosen so that neither insertion order nor name alone gives the
// result: priority 1 puts b and a ahead of z (priority 2), and the tie between a and b is settled
// by name, giving "abz".
TEST(PhoneRowOrderTest, ServicesByPriorityThenNameBytewise) {
  QTFTPDB_QUILLONSERVICE_LIST list;
  for (auto [name, priority] :
       std::vector<std::pair<const char*, int>>{{"z", 2}, {"b", 1}, {"a", 1}}) {
    QTFTPDB_QUILLONSERVICE s;
    s.name_m = name;
    s.priority_m = priority;
    list.push_back(s);
  }
  sortPhoneRows(list, quillonserviceCompFunc);
  std::string order;
  for (const QTFTPDB_QUILLONSERVICE& s : list) {
    order += s.name_m;
  }
  EXPECT_EQ(order, "abz");
}

// Each comparator must be strict, false for equal keys in both directions, and must compare text
// by bytes rather than by a case-folded or locale order.
TEST(PhoneRowOrderTest, ComparatorsAreStrictAndBytewise) {
  QTFTPDB_QUILLONSUBSCRIBEDSERVICE upper;
  upper.servicename_m = "Ab";
  QTFTPDB_QUILLONSUBSCRIBEDSERVICE lower;
  lower.servicename_m = "a";
  // Bytewise, 'A' (0x41) is below 'a' (0x61), so "Ab" sorts before "a" even though it is longer
  // and would come later if case were ignored.
  EXPECT_TRUE(quillonsubscribedserviceCompFunc(upper, lower)) << "capital A sorts first";
  EXPECT_FALSE(quillonsubscribedserviceCompFunc(lower, upper));
  QTFTPDB_VPNGATEWAYCERTIFICATEMAP c1;
  c1.fkcertificate_m = interned("cert");
  QTFTPDB_VPNGATEWAYCERTIFICATEMAP c2;
  c2.fkcertificate_m = interned("cert2");
  // "cert" is a prefix of "cert2", so the shorter text is the lesser; comparing c1 with itself
  // must then be false.
  EXPECT_TRUE(vpngatewaycertificatemapCompFunc(c1, c2)) << "shorter text first";
  EXPECT_FALSE(vpngatewaycertificatemapCompFunc(c1, c1));

  QTFTPDB_DEVICEADDONMODULEMAP m1;
  m1.moduleindex_m = 1;
  QTFTPDB_DEVICEADDONMODULEMAP m2;
  m2.moduleindex_m = 2;
  EXPECT_TRUE(deviceaddonmodulemapCompFunc(m1, m2));
  EXPECT_FALSE(deviceaddonmodulemapCompFunc(m2, m1));
  EXPECT_FALSE(deviceaddonmodulemapCompFunc(m1, m1));
  QTFTPDB_DEVICENUMPLANMAP d1;
  d1.numplanindex_m = 3;
  QTFTPDB_DEVICENUMPLANMAP d2;
  d2.numplanindex_m = 3;
  // Equal indexes, 3 and 3, must compare false; only the lower index, 1 against 3, sorts first.
  EXPECT_FALSE(devicenumplanmapCompFunc(d1, d2));
  d1.numplanindex_m = 1;
  EXPECT_TRUE(devicenumplanmapCompFunc(d1, d2));
  EXPECT_FALSE(devicenumplanmapCompFunc(d2, d1));
  QTFTPDB_WIRELESSLANPROFILEGROUPMEMBER w1;
  w1.sortorder_m = 0;
  QTFTPDB_WIRELESSLANPROFILEGROUPMEMBER w2;
  w2.sortorder_m = 5;
  // The lower sortorder_m, 0 against 5, comes first.
  EXPECT_TRUE(wlanProfileCompFunc(w1, w2));
}

// Every filter here returns whether its row is kept and leaves quit alone, except the portal
// filter, which sets quit on a match to end the scan.
TEST(PhoneRowOrderTest, FiltersKeepTheirRowsAndOnlyThePortalFilterEndsTheScan) {
  bool quit = false;
  QTFTPDB_PROCESSNODE node;
  node.tkprocessnoderole_m = 1;
  // Role 1 passes while systemnode_m has not been set; either a system node or role 2 is rejected.
  EXPECT_TRUE(VEXANodeFunc(node, node, quit, nullptr));
  node.systemnode_m = true;
  EXPECT_FALSE(VEXANodeFunc(node, node, quit, nullptr)) << "a system node is no SSO server";
  node.systemnode_m = false;
  node.tkprocessnoderole_m = 2;
  EXPECT_FALSE(VEXANodeFunc(node, node, quit, nullptr));

  QTFTPDB_QUILLONSERVICE svc;
  svc.enabled_m = true;
  // An enabled service alone is rejected; it passes only once enterprisesubscription_m is also
  // set.
  EXPECT_FALSE(EnterpriseEnabledServiceFunc(svc, svc, quit, nullptr));
  svc.enterprisesubscription_m = true;
  EXPECT_TRUE(EnterpriseEnabledServiceFunc(svc, svc, quit, nullptr));

  QTFTPDB_FEATURECONFIG fc;
  fc.tkfeatureconfig_m = 2;
  // Feature config type 2 is kept and 3 is rejected.
  EXPECT_TRUE(VPNProfileFeatureConfigFunc(fc, fc, quit, nullptr));
  fc.tkfeatureconfig_m = 3;
  EXPECT_FALSE(VPNProfileFeatureConfigFunc(fc, fc, quit, nullptr));

  QTFTPDB_MRASERVICEDOMAIN mra;
  EXPECT_FALSE(MraServiceDomainDefaultFunc(mra, mra, quit, nullptr));
  mra.isdefault_m = true;
  EXPECT_TRUE(MraServiceDomainDefaultFunc(mra, mra, quit, nullptr));
  // None of the filters above has touched quit.
  EXPECT_FALSE(quit);

  QTFTPDB_PROCESSCONFIG config;
  config.paramname_m = "vxmuseroptionsportaldefaultserver";
  // The parameter name is matched with its case exactly, so the lower-case spelling neither
  // matches nor sets quit.
  EXPECT_FALSE(getPortalDefaultServerFunct(config, config, quit, nullptr)) << "case as written";
  EXPECT_FALSE(quit);
  config.paramname_m = "VXMUserOptionsPortalDefaultServer";
  EXPECT_TRUE(getPortalDefaultServerFunct(config, config, quit, nullptr));
  // The match sets quit to true, so the scan stops at the first matching parameter.
  EXPECT_TRUE(quit);
}

}  // namespace
