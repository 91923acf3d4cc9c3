// Alarm catalogs: binding a catalog file from the platform folder, the reading rules of the
// definitions, parameters and routing, and the parser's reports.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "alarm/AlarmInterfaceImpl.h"
#include "alarm/AlarmTestSupport.h"
#include "platform/PlatformPath.h"

namespace {

using qtftp::test::RecordingMonitor;
using qtftp::test::TempRoot;
using qtftp::test::writeCatalog;

// Tests AlarmInterfaceImpl directly. The fixture initialises it with a registry configuration in
// which all three monitors are at the Debug threshold, and registers a recording monitor under
// each name. Each test then binds catalog text written into a temporary platform folder. Lookups
// use getAlarmIfWillTrace, which fills the alarm's definition and parameter map. The tests cover
// which duplicate definition wins, how parameter tags map to types, how routing lists become
// excluded monitors, the numeric results of bind, unbind and lookup, parse-error reports, and the
// locale.
const char* const kMonitors[] = {"Event Log", "SDI", "Sys Log"};

class AlarmCatalogTest : public testing::Test {
 protected:
  void SetUp() override {
    m_config.SetClusterInfo("c1");
    for (const char* name : kMonitors) {
      m_config.SetMonitorInformation(name, AlarmDefStruct::Debug, "", 1);
    }
    // doInit must succeed before any monitor can register or any catalog can bind.
    ASSERT_EQ(m_impl.doInit("Norva Tftp", &m_config), 0);
    for (int i = 0; i < 3; ++i) {
      // Recording monitors are registered under the names in kMonitors, in that order.
      ASSERT_EQ(m_impl.doRegisterMonitor(&m_monitors[i], kMonitors[i]), 0);
    }
  }

  // Binds "Test" holding `alarms` inside its CatalogList.
  int bind(const std::string& alarms, const std::string& name = "Test") {
    // Every alarm is wrapped in one CatalogList with SubFacility "TFTP", which the definitions
    // must then report.
    writeCatalog(m_root, name,
                 "<?xml version=\"1.0\"?><Catalog><CatalogList SubFacility=\"TFTP\">" + alarms +
                     "</CatalogList></Catalog>");
    return m_impl.doBind(name.c_str());
  }

  // The look-up of one alarm: the result, the occurrence and the parameter declarations.
  int lookUp(const char* alarm, AlarmDefStruct& occurrence, ParamListMap& params) {
    // Null severity, so the catalog's own severity decides whether the alarm is traced.
    return m_impl.getAlarmIfWillTrace("Test", alarm, occurrence, params, AlarmDefStruct::Null);
  }

