// The service URLs and the phone service elements: a device's own URLs with the enterprise
// parameters filling empty columns, the enterprise and legacy forms, the enterprise services by
// priority and name, the device's subscriptions with "+" as "%2B", and the "services" list.
#include "phonexml/CXMLQuillon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generated/imdb/quillon.h"
#include "generated/imdb/quillonservice.h"
#include "generated/imdb/quillonsubscribedservice.h"
#include "phonexml/CXMLEntPhoneService.h"
#include "phonexml/CXMLSubscribedServices.h"
#include "phonexml/SectionTest.h"

namespace qtftp::test {
namespace {

// Fixture whose SetUp gives every URL parameter the value "ent:<its name>", so each expected
// element shows which parameter filled it, and sets the idle time to 25.
class QuillonTest : public ParamSectionTest {
 protected:
  void SetUp() override {
    ParamSectionTest::SetUp();
    useTables({&qtftpdb_get_quillon_table(), &qtftpdb_get_quillonservice_table(),
               &qtftpdb_get_quillonsubscribedservice_table()});
    // Seven plain and seven secure URL parameters, matching the two halves of
    // enterpriseUrls(false).
    for (const char* name : {"URLAuthentication", "URLDirectories", "URLIdle", "URLInformation",
                             "URLMessages", "URLProxy", "URLServices", "SecureAuthenticationURL",
                             "SecureDirectoryURL", "SecureUDSUsersAccessURL", "SecureIdleURL",
                             "SecureInformationURL", "SecureMessagesURL", "SecureServicesURL"}) {
      param(name, std::string("ent:") + name);
    }
    param("URLIdleTime", "25");
  }
  // The URL template holds "+", which the enterprise service elements keep unchanged; only
  // priority 0 gets a secure template, so only that service writes secureURL.
  static void addService(const std::string& pkid, const std::string& name, int priority,
                         bool enterprise, bool enabled = true) {
    add<QTFTPDB_QUILLONSERVICE>(qtftpdb_get_quillonservice_table(), [&](auto& r) {
      r.pkid_m = pkid;
      r.name_m = name;
      r.priority_m = priority;
      r.enterprisesubscription_m = enterprise;
      r.enabled_m = enabled;
      r.tkphoneservice_m = 1;
      r.tkphoneservicecategory_m = 0;
      r.urltemplate_m = "http://svc/" + name + "?a+b";
      r.secureurltemplate_m = priority == 0 ? "https://svc/" + name : "";
      r.vendor_m = "V";
      r.version_m = "1.0";
    });
  }
  // Every subscription belongs to dev-1; its URLs hold "+" so the phone service element shows them
  // as "%2B", and a secure URL exists only when a label is given.
  static void addSubscription(const std::string& pkid, const std::string& service,
                              const std::string& name, const std::string& label) {
    add<QTFTPDB_QUILLONSUBSCRIBEDSERVICE>(
        qtftpdb_get_quillonsubscribedservice_table(), [&](auto& r) {
          r.pkid_m = pkid;
          r.fkdevice_m = interned("dev-1");
          r.fkquillonservice_m = interned(service);
          r.servicename_m = name;
          r.serviceurl_m = "http://sub/" + name + "?q=+1+2";
          r.secureserviceurl_m = label.empty() ? "" : "https://s+";
          r.urlbuttonindex_m = 2;
          r.urllabel_m = label;
        });
  }
};

// Expected device-less form: the idle timeout and seven URLs, then, unless legacy, the seven
// secure URLs including the UDS access URL.
std::string enterpriseUrls(bool legacy) {
  std::string text =
      "<idleTimeout>25</idleTimeout>\r\n<authenticationURL>ent:URLAuthentication"
      "</authenticationURL>\r\n<directoryURL>ent:URLDirectories</directoryURL>\r\n"
      "<idleURL>ent:URLIdle</idleURL>\r\n<informationURL>ent:URLInformation</informationURL>\r\n"
      "<messagesURL>ent:URLMessages</messagesURL>\r\n<proxyServerURL>ent:URLProxy"
      "</proxyServerURL>\r\n<servicesURL>ent:URLServices</servicesURL>\r\n";
  if (!legacy) {
    text +=
        "<secureAuthenticationURL>ent:SecureAuthenticationURL</secureAuthenticationURL>\r\n"
        "<secureDirectoryURL>ent:SecureDirectoryURL</secureDirectoryURL>\r\n"
        "<secureUDSUsersAccessURL>ent:SecureUDSUsersAccessURL</secureUDSUsersAccessURL>\r\n"
        "<secureIdleURL>ent:SecureIdleURL</secureIdleURL>\r\n"
        "<secureInformationURL>ent:SecureInformationURL</secureInformationURL>\r\n"
        "<secureMessagesURL>ent:SecureMessagesURL</secureMessagesURL>\r\n"
        "<secureServicesURL>ent:SecureServicesURL</secureServicesURL>\r\n";
  }
  return text;
}

TEST_P(QuillonTest, DeviceRowsAndEnterpriseForms) {
  // Every column a value of its own (the contact search URL is never written); the other row
  // holds none, so that each element shows its own parameter.
  add<QTFTPDB_QUILLON>(qtftpdb_get_quillon_table(), [](auto& r) {
    r.pkid_m = "q-1";
    r.fkdevice_m = interned("dev-own");
    // A timeout of 0 is written as the row's own 0, not replaced by the parameter's 25.
    r.idletimeout_m = 0;
    r.authenticationurl_m = "own:auth";
    // The columns cross over: url1 ends up in informationURL and url2 in directoryURL, and
    // likewise voicemailurl1 in messagesURL and voicemailurl2 in servicesURL, as ownLegacy shows.
    r.directoryservicesurl1_m = "own:info";
    r.directoryservicesurl2_m = "own:dir";
    r.idleurl_m = "own:idle";
    r.proxyurl_m = "own:proxy";
    r.voicemailurl1_m = "own:msg";
    r.voicemailurl2_m = "own:svc";
    r.secureauthenticationurl_m = "own:sauth";
    r.securecontactsearchurl_m = "own:scontact";
    r.securedirectoryurl_m = "own:sdir";
    r.secureidleurl_m = "own:sidle";
    r.secureinformationurl_m = "own:sinfo";
    r.securemessageurl_m = "own:smsg";
    r.secureservicesurl_m = "own:ssvc";
  });
  add<QTFTPDB_QUILLON>(qtftpdb_get_quillon_table(), [](auto& r) {
    r.pkid_m = "q-2";
    r.fkdevice_m = interned("dev-empty");
    // -1 is the value that makes the parameter's timeout of 25 appear.
    r.idletimeout_m = -1;
  });
  // Only -1 stands for the parameter's timeout: one below it is the row's own.
  add<QTFTPDB_QUILLON>(qtftpdb_get_quillon_table(), [](auto& r) {
    r.pkid_m = "q-3";
    r.fkdevice_m = interned("dev-minus2");
    r.idletimeout_m = -2;
  });
  const std::string ownLegacy =
      "<idleTimeout>0</idleTimeout>\r\n<authenticationURL>own:auth</authenticationURL>\r\n"
      "<directoryURL>own:dir</directoryURL>\r\n<idleURL>own:idle</idleURL>\r\n"
      "<informationURL>own:info</informationURL>\r\n<messagesURL>own:msg</messagesURL>\r\n"
      "<proxyServerURL>own:proxy</proxyServerURL>\r\n<servicesURL>own:svc</servicesURL>\r\n";
  // Even with every column set, the full form writes no secureUDSUsersAccessURL and no contact
  // search element.
  const std::string ownFull = ownLegacy +
                              "<secureAuthenticationURL>own:sauth</secureAuthenticationURL>\r\n"
                              "<secureDirectoryURL>own:sdir</secureDirectoryURL>\r\n"
                              "<secureIdleURL>own:sidle</secureIdleURL>\r\n"
                              "<secureInformationURL>own:sinfo</secureInformationURL>\r\n"
                              "<secureMessagesURL>own:smsg</secureMessagesURL>\r\n"
                              "<secureServicesURL>own:ssvc</secureServicesURL>\r\n";
  // An empty row still writes every element from the parameters but drops the UDS access URL,
  // which only the form without a row writes.
  std::string rowOnly = enterpriseUrls(false);
  rowOnly.erase(rowOnly.find("<secureUDSUsersAccessURL>"),
                std::string("<secureUDSUsersAccessURL>ent:SecureUDSUsersAccessURL"
                            "</secureUDSUsersAccessURL>\r\n")
                    .size());
  // Swaps only the timeout value: 14 is the length of "</idleTimeout>", so the rest of rowOnly
  // starts right after that tag, giving "<idleTimeout>-2</idleTimeout>" followed by the parameter
  // URLs.
  const std::string ownTimeout =
      "<idleTimeout>-2</idleTimeout>" + rowOnly.substr(rowOnly.find("</idleTimeout>") + 14);
  struct Case {
    const char* name;
    const char* device;
    int model;  // -1: the form without a model
    std::string expected;
  };
  // Model 36 and the call without a model give the full form; models 431, 30019, 7, 8, 9 and 30008
  // give the legacy form without secure elements, with a row or without one.
  const std::vector<Case> cases = {
      {"OwnRowOfALegacyModel", "dev-own", 431, ownLegacy},
      {"OwnRowWithoutModel", "dev-own", -1, ownFull},
      {"EmptyRowTakesParametersButNoUdsUrl", "dev-empty", 36, rowOnly},
      {"ATimeoutBelowMinusOneIsTheRowsOwn", "dev-minus2", 36, ownTimeout},
      {"NoRowTakesTheEnterpriseForm", "dev-none", 36, enterpriseUrls(false)},
      {"NoRowOfALegacyModel", "dev-none", 30019, enterpriseUrls(true)},
      {"NoRowOfLegacyModel7", "dev-none", 7, enterpriseUrls(true)},
      {"NoRowOfLegacyModel8", "dev-none", 8, enterpriseUrls(true)},
      {"NoRowOfLegacyModel9", "dev-none", 9, enterpriseUrls(true)},
      {"NoRowOfLegacyModel30008", "dev-none", 30008, enterpriseUrls(true)},
      {"NoRowWithoutModel", "dev-none", -1, enterpriseUrls(false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CXMLQuillon urls;
    // A negative model selects the one-argument BuildFromId.
    if (c.model < 0) {
      urls.BuildFromId(c.device);
    } else {
      urls.BuildFromId(c.device, c.model);
    }
    EXPECT_EQ(toXmlText(urls), c.expected);
  }
}

// Expected enterprise service element: the URL keeps its "+" as stored, and secureURL appears only
// when `secure` is set, which here means the priority-0 service.
std::string service(const std::string& name, bool secure) {
  return "<phoneService  type=\"1\" category=\"0\">\r\n<name>" + name +
         "</name>\r\n<url>http://svc/" + name + "?a+b</url>\r\n" +
         (secure ? "<secureURL>https://svc/" + name + "</secureURL>\r\n" : std::string()) +
         "<vendor>V</vendor>\r\n<version>1.0</version>\r\n</phoneService>\r\n";
}

TEST_P(QuillonTest, EnterpriseServicesThenTheDevicesOwnSubscriptions) {
  // Keys in the reverse order of the names, so that an order by key shows.
  addService("s-a", "News", 1, true);
  addService("s-b", "Maps", 1, true);
  addService("s-c", "Map", 1, true);
  addService("s-first", "Zeta", 0, true);
  addService("s-off", "Off", 0, true, false);
  addService("s-own", "Weather", 2, false);
  addService("s-disabled", "Old", 2, false, false);
  addSubscription("sub-1", "s-own", "Weather B", "");
  addSubscription("sub-2", "s-own", "Weather A", "Label");
  addSubscription("sub-3", "s-b", "Enterprise again", "");
  addSubscription("sub-4", "s-disabled", "Disabled", "");
  addSubscription("sub-5", "s-gone", "Gone", "");
  // Priority first, so Zeta at priority 0 leads; within priority 1 the order is by name, "Map"
  // before "Maps" before "News", although their keys run the other way. The disabled "Off" and the
  // non-enterprise services are absent.
  const std::string enterprise = service("Zeta", true) + service("Map", false) +
                                 service("Maps", false) + service("News", false);
  // The enterprise service builder writes its elements without a wrapper, as the bare comparison
  // below shows, so the test wraps it in phoneServices to compare a whole document.
  CXMLElement phoneServices("phoneServices");
  CXMLEntPhoneService services;
  services.BuildFromId("dev-1");
  phoneServices.PutChild(services);
  // dev-1's subscriptions follow the enterprise list by display name, A before B although sub-1
  // has the smaller key. The subscriptions to an enterprise service, a disabled service and a
  // missing service are left out. Each shows the service's name beside its display name, and only
  // the labelled one has a secureURL.
  EXPECT_EQ(toXmlText(phoneServices),
            "<phoneServices>\r\n" + enterprise +
                "<phoneService  type=\"1\" category=\"0\">\r\n<displayName>Weather A</displayName>"
                "\r\n<name>Weather</name>\r\n<url>http://sub/Weather A?q=%2B1%2B2</url>\r\n"
                "<secureURL>https://s%2B</secureURL>\r\n<vendor>V</vendor>\r\n"
                "<version>1.0</version>\r\n</phoneService>\r\n"
                "<phoneService  type=\"1\" category=\"0\">\r\n<displayName>Weather B</displayName>"
                "\r\n<name>Weather</name>\r\n<url>http://sub/Weather B?q=%2B1%2B2</url>\r\n"
                "<vendor>V</vendor>\r\n<version>1.0</version>\r\n</phoneService>\r\n"
                "</phoneServices>\r\n");
  // Building also records in the shared cache which keys are enterprise services.
  EXPECT_TRUE(CXMLStatic::XMLEntPhoneServiceCache.IsEnterpriseService("s-b"));
  EXPECT_FALSE(CXMLStatic::XMLEntPhoneServiceCache.IsEnterpriseService("s-own"));

  CXMLEntPhoneService none;
  none.BuildFromId("dev-none");
  // A device with no subscriptions still gets the whole enterprise list, and the miss is traced.
  EXPECT_EQ(toXmlText(none), enterprise);
  EXPECT_TRUE(m_trace.contains(
      "CXMLEntPhoneService::BuildFromId(dev-none), *** quillonsubscribedservice Records not "
      "Found ***"));
}

TEST_P(QuillonTest, SubscribedServicesListKeepsUrlsUnchanged) {
  addService("s-own", "Weather", 2, false);
  addSubscription("sub-2", "s-own", "Weather A", "Label");
  CXMLSubscribedServices list;
  list.BuildFromId("dev-1");
  // Unlike the phone service element, this list keeps "+" in the URL, writes the keys in braces as
  // uuids, and adds the button index and label.
  EXPECT_EQ(toXmlText(list),
            "<services>\r\n<service  uuid=\"{sub-2}\">\r\n<name>Weather A</name>\r\n"
            "<url>http://sub/Weather A?q=+1+2</url>\r\n<quillonService  uuid=\"{s-own}\">"
            "</quillonService>\r\n<urlButtonIndex>2</urlButtonIndex>\r\n<urlLabel>Label</urlLabel>"
            "\r\n</service>\r\n</services>\r\n");
  CXMLSubscribedServices empty;
  empty.BuildFromId("dev-none");
  // No subscriptions gives an empty services element; the traced text has a doubled space after
  // the comma.
  EXPECT_EQ(toXmlText(empty), "<services></services>\r\n");
  EXPECT_TRUE(
      m_trace.contains("CXMLSubscribedServices::BuildFromId(dev-none),  *** "
                       "quillonsubscribedservice Record not Found ***"));
}

INSTANTIATE_TEST_SUITE_P(SQLite, QuillonTest, testing::Values(Backend::SQLite), backendName);

}  // namespace
}  // namespace qtftp::test
