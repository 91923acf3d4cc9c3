// The VPN group section through its cache: profile values from a profile row or from the VPN
// feature configuration, addresses by priority with gaps, certificate hashes numbered across
// gateways, the hash kind of a defined gateway, and no section without a group.
#include "phonexml/CXMLVPNGroup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generated/imdb/certificatehashmap.h"
#include "generated/imdb/commonphoneconfig.h"
#include "generated/imdb/featureconfig.h"
#include "generated/imdb/vpngateway.h"
#include "generated/imdb/vpngatewaycertificatemap.h"
#include "generated/imdb/vpngroupvpngatewaymap.h"
#include "generated/imdb/vpnprofile.h"
#include "phonexml/SectionTest.h"

namespace qtftp::test {
namespace {

// Fixture over the seven tables the VPN group section reads. Every configuration row except
// cpc-nogroup points at group vg-1, so they all share the same addresses and credentials and
// differ only in where the profile values come from.
class VPNGroupTest : public SectionTest {
 protected:
  void SetUp() override {
    useTables({&qtftpdb_get_commonphoneconfig_table(), &qtftpdb_get_vpnprofile_table(),
               &qtftpdb_get_featureconfig_table(), &qtftpdb_get_vpngroupvpngatewaymap_table(),
               &qtftpdb_get_vpngateway_table(), &qtftpdb_get_vpngatewaycertificatemap_table(),
               &qtftpdb_get_certificatehashmap_table()});
    // cpc-profile reads profile vp-1; cpc-feature names no profile and so reads the feature
    // configuration; cpc-lostprofile names a profile that has no row.
    addConfig("cpc-profile", "vg-1", "vp-1");
    addConfig("cpc-feature", "vg-1", "");
    addConfig("cpc-lostprofile", "vg-1", "vp-gone");
    // With no group, the section is left out entirely.
    addConfig("cpc-nogroup", "", "vp-1");
    addConfig("cpc-flip", "vg-1", "vp-flip");
    addConfig("cpc-apart", "vg-1", "vp-apart");
    addProfile("vp-1", true, false, true);
    addProfile("vp-flip", false, true, false);
    addProfile("vp-apart", true, true, false);
    // Gateways at priorities 5, 1 and 3; the priority-3 gateway row is missing. Certificates
    // stored against the order of their keys; gw-b's of two hash kinds.
    addGateway("gw-a", 5, {{"cert-a2", "hash-a2", 2}, {"cert-a1", "hash-a1", 2}});
    // gw-b has the lowest priority and so comes first: it gets url1 and certHash1 and 2, and its
    // first hash by certificate key, cert-b1 of kind 1, supplies hashAlg.
    addGateway("gw-b", 1, {{"cert-b2", "hash-b2", 3}, {"cert-b1", "hash-b1", 1}});
    // addGateway skips the gateway row and the map for gw-gone, so the map is added next by
    // itself: the group then refers to a gateway at priority 3 that has no row.
    addGateway("gw-gone", 3, {});
    addMap("map-gone", "gw-gone", 3);
  }
  // One certificate of a gateway: its key, its hash text and its hash kind.
  struct Cert {
    const char* pkid;
    const char* hash;
    int kind;
  };
  // Links a configuration row to a group and a profile by key.
  static void addConfig(const std::string& pkid, const std::string& group,
                        const std::string& profile) {
    add<QTFTPDB_COMMONPHONECONFIG>(qtftpdb_get_commonphoneconfig_table(), [&](auto& r) {
      r.pkid_m = pkid;
      r.fkvpngroup_m = interned(group);
      r.fkvpnprofile_m = interned(profile);
    });
  }
  // The profile's numbers each a value of its own. "vp-flip" turns every flag of "vp-1" over;
  // "vp-apart" sets apart the two flags that those two set alike.
  static void addProfile(const std::string& pkid, bool password, bool detect, bool hostId) {
    add<QTFTPDB_VPNPROFILE>(qtftpdb_get_vpnprofile_table(), [&](auto& r) {
      r.pkid_m = pkid;
      r.mtu_m = 1290;
      r.failtoconnect_m = 30;
      r.tkvpnclientauthentication_m = 4;
      r.passwordpersistent_m = password;
      r.autonetworkdetect_m = detect;
      r.enablehostidcheck_m = hostId;
    });
  }
  // Every map joins group vg-1; the priority orders the gateways.
  static void addMap(const std::string& pkid, const std::string& gateway, int priority) {
    add<QTFTPDB_VPNGROUPVPNGATEWAYMAP>(qtftpdb_get_vpngroupvpngatewaymap_table(), [&](auto& r) {
      r.pkid_m = pkid;
      r.fkvpngroup_m = interned("vg-1");
      r.fkvpngateway_m = interned(gateway);
      r.priority_m = priority;
    });
  }
  // Adds the gateway row with its URL and its map, except for gw-gone, then one certificate map
  // and one hash row per certificate, in the order given.
  static void addGateway(const std::string& pkid, int priority, const std::vector<Cert>& certs) {
    if (pkid != "gw-gone") {
      add<QTFTPDB_VPNGATEWAY>(qtftpdb_get_vpngateway_table(), [&](auto& r) {
        r.pkid_m = pkid;
        r.url_m = "https://" + pkid + ".example/vpn";
      });
      addMap("map-" + pkid, pkid, priority);
    }
    for (const Cert& cert : certs) {
      add<QTFTPDB_VPNGATEWAYCERTIFICATEMAP>(qtftpdb_get_vpngatewaycertificatemap_table(),
                                            [&](auto& r) {
                                              // The map key joins the gateway and certificate
                                              // keys, so each key is unique across gateways.
                                              r.pkid_m = pkid + cert.pkid;
                                              r.fkvpngateway_m = interned(pkid);
                                              r.fkcertificate_m = interned(cert.pkid);
                                            });
      add<QTFTPDB_CERTIFICATEHASHMAP>(qtftpdb_get_certificatehashmap_table(), [&](auto& r) {
        r.pkid_m = std::string("h-") + cert.pkid;
        r.fkcertificate_m = interned(cert.pkid);
        r.hash_m = cert.hash;
        r.tkhash_m = cert.kind;
      });
    }
  }
  // The VPN section reads type 2 rows; the cases below use other types to show rows of other
  // features being passed over.
  static void addFeature(const std::string& pkid, const std::string& key, const std::string& value,
                         int type = 2) {
    add<QTFTPDB_FEATURECONFIG>(qtftpdb_get_featureconfig_table(), [&](auto& r) {
      r.pkid_m = pkid;
      r.keyname_m = key;
      r.value_m = value;
      r.tkfeatureconfig_m = type;
    });
  }
};

// Shared tail of every group here. Gateways are numbered by rank, so priorities 1, 3 and 5 give 1,
// 2 and 3: gw-a is url3, and the missing rank-2 gateway leaves no url2. Hashes are numbered on
// across the gateways in that order, each gateway's by certificate key: b1, b2, a1, a2.
const char* const kAddressesAndCredentials =
    "<addresses>\r\n<url1>https://gw-b.example/vpn</url1>\r\n"
    "<url3>https://gw-a.example/vpn</url3>\r\n</addresses>\r\n"
    "<credentials>\r\n<hashAlg>1</hashAlg>\r\n<certHash1>hash-b1</certHash1>\r\n"
    "<certHash2>hash-b2</certHash2>\r\n<certHash3>hash-a1</certHash3>\r\n"
    "<certHash4>hash-a2</certHash4>\r\n</credentials>\r\n";

TEST_F(VPNGroupTest, ProfileValuesAddressesAndHashes) {
  // The feature MTU of 1400 never appears: a configuration that names a profile reads only that
  // profile's row.
  addFeature("f1", "MTU", "1400");
  struct Case {
    const char* name;
    const char* config;
    const char* profile;
  };
  // Flags are written as 1 or 0. A named profile with no row writes no profile elements at all,
  // rather than taking the feature values.
  const std::vector<Case> cases = {
      {"FromTheProfileRow", "cpc-profile",
       "<mtu>1290</mtu>\r\n<failConnectTime>30</failConnectTime>\r\n<authMethod>4</authMethod>"
       "\r\n<pswdPersistent>1</pswdPersistent>\r\n<autoNetDetect>0</autoNetDetect>\r\n"
       "<enableHostIDCheck>1</enableHostIDCheck>\r\n"},
      {"FlagsTurnedOver", "cpc-flip",
       "<mtu>1290</mtu>\r\n<failConnectTime>30</failConnectTime>\r\n<authMethod>4</authMethod>"
       "\r\n<pswdPersistent>0</pswdPersistent>\r\n<autoNetDetect>1</autoNetDetect>\r\n"
       "<enableHostIDCheck>0</enableHostIDCheck>\r\n"},
      {"FlagsSetApart", "cpc-apart",
       "<mtu>1290</mtu>\r\n<failConnectTime>30</failConnectTime>\r\n<authMethod>4</authMethod>"
       "\r\n<pswdPersistent>1</pswdPersistent>\r\n<autoNetDetect>1</autoNetDetect>\r\n"
       "<enableHostIDCheck>0</enableHostIDCheck>\r\n"},
      {"NamedProfileMissingNeverFallsBack", "cpc-lostprofile", ""},
  };
  // Each case uses its own configuration key, so the cached result of one case cannot stand in for
  // another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        CXMLStatic::XMLVPNGroupCache.GetXML(c.config),
        "<vpnGroup>\r\n" + std::string(c.profile) + kAddressesAndCredentials + "</vpnGroup>\r\n");
  }
  // The missing gateway is logged, but its map does not stop the group from being built.
  EXPECT_TRUE(
      m_trace.contains("CXMLVPNGroupMember::BuildFromId(gw-gone), *** vpngateway Record not "
                       "found ***"));
  EXPECT_TRUE(
      m_trace.contains("CXMLVPNProfile::BuildFromId(vp-gone), *** no vpnprofile Record Found ***"));
}

