// Each method is one builder call; the section element is built whole and then becomes the
// caller's child, so the caller's tree holds exactly what the builder wrote.
#include "phonexml/PhoneSectionsFromDocuments.h"

#include "generated/imdb/device.h"
#include "phonexml/CXMLAddOnModuleList.h"
#include "phonexml/CXMLAuthenticationModeInfo.h"
#include "phonexml/CXMLCertificateOperationInfo.h"
#include "phonexml/CXMLCountryInfo.h"
#include "phonexml/CXMLDeviceLocale.h"
#include "phonexml/CXMLIPPhone.h"
#include "phonexml/CXMLLoadInformation.h"
#include "phonexml/CXMLQuillon.h"
#include "phonexml/CXMLSubscribedServices.h"
#include "phonexml/CXMLUserLocaleInfo.h"
#include "phonexml/PhoneFragments.h"
#include "xml/CDeviceVersionRecords.h"
#include "xml/CXMLElement.h"

namespace {

// Builds one section element and makes it the caller's child `e`.
template <class Builder, class Build>
void fill(CXMLElement& e, Build build) {
  // Each section is built in its own builder object of the given type. It is then assigned into
  // the caller's element through CXMLElement's assignment.
  Builder element;
  build(element);
  e = element;
}

}  // namespace

// The fragment methods forward unchanged to phonefragments, so keys and texts are the same as
// those the phone document uses.
std::string PhoneSectionsFromDocuments::telvaneGroupXML(const std::string& pkid) {
  return phonefragments::telvaneGroup(pkid);
}
std::string PhoneSectionsFromDocuments::tvsGroupXML(const std::string& pkid) {
  return phonefragments::tvsGroup(pkid);
}
std::string PhoneSectionsFromDocuments::callingSearchSpaceXML(const std::string& pkid) {
  return phonefragments::callingSearchSpace(pkid);
}
std::string PhoneSectionsFromDocuments::locationXML(const std::string& pkid) {
  return phonefragments::location(pkid);
}
// There is no EMCC variant in this seam; only the plain device pool keys pass through.
std::string PhoneSectionsFromDocuments::devicePoolXML(const std::string& dpid,
                                                      const std::string& cpid,
                                                      const std::string& devid, bool bEMNotLoggedin,
                                                      const std::string& rdpid) {
  return phonefragments::devicePool(dpid, cpid, devid, bEMNotLoggedin, rdpid);
}
std::string PhoneSectionsFromDocuments::mobilityXML() { return phonefragments::mobility(); }
std::string PhoneSectionsFromDocuments::deviceMobilityXML(const std::string& devicePkid) {
  return phonefragments::deviceMobility(devicePkid);
}

void PhoneSectionsFromDocuments::loadInformation(CXMLElement& e, const std::string& specialLoad,
                                                 int model, int protocol, bool forPhone) {
  // forPhone becomes the builder's fourth argument, the one phonefragments::loadInformation calls
  // seamlessUpgrade.
  fill<CXMLLoadInformation>(
      e, [&](auto& b) { b.BuildFromInfo(specialLoad, model, protocol, forPhone); });
}
void PhoneSectionsFromDocuments::deviceNetworkLocale(CXMLElement& e, CDeviceVersionRecords& dRec) {
  // The country that the builder returns is dropped here, unlike in
  // phonefragments::deviceNetworkLocale.
  fill<CXMLDeviceLocale>(e, [&](auto& b) { b.BuildDeviceNetworkLocaleFromRecord(dRec); });
}
// country, networkLocale and networkLocaleInfo share the CXMLCountryInfo builder but call three
// different build methods, so each yields a different element shape.
void PhoneSectionsFromDocuments::country(CXMLElement& e, long countryId) {
  fill<CXMLCountryInfo>(e, [&](auto& b) { b.BuildFromId(countryId); });
}
void PhoneSectionsFromDocuments::addOnModuleList(CXMLElement& e, const QTFTPDB_DEVICE& device) {
  // No extension-mobility phone template: the device's own modules.
  fill<CXMLAddOnModuleList>(e, [&](auto& b) { b.BuildFromRecord(device, std::string()); });
}
void PhoneSectionsFromDocuments::userLocaleTFTP(CXMLElement& e, long locale) {
  fill<CXMLUserLocaleInfo>(e, [&](auto& b) { b.BuildFromIdTFTP(locale); });
}
void PhoneSectionsFromDocuments::networkLocale(CXMLElement& e, long countryId) {
  fill<CXMLCountryInfo>(e, [&](auto& b) { b.BuildFromIdAsNetworkLocale(countryId); });
}
void PhoneSectionsFromDocuments::networkLocaleInfo(CXMLElement& e, long countryId) {
  fill<CXMLCountryInfo>(e, [&](auto& b) { b.BuildFromIdAsNetworkLocaleInfo(countryId); });
}
void PhoneSectionsFromDocuments::phoneServiceURLs(CXMLElement& e, const std::string& devicePkid) {
  // Only the pkid is passed here. phonefragments::phoneServiceUrls also gives the builder the
  // model.
  fill<CXMLQuillon>(e, [&](auto& b) { b.BuildFromId(devicePkid); });
}
void PhoneSectionsFromDocuments::subscribedServices(CXMLElement& e, const std::string& devicePkid) {
  fill<CXMLSubscribedServices>(e, [&](auto& b) { b.BuildFromId(devicePkid); });
}
void PhoneSectionsFromDocuments::authenticationMode(CXMLElement& e, long mode) {
  // The mode and operation ids go to their builders unchanged, narrowed by nothing.
  fill<CXMLAuthenticationModeInfo>(e, [&](auto& b) { b.BuildFromId(mode); });
}
void PhoneSectionsFromDocuments::certificateOperation(CXMLElement& e, long operation) {
  fill<CXMLCertificateOperationInfo>(e, [&](auto& b) { b.BuildFromId(operation); });
}

bool PhoneSectionsFromDocuments::portalDefaultServer(std::string& server) {
  // The result and `server` are exactly those of getUserOptionsPortalDefaultServer.
  return getUserOptionsPortalDefaultServer(server);
}
void PhoneSectionsFromDocuments::decryptCredentialsAndReplace(std::string& xml,
                                                              const char* startTag,
                                                              const char* endTag) {
  // Delegates to the static CXMLIPPhone method, which works on `xml` in place between the two
  // tags.
  CXMLIPPhone::decryptCredentialsAndReplace(xml, startTag, endTag);
}
