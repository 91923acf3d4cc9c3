// The stand-alone documents built from small fixtures of rows, byte for byte: softkey templates,
// dial plans and dial rules, feature control policies and the global settings.
#include <gtest/gtest.h>

#include <string>

#include "XmlLint.h"
#include "generated/imdb/applicationdialrule.h"
#include "generated/imdb/dialrules.h"
#include "generated/imdb/dialrulespatternmap.h"
#include "generated/imdb/featurecontrolpolicy.h"
#include "generated/imdb/patternparametermap.h"
#include "generated/imdb/softkeytemplate.h"
#include "generated/imdb/typecallstate.h"
#include "generated/imdb/typefeaturecontrol.h"
#include "generated/imdb/typeportaluri.h"
#include "generated/imdb/typesoftkey.h"
#include "support/ClusterRows.h"
#include "xml/CFCPDefault.h"
#include "xml/CXMLDialplanTemplate.h"
#include "xml/CXMLFeatureControlPolicy.h"
#include "xml/CXMLGlobalSettings.h"
#include "xml/CXMLNonConfigFile.h"
#include "xml/CXMLSoftkeyTemplate.h"
#include "xml/InMemoryTables.h"

namespace {

using qtftp::test::expectWellFormed;
using qtftp::test::interned;
using qtftp::test::put;

class StandAloneFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    // Every test starts from empty copies of all ten tables the documents read, so rows put by one
    // test never show up in another's output.
    qtftp::test::clearTables(
        {&qtftpdb_get_softkeytemplate_table(), &qtftpdb_get_typesoftkey_table(),
         &qtftpdb_get_typecallstate_table(), &qtftpdb_get_dialrules_table(),
         &qtftpdb_get_dialrulespatternmap_table(), &qtftpdb_get_patternparametermap_table(),
         &qtftpdb_get_applicationdialrule_table(), &qtftpdb_get_featurecontrolpolicy_table(),
         &qtftpdb_get_typefeaturecontrol_table(), &qtftpdb_get_typeportaluri_table()});
  }
};

// Puts one softkey type row. The expected eventID is service*65536+value: Hold3 with service 4 and
// value 3 gives 262144+3 = 262147, and Redial1 with service 0 gives just 1.
void addSoftkey(int value, const std::string& label, const std::string& tag, int help,
                int service) {
  QTFTPDB_TYPESOFTKEY row;
  row.enum_m = value;
  row.englishlabel_m = label;
  row.tag_m = tag;
  row.helpid_m = help;
  row.tkservice_m = service;
  put(qtftpdb_get_typesoftkey_table(), row);
}

// A call state names the softKeySet at the same position in the set clause, counting from 0, but
// only when the clause reaches that far.
void addCallState(int value, const std::string& name) {
  qtftp::test::rows::addEnumeration(qtftpdb_get_typecallstate_table(), value, name);
}

// Both templates in the tests share this pkid and stamp, so the expected text shows versionStamp
// v1 and a walk reports id "sk-1". The key clause lists softkey values split by ':'. The set
// clause lists sets split by ';', and each set is a ':'-list of values.
QTFTPDB_SOFTKEYTEMPLATE softkeyTemplate(const std::string& keys, const std::string& sets) {
  QTFTPDB_SOFTKEYTEMPLATE row;
  row.pkid_m = "sk-1";
  row.versionstamp_m = "v1";
  row.softkeyclause_m = keys;
  row.softkeysetclause_m = sets;
  return row;
}

// Pads the expected text. In the expectations below, the sets the clause gives plus these empty
// ones come to twelve (3+9 and 1+11).
std::string emptySets(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    text += "<softKeySet></softKeySet>\r\n";
  }
  return text;
}

