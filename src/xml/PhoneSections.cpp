// The installed phone sections and the stand-in that answers until the phone-document area
// installs its own.
#include "xml/PhoneSections.h"

#include <atomic>
#include <utility>

namespace {

class NoPhoneSections : public PhoneSections {
 public:
  // PhoneSections
  std::string telvaneGroupXML(const std::string&) override { return {}; }
  std::string tvsGroupXML(const std::string&) override { return {}; }
  std::string callingSearchSpaceXML(const std::string&) override { return {}; }
  std::string locationXML(const std::string&) override { return {}; }
  std::string devicePoolXML(const std::string&, const std::string&, const std::string&, bool,
                            const std::string&) override {
    return {};
  }
  std::string mobilityXML() override { return {}; }
  std::string deviceMobilityXML(const std::string&) override { return {}; }
  void loadInformation(CXMLElement&, const std::string&, int, int, bool) override {}
  void deviceNetworkLocale(CXMLElement&, CDeviceVersionRecords&) override {}
  void country(CXMLElement&, long) override {}
  void addOnModuleList(CXMLElement&, const QTFTPDB_DEVICE&) override {}
  void userLocaleTFTP(CXMLElement&, long) override {}
  void networkLocale(CXMLElement&, long) override {}
  void networkLocaleInfo(CXMLElement&, long) override {}
  void phoneServiceURLs(CXMLElement&, const std::string&) override {}
  void subscribedServices(CXMLElement&, const std::string&) override {}
  void authenticationMode(CXMLElement&, long) override {}
  void certificateOperation(CXMLElement&, long) override {}
  bool portalDefaultServer(std::string&) override { return false; }
  void decryptCredentialsAndReplace(std::string&, const char*, const char*) override {}
};

// Installed once at start-up before any build runs; the pointer is atomic so that a test that
// installs its own reads it from any thread without a race.
PhoneSectionsPtr& installed() {
  static PhoneSectionsPtr sections = std::make_unique<NoPhoneSections>();
  return sections;
}
std::atomic<PhoneSections*>& current() {
  static std::atomic<PhoneSections*> sections{installed().get()};
  return sections;
}

}  // namespace

PhoneSections& phoneSections() { return *current().load(); }

void installPhoneSections(PhoneSectionsPtr sections) {
  installed() = sections ? std::move(sections) : std::make_unique<NoPhoneSections>();
  current().store(installed().get());
}
