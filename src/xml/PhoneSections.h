// What the gateway, media-resource and default documents take from the phone documents, which
// sit in the area above this one: the cached group fragments (their builders are phone-document
// classes) and the small section elements. The phone-document area installs its implementation
// at start-up; until then a stand-in answers every fragment with the empty text and leaves every
// section element empty, so a document is still complete in its own parts. Implementations are
// thread-safe (configuration thread and serving threads build at the same time).
#pragma once

#include <memory>
#include <string>

class CXMLElement;
class QTFTPDB_DEVICE;
class CDeviceVersionRecords;

class PhoneSections {
 public:
  virtual ~PhoneSections() = default;

  // Text forms of the cached group fragments of `pkid` (empty when there is none).
  virtual std::string telvaneGroupXML(const std::string& pkid) = 0;
  virtual std::string tvsGroupXML(const std::string& pkid) = 0;
  virtual std::string callingSearchSpaceXML(const std::string& pkid) = 0;
  virtual std::string locationXML(const std::string& pkid) = 0;
  // The device-pool fragment of pool `dpid` with common device configuration `cpid`, adjusted
  // for the roaming pool `rdpid` when it is not empty.
  virtual std::string devicePoolXML(const std::string& dpid, const std::string& cpid,
                                    const std::string& devid, bool bEMNotLoggedin,
                                    const std::string& rdpid) = 0;
  // The system-wide mobility fragment, and the mobility element of one dual-mode device.
  virtual std::string mobilityXML() = 0;
  virtual std::string deviceMobilityXML(const std::string& devicePkid) = 0;

  // Section elements, each filling `e` (a child the caller has just added).
  virtual void loadInformation(CXMLElement& e, const std::string& specialLoad, int model,
                               int protocol, bool forPhone) = 0;
  virtual void deviceNetworkLocale(CXMLElement& e, CDeviceVersionRecords& dRec) = 0;
  virtual void country(CXMLElement& e, long countryId) = 0;
  virtual void addOnModuleList(CXMLElement& e, const QTFTPDB_DEVICE& device) = 0;
  virtual void userLocaleTFTP(CXMLElement& e, long locale) = 0;
  virtual void networkLocale(CXMLElement& e, long countryId) = 0;
  virtual void networkLocaleInfo(CXMLElement& e, long countryId) = 0;
  virtual void phoneServiceURLs(CXMLElement& e, const std::string& devicePkid) = 0;
  virtual void subscribedServices(CXMLElement& e, const std::string& devicePkid) = 0;
  virtual void authenticationMode(CXMLElement& e, long mode) = 0;
  virtual void certificateOperation(CXMLElement& e, long operation) = 0;

  // The user-options portal's default server; false when none is known.
  virtual bool portalDefaultServer(std::string& server) = 0;
  // Replaces in place each stored password between `startTag` and `endTag` with its clear text
  // (the service profile's enterprise configuration carries them for the client). Nothing of
  // them reaches a trace.
  virtual void decryptCredentialsAndReplace(std::string& xml, const char* startTag,
                                            const char* endTag) = 0;
};
using PhoneSectionsPtr = std::unique_ptr<PhoneSections>;

// The installed sections, or the stand-in.
[[nodiscard]] PhoneSections& phoneSections();
// Start-up, before the first build (and tests): replaces the current implementation; nullptr
// puts the stand-in back.
void installPhoneSections(PhoneSectionsPtr sections);