TEST_F(StandAloneFilesTest, SoftkeyTemplateWithItsSets) {
  // Each softkey's label shows its value; label, tag, help id and service hold values of their
  // own, and the two clauses read differently.
  addSoftkey(1, "Redial1", "0x0025", 7, 0);
  // The angle brackets in this label come out as &lt; and &gt; wherever the key is named, in
  // definitions and in sets alike.
  addSoftkey(2, "New<Call>2", "0x2B16", 8, 1);
  addSoftkey(3, "Hold3", "0x1234", 12, 4);
  addCallState(0, "OnHook0");
  addCallState(1, "Connected1");
  addCallState(5, "Ringing5");
  CXMLSoftkeyTemplate doc;
  // Keys come out in clause order 3, 1, 2, not by value. Set 0 gets id OnHook0, and the empty set
  // 1 still gets Connected1. Set 2 has no id, since no call state 2 exists. The padding sets carry
  // no id, even at position 5 where Ringing5 exists.
  doc.BuildFromRecord(softkeyTemplate("3:1:2", "1:2;;3:2"));
  expectWellFormed(toXmlText(doc));
  EXPECT_EQ(toXmlText(doc),
            "<softKeyCfg>\r\n"
            "<versionStamp>v1</versionStamp>\r\n"
            "<typeSoftKey>\r\n"
            "<softKeyDef  keyID=\"Hold3\">\r\n"
            "<tag>4660</tag>\r\n<eventID>262147</eventID>\r\n<helpID>12</helpID>\r\n"
            "</softKeyDef>\r\n"
            "<softKeyDef  keyID=\"Redial1\">\r\n"
            "<tag>37</tag>\r\n<eventID>1</eventID>\r\n<helpID>7</helpID>\r\n"
            "</softKeyDef>\r\n"
            "<softKeyDef  keyID=\"New&lt;Call&gt;2\">\r\n"
            "<tag>11030</tag>\r\n<eventID>65538</eventID>\r\n<helpID>8</helpID>\r\n"
            "</softKeyDef>\r\n"
            "</typeSoftKey>\r\n"
            "<softKeySets>\r\n"
            "<softKeySet  id=\"OnHook0\">\r\n"
            "<softKey  keyID=\"Redial1\"></softKey>\r\n"
            "<softKey  keyID=\"New&lt;Call&gt;2\"></softKey>\r\n"
            "</softKeySet>\r\n"
            "<softKeySet  id=\"Connected1\"></softKeySet>\r\n"
            "<softKeySet>\r\n"
            "<softKey  keyID=\"Hold3\"></softKey>\r\n"
            "<softKey  keyID=\"New&lt;Call&gt;2\"></softKey>\r\n"
            "</softKeySet>\r\n" +
                emptySets(9) +
                "</softKeySets>\r\n"
                "</softKeyCfg>\r\n");
}

// Mend: an unknown softkey is left out (traced) and the rest of the template is still built,
// in place of a document cut off at the unknown key.
TEST_F(StandAloneFilesTest, UnknownSoftkeyIsLeftOutAndTheTemplateIsComplete) {
  // Tag "abc" reads as 0, as the softKeyDef below shows.
  addSoftkey(1, "Redial", "abc", 7, 0);
  CXMLSoftkeyTemplate doc;
  // The trailing ':' in "1:" adds no key. In the set "9:1", value 9 has no softkey row, so only
  // Redial remains. No call state rows exist, so the one set has no id.
  doc.BuildFromRecord(softkeyTemplate("1:", "9:1"));
  EXPECT_EQ(toXmlText(doc),
            "<softKeyCfg>\r\n"
            "<versionStamp>v1</versionStamp>\r\n"
            "<typeSoftKey>\r\n"
            "<softKeyDef  keyID=\"Redial\">\r\n"
            "<tag>0</tag>\r\n<eventID>1</eventID>\r\n<helpID>7</helpID>\r\n"
            "</softKeyDef>\r\n"
            "</typeSoftKey>\r\n"
            "<softKeySets>\r\n"
            "<softKeySet>\r\n"
            "<softKey  keyID=\"Redial\"></softKey>\r\n"
            "</softKeySet>\r\n" +
                emptySets(11) +
                "</softKeySets>\r\n"
                "</softKeyCfg>\r\n");
}

// A tag of three characters is not read, one of four is (its two digits read twice).
TEST_F(StandAloneFilesTest, SoftkeyCodes) {
  // Pairs each tag with the code softkeyCode must return. "0x2B16" read as hexadecimal is
  // 2*4096+11*256+1*16+6 = 11030. "0x1", an empty tag and non-hex digits give 0, and "0x8001"
  // gives 1, not its hexadecimal value.
  const struct {
    const char* tag;
    long code;
  } cases[] = {{"0x0025", 37}, {"0x2B16", 11030}, {"0x1", 0},   {"0x25", 37},
               {"", 0},        {"0xzz", 0},       {"0x8001", 1}};
  for (const auto& c : cases) {
    // Names the failing tag in the test output; without it the loop reports only the shared
    // assertion.
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(CXMLSoftkeyTemplate::softkeyCode(c.tag), c.code);
  }
}

