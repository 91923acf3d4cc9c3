// The wireless LAN and hotspot sections.
#include "phonexml/WirelessSections.h"

#include <algorithm>
#include <vector>

#include "generated/imdb/httpproxyexception.h"
#include "generated/imdb/networkaccessprofile.h"
#include "generated/imdb/wifihotspotprofile.h"
#include "generated/imdb/wirelesslanprofile.h"
#include "generated/imdb/wirelesslanprofilegroup.h"
#include "generated/imdb/wirelesslanprofilegroupmember.h"
#include "phonexml/SectionHelpers.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"
#include "xml/CXMLElement.h"

namespace phonexml {
namespace {

// The only values of tkhttpproxy_m for which putNetworkAccess writes proxy details. Any other
// value stops it after proxyMode.
constexpr int kProxyHostAndPort = 1;
constexpr int kProxyAutoConfiguration = 2;

// Adds `name` with the clear text of `stored`; left out when it cannot be decrypted (the
// stored ciphertext is never written in its place).
void putSecret(CXMLElement& e, const char* name, const std::string& stored) {
  std::string clear;
  // With an empty stored value this is true with "", so the element is written empty. The failure
  // trace uses the element name as its label.
  if (decryptSecret(stored, clear, name)) {
    e.PutChild(name, clear);
  }
}

// The group's members ascending by sort order; equal orders keep the table's order.
std::vector<QTFTPDB_WIRELESSLANPROFILEGROUPMEMBER> sortedMembers(const std::string& wpid) {
  QTFTPDB_WIRELESSLANPROFILEGROUPMEMBER_LIST list;
  std::vector<QTFTPDB_WIRELESSLANPROFILEGROUPMEMBER> members;
  // When the lookup fails, the result is an empty list and the group element gets no profiles.
  if (qtftpdb_get_wirelesslanprofilegroupmember_table().build_list_given_fkwirelesslanprofilegroup(
          wpid, list, nullptr, nullptr, QTFTPDB_CLEAR)) {
    for (const QTFTPDB_WIRELESSLANPROFILEGROUPMEMBER& row : list) {
      members.push_back(row);
    }
  }
  // stable_sort keeps ties in table order: rows A, B, C with orders 2, 1, 2 come out as B, A, C.
  std::stable_sort(members.begin(), members.end(),
                   [](const auto& a, const auto& b) { return a.sortorder_m < b.sortorder_m; });
  return members;
}

// The proxy exception URIs of a network access profile joined with ",".
std::string exceptionList(const std::string& napPkid) {
  QTFTPDB_HTTPPROXYEXCEPTION_LIST list;
  std::string joined;
  if (qtftpdb_get_httpproxyexception_table().build_list_given_fknetworkaccessprofile(
          napPkid, list, nullptr, nullptr, QTFTPDB_CLEAR)) {
    for (const QTFTPDB_HTTPPROXYEXCEPTION& row : list) {
      // The separator goes only between URIs: "a", "b", "c" gives "a,b,c", and no rows gives "".
      joined += (joined.empty() ? "" : ",") + row.uri_m;
    }
  }
  return joined;
}

void putNetworkAccess(CXMLElement& profile, const QTFTPDB_NETWORKACCESSPROFILE& nap) {
  // These two children are written before the mode check, so they are present even when the mode
  // matches neither constant.
  profile.PutChild("wlanVPNRequired", stringFromLong(nap.tkstatus_vpnrequired_m));
  profile.PutChild("proxyMode", stringFromLong(nap.tkhttpproxy_m));
  if (nap.tkhttpproxy_m == kProxyHostAndPort) {
    profile.PutChild("proxyHostname", nap.proxyuri_m);
    profile.PutChild("proxyPort", stringFromLong(nap.port_m));
  } else if (nap.tkhttpproxy_m == kProxyAutoConfiguration) {
    profile.PutChild("proxyPACLocation", nap.proxyuri_m);
  } else {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "Proxy mode selected not selected ");
    return;
  }
  // This is reached only for the two known proxy modes. The user name, password and bypass list
  // are written only when authentication is required.
  profile.PutChild("proxyAuthentication", nap.requireauthentication_m ? "1" : "0");
  if (nap.requireauthentication_m) {
    profile.PutChild("proxyUsername", nap.namecredentialfornetauthentication_m);
    putSecret(profile, "proxyPassword", nap.passwordreverse_m);
    profile.PutChild("proxyBypass", exceptionList(nap.pkid_m));
  }
}

void putProfile(CXMLElement& group, const QTFTPDB_WIRELESSLANPROFILEGROUPMEMBER& member) {
  QTFTPDB_WIRELESSLANPROFILE wlan;
  // A missing profile is written from empty values, never from the previous member's.
  if (!qtftpdb_get_wirelesslanprofile_row_given_wirelesslanprofile_pkid(
          *member.fkwirelesslanprofile_m, wlan)) {
    wlan = QTFTPDB_WIRELESSLANPROFILE();
  }
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "WLAN profile pkid [%s]", wlan.name_m.c_str());
  // The element is added even when the profile lookup failed, so each member yields exactly one
  // WirelessLANProfile child, in sorted order.
  CXMLElement* profile = group.NewChild();
  profile->PutName("WirelessLANProfile");
  profile->PutChild("profileName", wlan.name_m);
  profile->PutChild("wlanProfileLocked", stringFromLong(wlan.tkwlanprofilechanges_m));
  profile->PutChild("SSID", wlan.ssid_m);
  profile->PutChild("wlanMode", stringFromLong(wlan.tkwififrequency_m));
  profile->PutChild("wlanSecurity", stringFromLong(wlan.tkwifiauthenticationmethod_m));
  profile->PutChild("wlanUserCert", stringFromLong(wlan.tkwifiusercertificate_m));
  // The authentication method picks which secret element is written. Methods 3 to 5 also add the
  // user id, and any other value writes no credential at all.
  switch (wlan.tkwifiauthenticationmethod_m) {
    case 1:
      putSecret(*profile, "wlanWEPKey", wlan.passwordreverse_m);
      break;
    case 2:
      putSecret(*profile, "wlanPreSharedKey", wlan.passwordreverse_m);
      break;
    case 3:
    case 4:
    case 5:
      profile->PutChild("wlanUsername", wlan.userid_m);
      putSecret(*profile, "wlanPassword", wlan.passwordreverse_m);
      break;
    default:
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "Security mode not selected for WLAN Profile ");
      break;
  }
  QTFTPDB_NETWORKACCESSPROFILE nap;
  // Proxy children are added only when the profile's network access row is found. Otherwise the
  // profile carries no proxy elements.
  if (qtftpdb_get_networkaccessprofile_row_given_networkaccessprofile_pkid(
          *wlan.fknetworkaccessprofile_m, nap)) {
    putNetworkAccess(*profile, nap);
  }
}

}  // namespace

