// The phone document's view of the section builders it does not build itself: the cached group
// fragments (device pool, call-control and server groups, calling search space, location, VPN
// group, SIP profile, common phone configuration, mobility) as text, and the sections each appended
// as one child of `parent` (wireless LAN, hotspot, load information, locales, phone services). Each
// writes nothing when its builder finds nothing. Any thread (the caches lock themselves).
#pragma once

#include <string>

class CXMLElement;
class CDeviceVersionRecords;

namespace phonefragments {

std::string devicePool(const std::string& dpid, const std::string& cpid, const std::string& devid,
                       bool bEMNotLoggedin, const std::string& rdpid);
std::string devicePoolEmcc(const std::string& dpid, const std::string& cpid,
                           const std::string& emccdynamicid, const std::string& devid,
                           const std::string& rdpid);
std::string telvaneGroup(const std::string& telvaneGroup);
std::string tvsGroup(const std::string& telvaneGroup);
std::string callingSearchSpace(const std::string& callingSearchSpace);
std::string location(const std::string& location);
std::string vpnGroup(const std::string& commonPhoneConfig);
std::string sipProfile(const std::string& sipProfile);
std::string commonPhoneConfig(const std::string& commonPhoneConfig);
// The keyless mobility fragment, or the text of a device's own mobility element.
std::string mobility();
std::string deviceMobility(const std::string& devicePkid);

void wlanProfileGroup(CXMLElement& device, const std::string& devid, const std::string& group);
void wifiHotspotProfile(CXMLElement& device, const std::string& devid, const std::string& pkid);
void loadInformation(CXMLElement& parent, const std::string& load, int model, int protocol,
                     bool seamlessUpgrade);
void userLocale(CXMLElement& parent, int locale);
// The country the device's network locale was built for.
int deviceNetworkLocale(CXMLElement& parent, const CDeviceVersionRecords& dRec);
void networkLocaleInfo(CXMLElement& parent, int country);
void phoneServiceUrls(CXMLElement& parent, const std::string& devicePkid, int model);
void enterprisePhoneServices(CXMLElement& phoneServices, const std::string& deviceId);

}  // namespace phonefragments