TEST_F(StandAloneFilesTest, SoftkeyTemplateByIdAndByWalk) {
  // With one row, index 2 is past the end and index 1 is the row, so indexes count from 1.
  put(qtftpdb_get_softkeytemplate_table(), softkeyTemplate("", ""));
  CXMLSoftkeyTemplate missing;
  // An id with no row leaves the document with no text at all.
  missing.BuildFromId("nope");
  EXPECT_EQ(toXmlText(missing), "");
  std::string id = "unchanged";
  CXMLSoftkeyTemplate none;
  // A failing walk returns false and leaves the caller's id as it was.
  EXPECT_FALSE(none.BuildFrom_ith_record(2, id));
  EXPECT_EQ(id, "unchanged");
  CXMLSoftkeyTemplate first;
  EXPECT_TRUE(first.BuildFrom_ith_record(1, id));
  EXPECT_EQ(id, "sk-1");
}

// Ties a pattern to its dial rules by the interned pkid. Selection order, not the pkid or the put
// order, places it in the plan.
void addPattern(const std::string& pkid, const std::string& rules, int order, int type) {
  QTFTPDB_DIALRULESPATTERNMAP row;
  row.pkid_m = pkid;
  row.fkdialrules_m = interned(rules);
  row.selectionorder_m = order;
  row.tkpattern_m = type;
  put(qtftpdb_get_dialrulespatternmap_table(), row);
}

// The parameter kind decides which attribute the value feeds. In the plan test, kind 1 builds
// MATCH, 9 gives Line, 10 gives Timeout and 11 gives User, while 77 feeds nothing.
void addParam(const std::string& pkid, const std::string& pattern, int order, int param,
              const std::string& value) {
  QTFTPDB_PATTERNPARAMETERMAP row;
  row.pkid_m = pkid;
  row.fkdialrulespatternmap_m = interned(pattern);
  row.selectionorder_m = order;
  row.tkdialparameter_m = param;
  row.value_m = value;
  put(qtftpdb_get_patternparametermap_table(), row);
}

// The version stamp is derived from the pkid, so each plan's expected text can tell "dr1" from
// "dr2".
void addDialRules(const std::string& pkid, int dialPattern) {
  QTFTPDB_DIALRULES row;
  row.pkid_m = pkid;
  row.tkdialpattern_m = dialPattern;
  row.versionstamp_m = "vs-" + pkid;
  put(qtftpdb_get_dialrules_table(), row);
}

TEST_F(StandAloneFilesTest, DialPlanWithItsPatterns) {
  // Orders, parameter kinds, pattern kinds and values all differ; neither the keys, nor the
  // insertion, nor the kinds give the selection order. "p5" has neither line nor time-out and
  // a user "ip" (taken in any case, written as it is); "p7" has only a line.
  addDialRules("dr1", 2);
  // Patterns come out by selection order 3, 5, 8, 9, that is p9, p5, p2, p7.
  addPattern("p2", "dr1", 8, 1);
  addPattern("p9", "dr1", 3, 2);
  addPattern("p7", "dr1", 9, 1);
  addPattern("p5", "dr1", 5, 1);
  // For p2, kind 1 values join by order: "91" (12) then "XXXX" (20) make "91XXXX". For Line and
  // Timeout the lowest order wins, "21" over "31" and "15" over "35". For User, "Mobile" is passed
  // over and "phone" (70) beats "IP" (80).
  addParam("a2", "p2", 20, 1, "XXXX");
  addParam("a1", "p2", 12, 1, "91");
  addParam("a3", "p2", 30, 9, "21");
  addParam("a4", "p2", 40, 9, "31");
  addParam("a5", "p2", 50, 10, "15");
  addParam("a6", "p2", 60, 11, "Mobile");
  addParam("a7", "p2", 70, 11, "phone");
  addParam("a8", "p2", 80, 11, "IP");
  addParam("a9", "p2", 90, 77, "x");
  addParam("a0", "p2", 55, 10, "35");
  // p9 has pattern kind 2. Its Timeout is written as "0" in spite of "25", a Rewrite attribute is
  // added and its "IP" user is not written. "*&7" is escaped to "*&amp;7".
  addParam("b1", "p9", 14, 1, "*&7");
  addParam("b2", "p9", 24, 10, "25");
  addParam("b3", "p9", 34, 9, "41");
  addParam("b4", "p9", 44, 11, "IP");
  addParam("c2", "p5", 2, 11, "ip");
  addParam("c1", "p5", 1, 1, "0");
  // p7's only parameter is a Line, so its MATCH is written empty.
  addParam("d1", "p7", 1, 9, "5");
  CXMLDialplanTemplate doc;
  doc.BuildFromId("dr1");
  expectWellFormed(toXmlText(doc));
  EXPECT_EQ(toXmlText(doc),
            "<DIALTEMPLATE>\r\n"
            "<versionStamp>vs-dr1</versionStamp>\r\n"
            "<TEMPLATE  MATCH=\"*&amp;7\" Line=\"41\" Timeout=\"0\" "
            "Rewrite=\"x-norva-serviceuri-offhook\"></TEMPLATE>\r\n"
            "<TEMPLATE  MATCH=\"0\" User=\"ip\"></TEMPLATE>\r\n"
            "<TEMPLATE  MATCH=\"91XXXX\" Line=\"21\" Timeout=\"15\" User=\"phone\"></TEMPLATE>\r\n"
            "<TEMPLATE  MATCH=\"\" Line=\"5\"></TEMPLATE>\r\n"
            "</DIALTEMPLATE>\r\n");
}

