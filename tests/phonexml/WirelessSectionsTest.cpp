// The wireless LAN and hotspot sections on a phone element: member order, the elements of each
// security method and proxy mode, decrypted secrets that never reach the trace, and secrets
// that cannot be decrypted left out instead of written as stored.
#include "phonexml/WirelessSections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "generated/imdb/httpproxyexception.h"
#include "generated/imdb/networkaccessprofile.h"
#include "generated/imdb/wifihotspotprofile.h"
#include "generated/imdb/wirelesslanprofile.h"
#include "generated/imdb/wirelesslanprofilegroup.h"
#include "generated/imdb/wirelesslanprofilegroupmember.h"
#include "phonexml/SectionTest.h"

namespace qtftp::test {
namespace {

// Fills the wireless tables with rows for group wg-1 and builds that group's or a hotspot
// profile's element on a "device" element for dev-1.
class WirelessSectionsTest : public SectionTest {
 protected:
  void SetUp() override {
    // The six tables a test uses are emptied and the caches cleared, so no row from another test
    // is seen.
    useTables({&qtftpdb_get_wirelesslanprofilegroup_table(),
               &qtftpdb_get_wirelesslanprofilegroupmember_table(),
               &qtftpdb_get_wirelesslanprofile_table(), &qtftpdb_get_networkaccessprofile_table(),
               &qtftpdb_get_httpproxyexception_table(), &qtftpdb_get_wifihotspotprofile_table()});
    // The key is random and written before any storedSecret call in a test, so every stored value
    // is made under this key.
    writeCryptoKey(m_root);
    // The group wg-1 that group() looks up; the other tables refer to it.
    add<QTFTPDB_WIRELESSLANPROFILEGROUP>(qtftpdb_get_wirelesslanprofilegroup_table(),
                                         [](auto& r) { r.pkid_m = "wg-1"; });
  }
  // The name, SSID and secret follow the pkid, so each profile's output can be told apart; the
  // user name is always "alice".
  static void addProfile(const std::string& pkid, int method, const std::string& stored,
                         const std::string& nap) {
    add<QTFTPDB_WIRELESSLANPROFILE>(qtftpdb_get_wirelesslanprofile_table(), [&](auto& r) {
      r.pkid_m = pkid;
      r.name_m = "Net " + pkid;
      r.ssid_m = "ssid-" + pkid;
      // Values no security method (0 to 5) and no other of these columns holds.
      r.tkwififrequency_m = 6;
      r.tkwifiauthenticationmethod_m = method;
      r.tkwifiusercertificate_m = 7;
      r.tkwlanprofilechanges_m = 3;
      r.userid_m = "alice";
      r.passwordreverse_m = stored;
      // Most callers pass "" here; ProxyModes and the decryption test pass "nap-1" to link an
      // access profile.
      r.fknetworkaccessprofile_m = interned(nap);
    });
  }
  // Each member joins group wg-1 and names its profile by pkid, which no profile row need have.
  static void addMember(const std::string& pkid, const std::string& profile, int order) {
    add<QTFTPDB_WIRELESSLANPROFILEGROUPMEMBER>(qtftpdb_get_wirelesslanprofilegroupmember_table(),
                                               [&](auto& r) {
                                                 r.pkid_m = pkid;
                                                 r.fkwirelesslanprofilegroup_m = interned("wg-1");
                                                 r.fkwirelesslanprofile_m = interned(profile);
                                                 r.sortorder_m = order;
                                               });
  }
  // The access profile always has VPN required (1), port 3128, user "bob", and the given proxy
  // mode, authentication flag and stored password.
  static void addAccess(const std::string& pkid, int mode, bool auth, const std::string& stored) {
    add<QTFTPDB_NETWORKACCESSPROFILE>(qtftpdb_get_networkaccessprofile_table(), [&](auto& r) {
      r.pkid_m = pkid;
      r.tkstatus_vpnrequired_m = 1;
      r.tkhttpproxy_m = mode;
      // Mode 2 gets a PAC address, any other mode a host name, matching the expected
      // proxyPACLocation or proxyHostname.
      r.proxyuri_m = mode == 2 ? "http://pac/proxy.pac" : "proxy.example";
      r.port_m = 3128;
      r.requireauthentication_m = auth;
      r.namecredentialfornetauthentication_m = "bob";
      r.passwordreverse_m = stored;
    });
    // Three exceptions "a", "b", "c", whose pkids combine the access profile's pkid with the
    // address, so they stay distinct.
    for (const char* uri : {"a", "b", "c"}) {
      add<QTFTPDB_HTTPPROXYEXCEPTION>(qtftpdb_get_httpproxyexception_table(), [&](auto& r) {
        r.pkid_m = pkid + uri;
        r.fknetworkaccessprofile_m = interned(pkid);
        r.uri_m = uri;
      });
    }
  }
  // Builds a fresh "device" element for dev-1 and group wg-1 and returns its text.
  std::string group() {
    CXMLElement phone("device");
    phonexml::GetWLANProfileGroup(phone, "dev-1", "wg-1");
    return toXmlText(phone);
  }
};

// The text with the "proxyBypass" list replaced by "*" once it is the three exceptions, in the
// table's lookup order (which is not sorted), joined by "," without blanks.
std::string withSortedBypass(std::string text) {
  const std::string open = "<proxyBypass>";
  const std::size_t start = text.find(open);
  // Text with no bypass list is returned unchanged.
  if (start == std::string::npos) {
    return text;
  }
  const std::size_t from = start + open.size();
  // The list runs up to the next '<', the start of its closing tag.
  const std::size_t to = text.find('<', from);
  std::string list = text.substr(from, to - from);
  std::sort(list.begin(), list.end());
  // Sorting the characters makes the order irrelevant: "b,a,c" sorts to ",,abc" and is replaced by
  // "*"; a list with blanks, such as "a, b, c", sorts to "  ,,abc" and is left, so the comparison
  // fails.
  return list == ",,abc" ? text.replace(from, to - from, "*") : text;
}

std::string head(const std::string& pkid, int method) {
  // The six elements each profile starts with, each ended by CRLF: name, wlanProfileLocked from
  // the changes column (3), SSID, wlanMode from the frequency (6), the method as wlanSecurity, and
  // wlanUserCert (7).
  return "<WirelessLANProfile>\r\n<profileName>Net " + pkid +
         "</profileName>\r\n<wlanProfileLocked>3</wlanProfileLocked>\r\n<SSID>ssid-" + pkid +
         "</SSID>\r\n<wlanMode>6</wlanMode>\r\n<wlanSecurity>" + std::to_string(method) +
         "</wlanSecurity>\r\n<wlanUserCert>7</wlanUserCert>\r\n";
}

TEST_F(WirelessSectionsTest, MembersInSortOrderWithTheirSecurityElements) {
  addProfile("p-wep", 1, storedSecret("wep-key"), "");
  addProfile("p-psk", 2, storedSecret("psk-secret"), "");
  addProfile("p-eap", 4, storedSecret("eap-pass"), "");
  addProfile("p-open", 0, "", "");
  // The first and one past the last method with a user name.
  addProfile("p-eap3", 3, storedSecret("eap3-pass"), "");
  addProfile("p-six", 6, "", "");
  // Members are added out of order; sort orders 1 to 7 put them as wep, psk, eap, open, gone,
  // eap3, six, which is the order the expected text follows.
  addMember("m1", "p-eap", 3);
  addMember("m2", "p-wep", 1);
  addMember("m3", "p-psk", 2);
  addMember("m4", "p-open", 4);
  // m5 names a profile that no row holds; its place is the empty profile at sort order 5.
  addMember("m5", "p-gone", 5);
  addMember("m6", "p-eap3", 6);
  addMember("m7", "p-six", 7);
  // Method 1 adds a WEP key, 2 a pre-shared key, 3 and 4 a user name and password, while 0 and 6
  // add nothing after the head.
  EXPECT_EQ(group(),
            "<device>\r\n<WirelessLANProfileGroup>\r\n" + head("p-wep", 1) +
                "<wlanWEPKey>wep-key</wlanWEPKey>\r\n</WirelessLANProfile>\r\n" + head("p-psk", 2) +
                "<wlanPreSharedKey>psk-secret</wlanPreSharedKey>\r\n</WirelessLANProfile>\r\n" +
                head("p-eap", 4) +
                "<wlanUsername>alice</wlanUsername>\r\n<wlanPassword>eap-pass</wlanPassword>\r\n"
                "</WirelessLANProfile>\r\n" +
                head("p-open", 0) +
                "</WirelessLANProfile>\r\n"
                // The missing profile after a complete one carries empty values only.
                "<WirelessLANProfile>\r\n<profileName></profileName>\r\n"
                "<wlanProfileLocked>0</wlanProfileLocked>\r\n<SSID></SSID>\r\n"
                "<wlanMode>0</wlanMode>\r\n<wlanSecurity>0</wlanSecurity>\r\n"
                "<wlanUserCert>0</wlanUserCert>\r\n</WirelessLANProfile>\r\n" +
                head("p-eap3", 3) +
                "<wlanUsername>alice</wlanUsername>\r\n<wlanPassword>eap3-pass</wlanPassword>\r\n"
                "</WirelessLANProfile>\r\n" +
                head("p-six", 6) +
                "</WirelessLANProfile>\r\n"
                "</WirelessLANProfileGroup>\r\n</device>\r\n");
  // The profiles without security elements leave this line in the trace.
  EXPECT_TRUE(m_trace.contains("Security mode not selected for WLAN Profile "));
  // Each decrypted secret is in the document but not in the trace.
  for (const char* secret : {"wep-key", "psk-secret", "eap-pass", "eap3-pass"}) {
    EXPECT_FALSE(m_trace.contains(secret)) << secret;
  }
}

// Members of one sort order keep the order the group's lookup gives them.
TEST_F(WirelessSectionsTest, MembersOfOneSortOrderKeepTheLookupOrder) {
  // All three members share sort order 1, so the sort order cannot decide their order.
  for (const char* pkid : {"p-a", "p-b", "p-c"}) {
    addProfile(pkid, 0, "", "");
    addMember(std::string("m-") + pkid, pkid, 1);
  }
  QTFTPDB_WIRELESSLANPROFILEGROUPMEMBER_LIST members;
  // The expected order is read from the table's own list for wg-1, so the test does not fix an
  // order that the table decides.
  ASSERT_TRUE(
      qtftpdb_get_wirelesslanprofilegroupmember_table().build_list_given_fkwirelesslanprofilegroup(
          "wg-1", members, nullptr, nullptr, QTFTPDB_CLEAR));
  std::string expected;
  for (const QTFTPDB_WIRELESSLANPROFILEGROUPMEMBER& m : members) {
    expected += "<profileName>Net " + *m.fkwirelesslanprofile_m + "</profileName>";
  }
  std::string names;
  const std::string text = group();
  for (std::size_t at = text.find("<profileName>"); at != std::string::npos;
       at = text.find("<profileName>", at + 1)) {
    // 14 is the length of "</profileName>", so each piece includes its closing tag.
    names += text.substr(at, text.find("</profileName>", at) + 14 - at);
  }
  EXPECT_EQ(names, expected);
}

TEST_F(WirelessSectionsTest, ProxyModes) {
  struct Case {
    const char* name;
    int mode;
    bool auth;
    const char* proxy;
  };
  // Mode 1 writes host and port, and without authentication no user, password or bypass; mode 2
  // writes the PAC address and, with authentication, user, password and bypass; modes 0 and 3
  // write nothing after proxyMode.
  const std::vector<Case> cases = {
      {"HostAndPortWithoutAuthenticationHasNoBypass", 1, false,
       "<proxyHostname>proxy.example</proxyHostname>\r\n<proxyPort>3128</proxyPort>\r\n"
       "<proxyAuthentication>0</proxyAuthentication>\r\n"},
      {"AutoConfigurationWithAuthentication", 2, true,
       "<proxyPACLocation>http://pac/proxy.pac</proxyPACLocation>\r\n"
       "<proxyAuthentication>1</proxyAuthentication>\r\n<proxyUsername>bob</proxyUsername>\r\n"
       "<proxyPassword>proxy-pass</proxyPassword>\r\n<proxyBypass>*</proxyBypass>\r\n"},
      {"OtherModeStopsAfterTheMode", 0, true, ""},
      {"AModePastAutoConfigurationStopsAfterTheMode", 3, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case empties these four tables and the caches, so its rows, which reuse the same
    // pkids, replace the previous case's rows; the group wg-1 from SetUp stays.
    useTables({&qtftpdb_get_wirelesslanprofilegroupmember_table(),
               &qtftpdb_get_wirelesslanprofile_table(), &qtftpdb_get_networkaccessprofile_table(),
               &qtftpdb_get_httpproxyexception_table()});
    // Method 5 writes a user name, and the empty stored secret gives an empty wlanPassword.
    addProfile("p-1", 5, "", "nap-1");
    addMember("m1", "p-1", 1);
    addAccess("nap-1", c.mode, c.auth, storedSecret("proxy-pass"));
    // The bypass list is normalised first, because the exceptions come in the table's lookup
    // order.
    EXPECT_EQ(withSortedBypass(group()),
              "<device>\r\n<WirelessLANProfileGroup>\r\n" + head("p-1", 5) +
                  "<wlanUsername>alice</wlanUsername>\r\n<wlanPassword></wlanPassword>"
                  "\r\n<wlanVPNRequired>1</wlanVPNRequired>\r\n<proxyMode>" +
                  std::to_string(c.mode) + "</proxyMode>\r\n" + c.proxy +
                  "</WirelessLANProfile>\r\n</WirelessLANProfileGroup>\r\n</device>\r\n");
  }
  // Modes 0 and 3, which stop after proxyMode, leave this line in the trace.
  EXPECT_TRUE(m_trace.contains("Proxy mode selected not selected "));
}

TEST_F(WirelessSectionsTest, SecretsThatCannotBeDecryptedAreLeftOut) {
  // Sixty-four 'a' characters: hexadecimal text that the test's random key is not expected to
  // decrypt.
  const std::string broken = std::string(64, 'a');
  addProfile("p-psk", 2, broken, "nap-1");
  addMember("m1", "p-psk", 1);
  addAccess("nap-1", 1, true, broken);
  const std::string text = group();
  EXPECT_EQ(text.find("wlanPreSharedKey"), std::string::npos);
  EXPECT_EQ(text.find("proxyPassword"), std::string::npos);
  EXPECT_EQ(text.find(broken), std::string::npos) << "never the stored ciphertext";
  // The user name is followed directly by the bypass list: the left-out password leaves no
  // element, not even an empty one.
  EXPECT_NE(withSortedBypass(text).find(
                "<proxyUsername>bob</proxyUsername>\r\n<proxyBypass>*</proxyBypass>"),
            std::string::npos);
  // The trace names the element that was left out but never holds the stored text.
  EXPECT_TRUE(m_trace.contains("wlanPreSharedKey could not be decrypted: not written as stored"));
  EXPECT_FALSE(m_trace.contains(broken));
}

TEST_F(WirelessSectionsTest, MissingGroupAddsNothing) {
  CXMLElement phone("device");
  phonexml::GetWLANProfileGroup(phone, "dev-1", "wg-gone");
  // A missing group adds no element at all, so the device element stays empty.
  EXPECT_EQ(toXmlText(phone), "<device></device>\r\n");
  EXPECT_TRUE(m_trace.contains("*** WLAN Profile group Not Found *** "));
}

TEST_F(WirelessSectionsTest, HotspotMethods) {
  struct Case {
    const char* pkid;
    int method;
    const char* secret;
  };
  // Method 1 writes a WEP key, 2 and 3 a pre-shared key, 4 to 6 the server, its port and its
  // secret, and 7 no security element.
  const std::vector<Case> cases = {
      {"hs-wep", 1, "<hsWEPKey>hs-secret</hsWEPKey>\r\n"},
      {"hs-psk2", 2, "<hsPreSharedKey>hs-secret</hsPreSharedKey>\r\n"},
      {"hs-psk", 3, "<hsPreSharedKey>hs-secret</hsPreSharedKey>\r\n"},
      {"hs-radius4", 4,
       "<hsAuthenServer>radius.example</hsAuthenServer>\r\n<hsAuthenPort>1812</hsAuthenPort>\r\n"
       "<hsAuthenSecret>hs-secret</hsAuthenSecret>\r\n"},
      {"hs-radius5", 5,
       "<hsAuthenServer>radius.example</hsAuthenServer>\r\n<hsAuthenPort>1812</hsAuthenPort>\r\n"
       "<hsAuthenSecret>hs-secret</hsAuthenSecret>\r\n"},
      {"hs-radius", 6,
       "<hsAuthenServer>radius.example</hsAuthenServer>\r\n<hsAuthenPort>1812</hsAuthenPort>\r\n"
       "<hsAuthenSecret>hs-secret</hsAuthenSecret>\r\n"},
      {"hs-seven", 7, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pkid);
    // The table is not emptied between cases; each case adds a row with its own pkid and builds
    // from that pkid.
    add<QTFTPDB_WIFIHOTSPOTPROFILE>(qtftpdb_get_wifihotspotprofile_table(), [&](auto& r) {
      r.pkid_m = c.pkid;
      r.name_m = "Hotspot";
      r.ssidprefix_m = "HS";
      // The frequency 4 becomes hsMode and the changes column 2 becomes hsProfileLocked.
      r.tkwififrequency_m = 4;
      r.tkhotspotauthenticationmethod_m = c.method;
      r.tkwlanprofilechanges_m = 2;
      r.authserver_m = "radius.example";
      r.authserverport_m = 1812;
      r.passwordreverse_m = storedSecret("hs-secret");
    });
    CXMLElement phone("device");
    phonexml::GetWifiHotspotProfile(phone, "dev-1", c.pkid);
    EXPECT_EQ(toXmlText(phone),
              "<device>\r\n<WiFiHotspotProfile>\r\n<hsProfileName>Hotspot</hsProfileName>\r\n"
              "<hsProfileLocked>2</hsProfileLocked>\r\n<hsSSID>HS</hsSSID>\r\n<hsMode>4</hsMode>"
              "\r\n<hsSecurity>" +
                  std::to_string(c.method) + "</hsSecurity>\r\n" + c.secret +
                  "</WiFiHotspotProfile>\r\n</device>\r\n");
  }
  // No case wrote the decrypted secret to the trace.
  EXPECT_FALSE(m_trace.contains("hs-secret"));
  CXMLElement phone("device");
  // Unlike a missing WLAN group, a missing hotspot profile still adds its element, with empty text
  // and zeros.
  phonexml::GetWifiHotspotProfile(phone, "dev-1", "hs-gone");
  EXPECT_EQ(toXmlText(phone),
            "<device>\r\n<WiFiHotspotProfile>\r\n<hsProfileName></hsProfileName>\r\n"
            "<hsProfileLocked>0</hsProfileLocked>\r\n<hsSSID></hsSSID>\r\n<hsMode>0</hsMode>\r\n"
            "<hsSecurity>0</hsSecurity>\r\n</WiFiHotspotProfile>\r\n</device>\r\n");
  // A case without security elements leaves this line in the trace.
  EXPECT_TRUE(m_trace.contains("Security mode not selected "));
}

}  // namespace
}  // namespace qtftp::test
