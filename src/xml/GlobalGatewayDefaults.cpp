// The analog gateway's start-up data, read straight from the database: its default profile
// fragments, the regional settings of the default network locale and its port details.
#include <string>

#include "platform/odbc/ResultSet.h"
#include "xml/Axg2400Defaults.h"
#include "xml/CXMLStatic.h"
#include "xml/DirectQuery.h"
#include "xml/Global.h"

namespace {

// The scratch rows of the default profile, in the order their fragments are joined.
constexpr const char* kDefaultRows[] = {
    "VexaAXG2400DefaultsXmlGW",   "VexaAXG2400DefaultsXmlFXS1", "VexaAXG2400DefaultsXmlFXO1",
    "VexaAXG2400DefaultsXmlFXS2", "VexaAXG2400DefaultsXmlFXO2", "VexaAXG2400DefaultsXmlFXS3",
    "VexaAXG2400DefaultsXmlFXO3", "VexaAXG2400DefaultsXmlFXS4", "VexaAXG2400DefaultsXmlFXO4",
};

constexpr const char* kScratchContent = "select content from scratch where name = ?";

}  // namespace

void Global::getAxg2400Defaults() {
  std::string tags;
  for (const char* name : kDefaultRows) {
    DirectQuery::forEachRow(kScratchContent, {name},
                            [&tags](odbc::ResultSet& rs) { tags += rs.getString("content"); });
  }
  // The locale is our own integer, so its decimal text is safe in the statement; a bound text
  // would not compare with an integer column on every database.
  const int locale = CXMLStatic::XMLEnterpriseParamsCache.GetInt("DefaultNetworkLocale", 0);
  DirectQuery::forEachRow(
      "select xml from VemoCountryRegionalInfo where tkcountry = " + std::to_string(locale), {},
      [&tags](odbc::ResultSet& rs) { tags += rs.getString("xml"); });
  Axg2400Defaults::PortDetailsMap ports;
  DirectQuery::forEachRow("select mgcpport,tcpport,ispstnconnection from typeaxg2400port", {},
                          [&ports](odbc::ResultSet& rs) {
                            const int mgcp = rs.getInt("mgcpport");
                            // The first row of a port number wins.
                            ports.emplace(mgcp,
                                          axg2400PortDetails{mgcp, rs.getInt("tcpport"),
                                                             rs.getInt("ispstnconnection") != 0});
                          });
  Axg2400Defaults::set(std::move(tags), std::move(ports));
}

void Global::getAxg2400DuplicateList(std::string& dupList) {
  DirectQuery::forEachRow(kScratchContent, {"VexaAXG2400DuplicateTags"},
                          [&dupList](odbc::ResultSet& rs) { dupList = rs.getString("content"); });
}