TEST_F(StandAloneFilesTest, DialPlanWalkBuildsOnlyDialPlanRows) {
  addDialRules("dr1", 1);
  addDialRules("dr2", 2);
  std::string id = "x";
  CXMLDialplanTemplate other;
  // dr1 has dial pattern 1. The walk still returns true, but it clears id and builds nothing. Only
  // dr2, of kind 2, is built.
  EXPECT_TRUE(other.BuildFrom_ith_record(1, id));
  EXPECT_EQ(id, "");
  EXPECT_EQ(toXmlText(other), "");
  CXMLDialplanTemplate plan;
  EXPECT_TRUE(plan.BuildFrom_ith_record(2, id));
  EXPECT_EQ(id, "dr2");
  EXPECT_EQ(toXmlText(plan),
            "<DIALTEMPLATE>\r\n<versionStamp>vs-dr2</versionStamp>\r\n"
            "</DIALTEMPLATE>\r\n");
  CXMLDialplanTemplate byId;
  // By id, dr1 is built all the same, so only the walk filters on the kind.
  byId.BuildFromId("dr1");
  EXPECT_EQ(toXmlText(byId),
            "<DIALTEMPLATE>\r\n<versionStamp>vs-dr1</versionStamp>\r\n"
            "</DIALTEMPLATE>\r\n");
}

// One application dial rule row in brace-initializable form, with fields in the order addAppRule
// copies them.
struct AppRule {
  const char* pkid;
  int type;
  int priority;
  const char* begins;
  int digits;
  int removed;
  const char* prefix;
};

void addAppRule(const AppRule& rule) {
  QTFTPDB_APPLICATIONDIALRULE row;
  row.pkid_m = rule.pkid;
  row.tkapplicationdialrule_m = rule.type;
  row.priority_m = rule.priority;
  row.numbeginwith_m = rule.begins;
  row.numofdigits_m = rule.digits;
  row.digitsremoved_m = rule.removed;
  row.prefix_m = rule.prefix;
  put(qtftpdb_get_applicationdialrule_table(), row);
}

