// The phone documents' side of the seam the gateway, media-resource and default documents build
// through: the cached group fragments come from PhoneFragments (the one place that asks the
// caches), each section element from its phone-document builder. Stateless, so any thread.
#pragma once

#include <string>

#include "xml/PhoneSections.h"

class PhoneSectionsFromDocuments : public PhoneSections {
 public:
  std::string telvaneGroupXML(const std::string& pkid) override;
  std::string tvsGroupXML(const std::string& pkid) override;
  std::string callingSearchSpaceXML(const std::string& pkid) override;
  std::string locationXML(const std::string& pkid) override;
  std::string devicePoolXML(const std::string& dpid, const std::string& cpid,
                            const std::string& devid, bool bEMNotLoggedin,
                            const std::string& rdpid) override;
  std::string mobilityXML() override;
  std::string deviceMobilityXML(const std::string& devicePkid) override;

  void loadInformation(CXMLElement& e, const std::string& specialLoad, int model, int protocol,
                       bool forPhone) override;
  void deviceNetworkLocale(CXMLElement& e, CDeviceVersionRecords& dRec) override;
  void country(CXMLElement& e, long countryId) override;
  void addOnModuleList(CXMLElement& e, const QTFTPDB_DEVICE& device) override;
  void userLocaleTFTP(CXMLElement& e, long locale) override;
  void networkLocale(CXMLElement& e, long countryId) override;
  void networkLocaleInfo(CXMLElement& e, long countryId) override;
  void phoneServiceURLs(CXMLElement& e, const std::string& devicePkid) override;
  void subscribedServices(CXMLElement& e, const std::string& devicePkid) override;
  void authenticationMode(CXMLElement& e, long mode) override;
  void certificateOperation(CXMLElement& e, long operation) override;

  bool portalDefaultServer(std::string& server) override;
  void decryptCredentialsAndReplace(std::string& xml, const char* startTag,
                                    const char* endTag) override;
};
