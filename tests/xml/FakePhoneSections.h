// Phone sections for the gateway and default document tests: each fragment and section element
// writes a short marker naming its arguments, so a golden document shows where each one goes.
#pragma once

#include <string>

#include "xml/CDeviceVersionRecords.h"
#include "xml/CXMLElement.h"
#include "xml/PhoneSections.h"

namespace qtftp::test {

// Every override shown builds its text from its arguments alone and reads no table. Expected
// documents can therefore be written out by hand from the fixture values.
class FakePhoneSections : public PhoneSections {
 public:
  std::string telvaneGroupXML(const std::string& pkid) override {
    return marker("callManagerGroup", pkid);
  }
  std::string tvsGroupXML(const std::string& pkid) override { return marker("TVS", pkid); }
  std::string callingSearchSpaceXML(const std::string& pkid) override {
    return marker("css", pkid);
  }
  std::string locationXML(const std::string& pkid) override { return marker("location", pkid); }
  std::string devicePoolXML(const std::string& dpid, const std::string& cpid,
                            const std::string& devid, bool em, const std::string& rdpid) override {
    // The five arguments are joined with '/' and the flag becomes "em" or nothing. For example,
    // ("dp1", "cdc1", "gw", true, "") gives "dp1/cdc1/gw/em/", as in the gateway heads.
    return marker("devicePool",
                  dpid + "/" + cpid + "/" + devid + "/" + (em ? "em" : "") + "/" + rdpid);
  }
  // The system-wide form is marked "system" so it can be told apart from the per-device form
  // below, which is marked with the device pkid.
  std::string mobilityXML() override { return marker("mobility", "system"); }
  std::string deviceMobilityXML(const std::string& devicePkid) override {
    return marker("mobility", devicePkid);
  }
  void loadInformation(CXMLElement& e, const std::string& special, int model, int protocol,
                       bool phone) override {
    // Written as a child element, not as raw XML. An empty special load, model 30 and protocol 99
    // give "/30/99"; "/phone" is appended only when `phone` is true.
    e.PutChild("loadInformation", special + "/" + std::to_string(model) + "/" +
                                      std::to_string(protocol) + (phone ? "/phone" : ""));
  }
  void deviceNetworkLocale(CXMLElement& e, CDeviceVersionRecords& dRec) override {
    // Marks the element with the pkid of the device row held in the bundle.
    e.PutXML(marker("networkLocale", dRec.m_deviceRow.pkid_m));
  }
  // Writes the country as a leaf whose value is the id, matching the `<country>64</country>` text
  // the E1 test expects.
  void country(CXMLElement& e, long id) override {
    e.PutName("country");
    e.PutValue(std::to_string(id));
  }
  void addOnModuleList(CXMLElement& e, const QTFTPDB_DEVICE& device) override {
    e.PutXML(marker("addOnModules", device.pkid_m));
  }
  void userLocaleTFTP(CXMLElement& e, long locale) override { leaf(e, "userLocale", locale); }
  void networkLocale(CXMLElement& e, long id) override { leaf(e, "networkLocale", id); }
  void networkLocaleInfo(CXMLElement& e, long id) override { leaf(e, "networkLocaleInfo", id); }
  void phoneServiceURLs(CXMLElement& e, const std::string& pkid) override {
    e.PutXML(marker("services", pkid));
  }
  void subscribedServices(CXMLElement& e, const std::string& pkid) override {
    e.PutXML(marker("subscribed", pkid));
  }
  void authenticationMode(CXMLElement& e, long mode) override {
    leaf(e, "authenticationMode", mode);
  }
  void certificateOperation(CXMLElement& e, long op) override {
    leaf(e, "certificateOperation", op);
  }

  // Always reports a default portal server and success.
  bool portalDefaultServer(std::string& server) override {
    server = "portal.example";
    return true;
  }
  // Marks each value between the tags as decrypted.
  void decryptCredentialsAndReplace(std::string& xml, const char* startTag,
                                    const char* endTag) override {
    // For each occurrence of the start tag, "clear:" is inserted right after it when an end tag
    // appears anywhere later in the text. The next search starts one character past the tag's
    // start, so each occurrence is visited once.
    for (auto at = xml.find(startTag); at != std::string::npos; at = xml.find(startTag, at + 1)) {
      const auto value = at + std::string(startTag).size();
      if (xml.find(endTag, value) != std::string::npos) {
        xml.insert(value, "clear:");
      }
    }
  }

  // Public so that tests can build the expected text with the same form. Each marker ends in CRLF,
  // like the elements the builders write.
  static std::string marker(const std::string& name, const std::string& value) {
    return "<" + name + ">" + value + "</" + name + ">\r\n";
  }

 private:
  // Numbers are written in decimal with std::to_string.
  static void leaf(CXMLElement& e, const char* name, long value) {
    e.PutName(name);
    e.PutValue(std::to_string(value));
  }
};

}  // namespace qtftp::test