TEST_F(StandAloneFilesTest, DialRuleFilesByTypeAndPriority) {
  // Every number a rule holds differs from the others; the table's order is not the priority's.
  addAppRule({"r1", 1, 5, "9", 10, 3, ""});
  // Type 1 rules go out by ascending priority, -2, 5, 7, so the order is r2, r1, r4, though r1 was
  // put first.
  addAppRule({"r2", 1, -2, "4", 11, 4, "+1"});
  addAppRule({"r3", 2, 6, "5", 12, 8, "0"});
  // Mend: a rule's texts are escaped, so the line stays one element.
  addAppRule({"r4", 1, 7, "\"/><x y=\"", 14, 9, "a&b"});
  CXMLNonConfigFile app;
  // Type 1 rules feed this file, while r3, the only type 2 rule, feeds the directory lookup file
  // below. Each DialRule line ends with "\n", while the wrapper lines end with "\r\n".
  app.BuildAppDialRuleFile();
  expectWellFormed(toXmlText(app));
  EXPECT_EQ(
      toXmlText(app),
      "<DialRules>\r\n"
      "<DialRule BeginsWith= \"4\" NumDigits=\"11\" DigitsToRemove=\"4\" PrefixWith=\"+1\"/>\n"
      "<DialRule BeginsWith= \"9\" NumDigits=\"10\" DigitsToRemove=\"3\" PrefixWith=\"\"/>\n"
      "<DialRule BeginsWith= \"&quot;/&gt;&lt;x y=&quot;\" NumDigits=\"14\" "
      "DigitsToRemove=\"9\" PrefixWith=\"a&amp;b\"/>\n"
      "</DialRules>\r\n");
  CXMLNonConfigFile dir;
  dir.BuildDirLookupDialRulesFile();
  EXPECT_EQ(toXmlText(dir),
            "<DialRules>\r\n"
            "<DialRule BeginsWith= \"5\" NumDigits=\"12\" DigitsToRemove=\"8\" PrefixWith=\"0\"/>\n"
            "</DialRules>\r\n");
  // With no rule left, the wrapper is written as one line with nothing inside.
  qtftp::test::clearTables({&qtftpdb_get_applicationdialrule_table()});
  CXMLNonConfigFile none;
  none.BuildAppDialRuleFile();
  EXPECT_EQ(toXmlText(none), "<DialRules></DialRules>\r\n");
}

// Rows of this table are the defaults every policy starts from, and the stamp may be empty.
void addFeature(int value, const std::string& name, bool enabled, const std::string& stamp) {
  QTFTPDB_TYPEFEATURECONTROL row;
  row.enum_m = value;
  row.name_m = name;
  row.isenabledbydefault_m = enabled;
  row.versionstamp_m = stamp;
  put(qtftpdb_get_typefeaturecontrol_table(), row);
}

// Expected text for one feature: the name attribute, an id equal to the feature's value, and
// enable as true or false.
std::string featureDef(const std::string& name, int id, bool on) {
  return "<featureDef  name=\"" + name + "\">\r\n<id>" + std::to_string(id) + "</id>\r\n<enable>" +
         (on ? "true" : "false") + "</enable>\r\n</featureDef>\r\n";
}

TEST_F(StandAloneFilesTest, DefaultPolicyTakesTheNewestFeatureStamp) {
  CFCPDefault empty;
  std::string token;
  // With no feature rows, the token is the zero stamp constant.
  empty.BuildFromDatabase(token);
  EXPECT_EQ(token, CFCPDefault::kZeroVStamp);
  addFeature(10, "Forward10", true, "0000000001-00000000-0000-0000-0000-000000000000");
  addFeature(7, "Park7", false, "0000000002-00000000-0000-0000-0000-000000000000");
  addFeature(3, "Hold3", true, "");
  CFCPDefault doc;
  // The newest of the stamps ending in 1, ending in 2 and empty is the one ending in 2, and both
  // the token and latestVStamp report it. Features come out in the order their rows were put (10,
  // 7, 3), each with its default.
  doc.BuildFromDatabase(token);
  expectWellFormed(toXmlText(doc));
  const std::string stamp = "0000000002-00000000-0000-0000-0000-000000000000";
  EXPECT_EQ(token, stamp);
  EXPECT_EQ(CFCPDefault::latestVStamp(), stamp);
  EXPECT_EQ(toXmlText(doc), "<featurePolicy  name=\"Default Policy\">\r\n<versionStamp>" + stamp +
                                "</versionStamp>\r\n" + featureDef("Forward10", 10, true) +
                                featureDef("Park7", 7, false) + featureDef("Hold3", 3, true) +
                                "</featurePolicy>\r\n");
}

