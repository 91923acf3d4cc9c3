// The phone document's calls into the section builders of the group fragments.
#include "phonexml/PhoneFragments.h"

#include "xml/CDeviceVersionRecords.h"
#include "xml/CXMLElement.h"

// TODO(doc32): each body below calls its section builder once that builder lands; until then
// the section writes nothing.
namespace phonefragments {

std::string devicePool(const std::string&, const std::string&, const std::string&, bool,
                       const std::string&) {
  return std::string();
}
std::string devicePoolEmcc(const std::string&, const std::string&, const std::string&,
                           const std::string&, const std::string&) {
  return std::string();
}
std::string tvsGroup(const std::string&) { return std::string(); }
std::string vpnGroup(const std::string&) { return std::string(); }
std::string sipProfile(const std::string&) { return std::string(); }
std::string commonPhoneConfig(const std::string&) { return std::string(); }
std::string mobility() { return std::string(); }
std::string deviceMobility(const std::string&) { return std::string(); }
void wlanProfileGroup(CXMLElement&, const std::string&, const std::string&) {}
void wifiHotspotProfile(CXMLElement&, const std::string&, const std::string&) {}
void loadInformation(CXMLElement&, const std::string&, int, int, bool) {}
void userLocale(CXMLElement&, int) {}
int deviceNetworkLocale(CXMLElement&, const CDeviceVersionRecords&) { return 0; }
void networkLocaleInfo(CXMLElement&, int) {}
void phoneServiceUrls(CXMLElement&, const std::string&, int) {}
void enterprisePhoneServices(CXMLElement&, const std::string&) {}

}  // namespace phonefragments
