// The phone document's calls into the section builders of the group fragments.
#include "phonexml/PhoneFragments.h"

#include "phonexml/CXMLCallingSearchSpace.h"
#include "phonexml/CXMLCommonPhoneConfig.h"
#include "phonexml/CXMLCountryInfo.h"
#include "phonexml/CXMLDeviceLocale.h"
#include "phonexml/CXMLDevicePool.h"
#include "phonexml/CXMLEntPhoneService.h"
#include "phonexml/CXMLLoadInformation.h"
#include "phonexml/CXMLLocation.h"
#include "phonexml/CXMLMobility.h"
#include "phonexml/CXMLQuillon.h"
#include "phonexml/CXMLSIPProfile.h"
#include "phonexml/CXMLTVSGroup.h"
#include "phonexml/CXMLTelvaneGroup.h"
#include "phonexml/CXMLUserLocaleInfo.h"
#include "phonexml/CXMLVPNGroup.h"
#include "phonexml/WirelessSections.h"
#include "xml/CDeviceVersionRecords.h"
#include "xml/CXMLElement.h"
#include "xml/CXMLStatic.h"

namespace phonefragments {

// Returns the device pool cache's text for these keys; the cache is asked with CXMLDevicePool as
// its builder type.
std::string devicePool(const std::string& dpid, const std::string& cpid, const std::string& devid,
                       bool bEMNotLoggedin, const std::string& rdpid) {
  return CXMLStatic::XMLDevicePoolCache.GetXML<CXMLDevicePool>(dpid, cpid, devid, bEMNotLoggedin,
                                                               rdpid);
}
std::string devicePoolEmcc(const std::string& dpid, const std::string& cpid,
                           const std::string& emccdynamicid, const std::string& devid,
                           const std::string& rdpid) {
  // Uses the same cache through a longer key list than devicePool. It passes true before the EMCC
  // dynamic row id, and a fixed false after devid where devicePool passes bEMNotLoggedin.
  return CXMLStatic::XMLDevicePoolCache.GetXML<CXMLDevicePool>(dpid, cpid, true, emccdynamicid,
                                                               devid, false, rdpid);
}
std::string telvaneGroup(const std::string& telvaneGroup) {
  return CXMLStatic::XMLTelvaneGroupCache.GetXML(telvaneGroup);
}
// Takes the same kind of pkid text as telvaneGroup but reads the TVS group cache, so the two
// fragments are cached apart.
std::string tvsGroup(const std::string& telvaneGroup) {
  return CXMLStatic::XMLTVSGroupCache.GetXML(telvaneGroup);
}
std::string callingSearchSpace(const std::string& callingSearchSpace) {
  return CXMLStatic::XMLCallingSearchSpaceCache.GetXML(callingSearchSpace);
}
std::string location(const std::string& location) {
  return CXMLStatic::XMLLocationCache.GetXML(location);
}
// The VPN group fragment is keyed by the common phone configuration pkid, not by any VPN id.
std::string vpnGroup(const std::string& commonPhoneConfig) {
  return CXMLStatic::XMLVPNGroupCache.GetXML(commonPhoneConfig);
}
std::string sipProfile(const std::string& sipProfile) {
  return CXMLStatic::XMLSIPProfileCache.GetXML(sipProfile);
}
std::string commonPhoneConfig(const std::string& commonPhoneConfig) {
  return CXMLStatic::XMLCommonPhoneConfigCache.GetXML(commonPhoneConfig);
}
// Keyless: one cached mobility text serves every caller.
std::string mobility() { return CXMLStatic::XMLMobilityCache.GetXML(); }
std::string deviceMobility(const std::string& devicePkid) {
  // Not cached: a fresh element is built for this device on each call and returned as text.
  CXMLMobility element;
  element.BuildFromId(devicePkid);
  return toXmlText(element);
}
// The wireless builders write straight into `device` instead of returning text.
void wlanProfileGroup(CXMLElement& device, const std::string& devid, const std::string& group) {
  phonexml::GetWLANProfileGroup(device, devid, group);
}
void wifiHotspotProfile(CXMLElement& device, const std::string& devid, const std::string& pkid) {
  phonexml::GetWifiHotspotProfile(device, devid, pkid);
}
void loadInformation(CXMLElement& parent, const std::string& load, int model, int protocol,
                     bool seamlessUpgrade) {
  // Built in a local element, then appended whole as one child of `parent`; the same pattern is
  // used down to phoneServiceUrls.
  CXMLLoadInformation element;
  element.BuildFromInfo(load, model, protocol, seamlessUpgrade);
  parent.PutChild(element);
}
void userLocale(CXMLElement& parent, int locale) {
  CXMLUserLocaleInfo element;
  element.BuildFromIdTFTP(locale);
  parent.PutChild(element);
}
int deviceNetworkLocale(CXMLElement& parent, const CDeviceVersionRecords& dRec) {
  CXMLDeviceLocale element;
  // The builder returns the country as long; it is narrowed to int after the element is appended,
  // for callers to pass on to networkLocaleInfo.
  const long country = element.BuildDeviceNetworkLocaleFromRecord(dRec);
  parent.PutChild(element);
  return static_cast<int>(country);
}
void networkLocaleInfo(CXMLElement& parent, int country) {
  CXMLCountryInfo element;
  element.BuildFromIdAsNetworkLocaleInfo(country);
  parent.PutChild(element);
}
void phoneServiceUrls(CXMLElement& parent, const std::string& devicePkid, int model) {
  CXMLQuillon element;
  // Unlike the documents' seam, this call also gives the builder the model.
  element.BuildFromId(devicePkid, model);
  parent.PutChild(element);
}
void enterprisePhoneServices(CXMLElement& phoneServices, const std::string& deviceId) {
  // The services are children of phoneServices itself: the nameless builder's text is theirs.
  CXMLEntPhoneService element;
  element.BuildFromId(deviceId);
  // Each call adds a new child, so calling it twice for one phoneServices puts two copies of the
  // services under it.
  phoneServices.NewChild()->PutXML(toXmlText(element));
}

}  // namespace phonefragments