TEST_F(StandAloneFilesTest, PolicyClauseOverridesDefaults) {
  // Each default is flipped by the clause or kept, for features on and off by default; any
  // override but 0 switches a feature on.
  addFeature(10, "Forward10", false, "0000000002-00000000-0000-0000-0000-000000000000");
  addFeature(7, "Park7", true, "");
  addFeature(3, "Hold3", true, "");
  addFeature(4, "Mute4", true, "");
  addFeature(5, "Pickup5", false, "");
  addFeature(6, "Record6", false, "");
  std::string token;
  // Builds the default policy first, so the feature list's newest stamp, here the one ending in 2,
  // is known when the policy is built.
  CFCPDefault().BuildFromDatabase(token);
  QTFTPDB_FEATURECONTROLPOLICY row;
  row.pkid_m = "fp1";
  row.name_m = "Lobby & Hall";
  row.versionstamp_m = "0000000001-00000000-0000-0000-0000-000000000000";
  // Feature 10 is off by default and given twice: 10:1 switches it on and the later 10:0 does not
  // undo it. 7:0 switches Park7 off, a bare 4 switches Mute4 off and 6:2 switches Record6 on.
  // Features 3 and 5 keep their defaults.
  row.clause_m = "10:1;10:0;7:0;4;6:2";
  put(qtftpdb_get_featurecontrolpolicy_table(), row);
  CXMLFeatureControlPolicy doc;
  doc.BuildFromId("fp1");
  expectWellFormed(toXmlText(doc));
  // The feature list's stamp (ending in 2) is newer than the policy's (ending in 1), so the
  // document carries the token. The & in the name is escaped.
  EXPECT_EQ(toXmlText(doc), "<featurePolicy  name=\"Lobby &amp; Hall\">\r\n<versionStamp>" + token +
                                "</versionStamp>\r\n" + featureDef("Forward10", 10, true) +
                                featureDef("Park7", 7, false) + featureDef("Hold3", 3, true) +
                                featureDef("Mute4", 4, false) + featureDef("Pickup5", 5, false) +
                                featureDef("Record6", 6, true) + "</featurePolicy>\r\n");
}

TEST_F(StandAloneFilesTest, PolicyNewerThanTheFeatureListKeepsItsStamp) {
  std::string token;
  // With no feature rows the token is the zero stamp, which is older than the policy's stamp
  // ending in 9, so the document keeps the policy's own stamp.
  CFCPDefault().BuildFromDatabase(token);
  QTFTPDB_FEATURECONTROLPOLICY row;
  row.pkid_m = "fp1";
  row.name_m = "p";
  row.versionstamp_m = "0000000009-00000000-0000-0000-0000-000000000000";
  put(qtftpdb_get_featurecontrolpolicy_table(), row);
  std::string id;
  CXMLFeatureControlPolicy doc;
  ASSERT_TRUE(doc.BuildFrom_ith_record(1, id));
  EXPECT_EQ(id, "fp1");
  // An empty clause over an empty feature list gives a policy with only its stamp.
  EXPECT_EQ(toXmlText(doc), "<featurePolicy  name=\"p\">\r\n<versionStamp>" + row.versionstamp_m +
                                "</versionStamp>\r\n</featurePolicy>\r\n");
}

// The moniker is derived from the name, so the expected text can show it as M_ plus the name.
void addPortal(int value, const std::string& name, const std::string& uri, bool top) {
  QTFTPDB_TYPEPORTALURI row;
  row.enum_m = value;
  row.name_m = name;
  row.moniker_m = "M_" + name;
  row.uri_m = uri;
  row.istoplevel_m = top;
  put(qtftpdb_get_typeportaluri_table(), row);
}

TEST_F(StandAloneFilesTest, GlobalSettingsListEveryPortal) {
  // Shows that the well-formedness check rejects a mismatched tag, so expectWellFormed below can
  // really fail.
  EXPECT_NE(qtftp::test::xmllintComplaint("<a><b></a>"), "") << "the check itself";
  CXMLGlobalSettings empty;
  empty.BuildFromDatabase();
  EXPECT_EQ(toXmlText(empty), "") << "no portal type: an empty file";
  addPortal(2, "Self2", "", false);
  // Key 2 was put first, yet portals come out by key, 1 then 2. The & in the URI is escaped, and
  // an empty URI gives an empty element.
  addPortal(1, "Care1", "https://h/a?x=1&y=2", true);
  CXMLGlobalSettings doc;
  doc.BuildFromDatabase();
  expectWellFormed(toXmlText(doc));
  EXPECT_EQ(toXmlText(doc),
            "<GlobalSettings>\r\n<portalURIs>\r\n"
            "<portalURI  key=\"1\">\r\n<name>Care1</name>\r\n<moniker>M_Care1</moniker>\r\n"
            "<uri>https://h/a?x=1&amp;y=2</uri>\r\n<isTopLevel>true</isTopLevel>\r\n"
            "</portalURI>\r\n"
            "<portalURI  key=\"2\">\r\n<name>Self2</name>\r\n<moniker>M_Self2</moniker>\r\n"
            "<uri></uri>\r\n<isTopLevel>false</isTopLevel>\r\n"
            "</portalURI>\r\n"
            "</portalURIs>\r\n</GlobalSettings>\r\n");
}

}  // namespace