// Without a profile, the values come from type 2 feature rows matched by key regardless of case,
// as AUTHMETHOD fills authMethod; a value with no row gives an empty element.
TEST_F(VPNGroupTest, FeatureConfigurationKeysMatchByPrefixAndOnlyTCounts) {
  struct Feature {
    const char* pkid;
    const char* key;
    const char* value;
    int type;
  };
  struct Case {
    const char* name;
    std::vector<Feature> rows;
    const char* profile;
  };
  // First case: only T turns a flag on and only F turns it off, so true gives 0 for
  // pswdPersistent, and the type 1 mtu row is ignored. Second case: MTU and mtuValue both begin
  // with mtu and the later row wins with 1500; yes gives 1 for enableHostIDCheck, as anything but
  // F sets it.
  const std::vector<Case> cases = {
      {"OnlyTSwitchesOnAndOnlyFOff",
       {{"f1", "AUTHMETHOD", "2", 2},
        {"f2", "pswdPersistent", "true", 2},
        {"f3", "enableHostIDCheck", "F", 2},
        {"f4", "mtu", "1300", 1}},  // another feature's row
       "<mtu></mtu>\r\n<failConnectTime></failConnectTime>\r\n"
       "<authMethod>2</authMethod>\r\n<pswdPersistent>0</pswdPersistent>\r\n"
       "<autoNetDetect></autoNetDetect>\r\n<enableHostIDCheck>0</enableHostIDCheck>\r\n"},
      {"ALaterKeyThatBeginsWithTheNameWinsAndAnythingButFChecksTheHost",
       {{"f1", "MTU", "1350", 2},
        {"f2", "mtuValue", "1500", 2},
        {"f3", "pswdPersistent", "T", 2},
        {"f4", "enableHostIDCheck", "yes", 2},
        {"f5", "autoNetDetect", "T", 3}},  // another feature's row
       "<mtu>1500</mtu>\r\n<failConnectTime></failConnectTime>\r\n"
       "<authMethod></authMethod>\r\n<pswdPersistent>1</pswdPersistent>\r\n"
       "<autoNetDetect></autoNetDetect>\r\n<enableHostIDCheck>1</enableHostIDCheck>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty feature table and empty caches, so neither earlier rows nor
    // an earlier built section carry over.
    clearTables({&qtftpdb_get_featureconfig_table()});
    clearFragmentCaches();
    for (const Feature& f : c.rows) {
      addFeature(f.pkid, f.key, f.value, f.type);
    }
    EXPECT_EQ(
        CXMLStatic::XMLVPNGroupCache.GetXML("cpc-feature"),
        "<vpnGroup>\r\n" + std::string(c.profile) + kAddressesAndCredentials + "</vpnGroup>\r\n");
  }
}

TEST_F(VPNGroupTest, HashKindComesFromTheFirstGatewayByPriority) {
  // Whatever order the lookup returns the maps in, the hash kind is that of gw-b (priority 1,
  // kind 1), never gw-a's kind 2.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Each round adds another map of gw-a, at priority 7, then 8, then 9, so the lookup returns
    // more maps. It also clears the caches so the section is built again.
    addMap("map-extra" + std::to_string(round), "gw-a", 7 + round);
    clearFragmentCaches();
    const std::string text = CXMLStatic::XMLVPNGroupCache.GetXML("cpc-profile");
    // Only the hash kind is checked; the whole text is printed when the check fails.
    EXPECT_NE(text.find("<credentials>\r\n<hashAlg>1</hashAlg>\r\n"), std::string::npos) << text;
  }
}