void GetWLANProfileGroup(CXMLElement& phone, const std::string& devid, const std::string& wpid) {
  const std::string name = formatted("GetWLANProfileGroup(%s)", devid.c_str());
  SDIScope scope(name.c_str(), SDI_TFTP_BUILD);
  QTFTPDB_WIRELESSLANPROFILEGROUP groupRow;
  // The group row is checked first, so a missing group adds nothing to `phone`. A found group with
  // no members still adds an empty WirelessLANProfileGroup element.
  if (!qtftpdb_get_wirelesslanprofilegroup_row_given_wirelesslanprofilegroup_pkid(wpid, groupRow)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "*** WLAN Profile group Not Found *** ");
    return;
  }
  CXMLElement* group = phone.NewChild();
  group->PutName("WirelessLANProfileGroup");
  for (const QTFTPDB_WIRELESSLANPROFILEGROUPMEMBER& member : sortedMembers(wpid)) {
    putProfile(*group, member);
  }
}

void GetWifiHotspotProfile(CXMLElement& phone, const std::string& devid,
                           const std::string& whspid) {
  const std::string name = formatted("GetWifiHotspotProfile(%s)", devid.c_str());
  SDIScope scope(name.c_str(), SDI_TFTP_BUILD);
  QTFTPDB_WIFIHOTSPOTPROFILE hs;
  // Unlike the group, a missing hotspot profile still produces the element, filled from a
  // default-constructed row.
  if (!qtftpdb_get_wifihotspotprofile_row_given_wifihotspotprofile_pkid(whspid, hs)) {
    hs = QTFTPDB_WIFIHOTSPOTPROFILE();
  }
  CXMLElement* profile = phone.NewChild();
  profile->PutName("WiFiHotspotProfile");
  profile->PutChild("hsProfileName", hs.name_m);
  profile->PutChild("hsProfileLocked", stringFromLong(hs.tkwlanprofilechanges_m));
  profile->PutChild("hsSSID", hs.ssidprefix_m);
  profile->PutChild("hsMode", stringFromLong(hs.tkwififrequency_m));
  profile->PutChild("hsSecurity", stringFromLong(hs.tkhotspotauthenticationmethod_m));
  // Method 1 writes the WEP key and methods 2 and 3 the pre-shared key. Methods 4 to 6 write the
  // server, its port and the secret, and any other value writes only the common fields.
  switch (hs.tkhotspotauthenticationmethod_m) {
    case 1:
      putSecret(*profile, "hsWEPKey", hs.passwordreverse_m);
      break;
    case 2:
    case 3:
      putSecret(*profile, "hsPreSharedKey", hs.passwordreverse_m);
      break;
    case 4:
    case 5:
    case 6:
      profile->PutChild("hsAuthenServer", hs.authserver_m);
      profile->PutChild("hsAuthenPort", stringFromLong(hs.authserverport_m));
      putSecret(*profile, "hsAuthenSecret", hs.passwordreverse_m);
      break;
    default:
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "Security mode not selected ");
      break;
  }
}

}  // namespace phonexml