  TempRoot m_root;
  CRegistryConfigData m_config{"Norva Tftp"};
  AlarmInterfaceImpl m_impl;
  RecordingMonitor m_monitors[3];
};

TEST_F(AlarmCatalogTest, DefinitionTextsSeverityAndSubFacility) {
  ASSERT_EQ(bind("<Alarm Name=\"A\" Severity=\"WARNING_ALARM\"><Description>desc</Description>"
                 "<Explanation>why</Explanation><RecommendedAction>act</RecommendedAction>"
                 "<StatedAlarmDefinition KeyParameter=\"Key\"/></Alarm>"
                 "<Alarm Severity=\"ERROR_ALARM\"><Description>nameless</Description></Alarm>"
                 "<Alarm Name=\"Low\" Severity=\"informational_alarm\"/>"
                 "<Alarm Name=\"A\" Severity=\"EMERGENCY_ALARM\"/>"),
            0);
  AlarmDefStruct a;
  ParamListMap params;
  ASSERT_EQ(lookUp("A", a, params), 0);
  EXPECT_EQ(a.severity, AlarmDefStruct::Warning);  // the first of two definitions stays
  EXPECT_STREQ(a.strDescription, "desc");
  EXPECT_STREQ(a.strExplanation, "why");
  EXPECT_STREQ(a.strRecommendedAction, "act");
  EXPECT_STREQ(a.strKeyParameter, "Key");
  EXPECT_EQ(a.strSubFacility, "TFTP");
  // An Alarm element without a Name is stored and found under the empty name.
  AlarmDefStruct nameless;
  ASSERT_EQ(lookUp("", nameless, params), 0);
  EXPECT_STREQ(nameless.strDescription, "nameless");
  AlarmDefStruct low;
  ASSERT_EQ(lookUp("Low", low, params), 0);
  EXPECT_EQ(low.severity, AlarmDefStruct::Debug);  // severity texts are case-sensitive
  // An alarm without a Description element reads as the empty text, not null.
  EXPECT_STREQ(low.strDescription, "");
}

TEST_F(AlarmCatalogTest, ParameterTagsAndTexts) {
  ASSERT_EQ(bind("<Alarm Name=\"P\" Severity=\"ERROR_ALARM\"><ParameterList>"
                 "<Int ParamName=\"i\"><ParamNameText>Int text</ParamNameText></Int>"
                 "<ULong ParamName=\"ul\"><ParamNameText>UL</ParamNameText></ULong>"
                 "<Enum ParamName=\"e\"><ParamNameText>E</ParamNameText></Enum>"
                 "<Double ParamName=\"d\"><ParamNameText>D</ParamNameText></Double>"
                 "<Bool ParamName=\"notext\"><ParamNameText/></Bool>"
                 "<Int ParamName=\"i\"><ParamNameText>second</ParamNameText></Int>"
                 "</ParameterList></Alarm>"),
            0);
  AlarmDefStruct a;
  ParamListMap params;
  ASSERT_EQ(lookUp("P", a, params), 0);
  struct Case {
    const char* name;
    ParamType type;
    const char* text;
  };
  // Enum is read as an integer and Double as a string; the second "i" does not replace the first
  // one's text.
  const Case cases[] = {{"i", Integer, "Int text"},
                        {"ul", UnsignedLong, "UL"},
                        {"e", Integer, "E"},
                        {"d", String, "D"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(params.count(c.name), 1U);
    EXPECT_EQ(params[c.name]->mParamType, c.type);
    EXPECT_EQ(params[c.name]->mParamNameText, c.text);
  }
  // A parameter whose ParamNameText is empty is not entered in the map at all.
  EXPECT_EQ(params.count("notext"), 0U);
}

TEST_F(AlarmCatalogTest, RoutingBuildsTheExclusionSet) {
  struct Case {
    const char* name;
    const char* routing;
    std::map<std::string, int> excluded;
    bool alternate;
  };
  // ListedOnly excludes every monitor not listed, and UnListedOnly excludes the listed ones.
  // "Alternate Syslog" is none of the three monitors, so listing only it excludes all three and
  // sets the alternate flag. With no RouteTo, or an unrecognised one, no monitor is excluded.
  const Case cases[] = {
      {"ListedOnly",
       "<RoutingList RouteTo=\"ListedOnly\"><To>Sys Log</To></RoutingList>",
       {{"Event Log", 1}, {"SDI", 1}},
       false},
      {"UnListedOnly",
       "<RoutingList RouteTo=\"UnListedOnly\"><To>Sys Log</To></RoutingList>",
       {{"Sys Log", 1}},
       false},
      {"AlternateOnly",
       "<RoutingList RouteTo=\"ListedOnly\"><To>Alternate Syslog</To></RoutingList>",
       {{"Event Log", 1}, {"SDI", 1}, {"Sys Log", 1}},
       true},
      {"NoMode", "<RoutingList><To>Sys Log</To></RoutingList>", {}, false},
      {"OtherMode", "<RoutingList RouteTo=\"Some\"><To>Sys Log</To></RoutingList>", {}, false},
  };
  std::string alarms;
  for (const auto& c : cases) {
    alarms += std::string("<Alarm Name=\"") + c.name + "\" Severity=\"ERROR_ALARM\">" + c.routing +
              "</Alarm>";
  }
  ASSERT_EQ(bind(alarms), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AlarmDefStruct a;
    ParamListMap params;
    const int result = lookUp(c.name, a, params);
    // With all three monitors excluded, the lookup reports 43 instead of filling the definition.
    if (c.excluded.size() == 3) {
      EXPECT_EQ(result, 43);  // every monitor is excluded
      continue;
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(a.mRouteListMap, c.excluded);
    EXPECT_EQ(a.bAlternateLogMonitorPresent, c.alternate);
  }
}

TEST_F(AlarmCatalogTest, BindUnbindAndLookUpResults) {
  ASSERT_EQ(bind("<Alarm Name=\"A\" Severity=\"ERROR_ALARM\"/>"), 0);
  // A second bind does not read the file again.
  ASSERT_EQ(bind("<Alarm Name=\"B\" Severity=\"ERROR_ALARM\"/>"), 0);
  int code = -1;
  // Found: the empty text and code 0. B gives 34 because the second bind kept the first file's
  // contents. An unbound catalog gives 32.
  EXPECT_EQ(m_impl.getAlarm("Test", "A", &code), "");
  EXPECT_EQ(code, 0);
  m_impl.getAlarm("Test", "B", &code);
  EXPECT_EQ(code, 34);
  m_impl.getAlarm("Other", "A", &code);
  EXPECT_EQ(code, 32);
  EXPECT_EQ(m_impl.findCatalog("Test"), 0);
  // A null name gives 31 for both findCatalog and doBind. After an unbind, a second doUnBind gives
  // 32. A missing file gives 6, and a 600-character name gives 31.
  EXPECT_EQ(m_impl.findCatalog(nullptr), 31);
  EXPECT_EQ(m_impl.doUnBind("Test"), 0);
  EXPECT_EQ(m_impl.doUnBind("Test"), 32);
  EXPECT_EQ(m_impl.doBind("Missing"), 6);
  EXPECT_EQ(m_impl.doBind(nullptr), 31);
  EXPECT_EQ(m_impl.doBind(std::string(600, 'x').c_str()), 31);
  // A catalog path of 499 characters is looked for; one of 500 is refused unread.
  const std::size_t around =
      platform::platformPath(AlarmInterfaceImpl::kCatalogFolder).size() + std::strlen(".xml");
  // The name lengths are counted back from kPathBufferSize by the folder path and the ".xml"
  // suffix: the shorter name is looked for and not found (6), the longer one is refused (31).
  EXPECT_EQ(
      m_impl.doBind(std::string(AlarmInterfaceImpl::kPathBufferSize - 1 - around, 'x').c_str()), 6);
  EXPECT_EQ(m_impl.doBind(std::string(AlarmInterfaceImpl::kPathBufferSize - around, 'x').c_str()),
            31);
}

TEST_F(AlarmCatalogTest, CatalogListMustBeAChildOfTheDocumentElement) {
  writeCatalog(m_root, "Nested",
               "<Catalog><Inner><CatalogList><Alarm Name=\"A\"/></CatalogList></Inner></Catalog>");
  // A CatalogList nested one level deeper is not found, the bind fails with 32, and no catalog
  // stays registered under the name.
  EXPECT_EQ(m_impl.doBind("Nested"), 32);
  EXPECT_EQ(m_impl.findCatalog("Nested"), 32);
}

TEST_F(AlarmCatalogTest, ParseErrorsNameTheCatalogOnStandardError) {
  writeCatalog(m_root, "Broken", "<Catalog><CatalogList><Alarm Name=\"A\"></CatalogList>");
  testing::internal::CaptureStderr();
  const int result = m_impl.doBind("Broken");
  const std::string errors = testing::internal::GetCapturedStderr();
  // The report names the catalog as given to doBind, not the file path, and then gives the line
  // and column.
  EXPECT_NE(errors.find("Fatal Error at file \"Broken\", line 1, column "), std::string::npos)
      << errors;
  EXPECT_NE(errors.find("   Message: "), std::string::npos);
  (void)result;  // whatever document the parser gives is read
}

TEST_F(AlarmCatalogTest, BindingKeepsTheLocaleAndReadsUtf8) {
  // Copied at once, since a later setlocale call may overwrite the text the returned pointer
  // refers to.
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_EQ(bind("<Alarm Name=\"U\" Severity=\"ERROR_ALARM\">"
                 "<Description>Fehler \xC3\xBC\xE2\x82\xAC</Description></Alarm>"),
            0);
  EXPECT_EQ(std::string(std::setlocale(LC_CTYPE, nullptr)), before);
  AlarmDefStruct a;
  ParamListMap params;
  ASSERT_EQ(lookUp("U", a, params), 0);
  // The multi-byte UTF-8 sequences come through byte for byte.
  EXPECT_STREQ(a.strDescription, "Fehler \xC3\xBC\xE2\x82\xAC");
}

}  // namespace