TEST_F(VPNGroupTest, NoSectionWithoutConfigurationOrGroup) {
  // A configuration key with no row and a configuration with no group both give an empty string,
  // each with its own trace.
  EXPECT_EQ(CXMLStatic::XMLVPNGroupCache.GetXML("cpc-gone"), "");
  EXPECT_EQ(CXMLStatic::XMLVPNGroupCache.GetXML("cpc-nogroup"), "");
  EXPECT_TRUE(m_trace.contains(
      "CXMLVPNGroup::BuildFromId(cpc-gone), *** no commonphoneconfig Record Found ***"));
  EXPECT_TRUE(
      m_trace.contains("CXMLVPNGroup::BuildFromId(cpc-nogroup), *** no fkvpngroup Found "
                       "in commonphoneconfig record ***"));
}

TEST_F(VPNGroupTest, GroupWithoutGatewaysHasEmptyAddressesAndCredentials) {
  // With the map table empty, vg-1 has no gateways; cpc-lostprofile adds no profile elements, so
  // only the two empty elements remain.
  clearTables({&qtftpdb_get_vpngroupvpngatewaymap_table()});
  EXPECT_EQ(CXMLStatic::XMLVPNGroupCache.GetXML("cpc-lostprofile"),
            "<vpnGroup>\r\n<addresses></addresses>\r\n<credentials></credentials>\r\n"
            "</vpnGroup>\r\n");
}

}  // namespace
}  // namespace qtftp::test
