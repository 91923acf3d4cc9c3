// The names of the built files (device XML and legacy names, group and fixed names) and the text
// utilities behind them: the "/" rule, ReplaceString and the removal of repeated elements.
#include "cnfbuild/BuildFileNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/TraceCapture.h"

namespace {

// Slashes in the name become underscores. Models 30, 42, 43, 47, 51 and 111 then keep only the
// last 12 characters, so "gw/a/bcdefghijklmn/xyz" becomes the 22-character
// "gw_a_bcdefghijklmn_xyz" and is cut to "ghijklmn_xyz". Models 7 and 8 keep the whole name.
TEST(BuildFileNamesTest, DeviceXmlFileNames) {
  struct Case {
    const char* name;
    int model;
    const char* file;
  };
  const std::vector<Case> cases = {
      {"KXP001122334455", 7, "KXP001122334455.cnf.xml"},  // phone prefix and MAC address
      {"KXP001122334455", 42, "001122334455.cnf.xml"},    // gateway: last 12 characters
      {"gw/a/bcdefghijklmn/xyz", 42, "ghijklmn_xyz.cnf.xml"},
      {"abcdefghijkl", 42, "abcdefghijkl.cnf.xml"},   // 12 characters: not cut
      {"abcdefghijklm", 30, "bcdefghijklm.cnf.xml"},  // 13: cut
      {"AN/0123456789abcdef", 111, "456789abcdef.cnf.xml"},
      {"AN/0123456789abcdef", 43, "456789abcdef.cnf.xml"},
      {"AN/0123456789abcdef", 47, "456789abcdef.cnf.xml"},
      {"AN/0123456789abcdef", 51, "456789abcdef.cnf.xml"},
      {"AN/0123456789abcdef", 8, "AN_0123456789abcdef.cnf.xml"},  // a phone model: not cut
      {"", 7, ""},
      {"", 42, ""},
  };
  for (const Case& c : cases) {
    // Every case shares one EXPECT line, so each failure is labelled with its name and model.
    SCOPED_TRACE(std::string(c.name) + " model " + std::to_string(c.model));
    EXPECT_EQ(GetCnfXMLFileName(c.name, c.model), c.file);
  }
}

TEST(BuildFileNamesTest, LegacyFileNames) {
  // The capture starts before any call, so the check at the end sees what GetCNFFileName wrote.
  qtftp::test::TraceCapture trace;
  struct Case {
    const char* name;
    const char* file;
    const char* sipFile;
  };
  const std::vector<Case> cases = {
      {"KXP001122334455", "KXP001122334455.cnf", "KIP001122334455.cnf"},
      {"abcdefghij@b/cde", "@b_cde.cnf", "@I_cde.cnf"},                // 16 characters, "@" at 10
      {"abcdefghij@bcdef", "@bcdef.cnf", "@Icdef.cnf"},                // 17 characters, "@" at 10
      {"ab@cd", "ab@cd.cnf", "aI@cd.cnf"},                             // short: kept whole
      {"abcdefghijklm@o", "@o.cnf", "@I.cnf"},                         // 15 characters
      {"abcdefghijkl@o", "abcdefghijkl@o.cnf", "aIcdefghijkl@o.cnf"},  // 14: kept whole
      {"a/b", "a_b.cnf", "aIb.cnf"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetCNFFileName(c.name), c.file);
    EXPECT_EQ(GetSipCnfFileName(c.name), c.sipFile);
  }
  // Each GetCNFFileName call traces its result; this check looks for the result of the first case.
  EXPECT_TRUE(trace.contains("TFTPList::GetCNFFileName(), Return[KXP001122334455.cnf]"));
}

// Group files put a two-letter prefix before the key. The service-profile flag set to true gives
// the one default name whatever the key. Of the models tried, only 7 and 8 have a default SIP
// name.
TEST(BuildFileNamesTest, GroupAndFixedFileNames) {
  const std::string pkid = "6f2a2c0e-1b6d-4e53-9a4c-3f1f0d8e2a11";
  EXPECT_EQ(GetSoftkeyTemplateFileName(pkid), "SK" + pkid + ".xml");
  EXPECT_EQ(GetDialplanFileName(pkid), "DR" + pkid + ".xml");
  EXPECT_EQ(GetFeatureControlPolicyFileName(pkid), "FP" + pkid + ".xml");
  EXPECT_EQ(GetServiceProfileFileName(pkid, false), "SP" + pkid + ".cnf.xml");
  EXPECT_EQ(GetServiceProfileFileName(pkid, true), "SPDefault.cnf.xml");
  // Every slash of a unit name becomes an underscore, and the "@" and the rest stay as they are.
  EXPECT_EQ(GetUnitCnfFileName("AALN/S1/SU0/0@gw-2400"), "AALN_S1_SU0_0@gw-2400.cnf.xml");
  EXPECT_EQ(GetUnitCnfFileName(""), "");
  EXPECT_EQ(GetFcpDefaultFileName("12"), "DefaultFP12.xml");
  for (const int model : {7, 8}) {
    EXPECT_EQ(GetDefaultSipCnfName(model), "SIPDefault.cnf");
  }
  for (const int model : {0, 6, 9, 30}) {
    EXPECT_EQ(GetDefaultSipCnfName(model), "");
  }
}

// Each slash becomes exactly one underscore, whether it leads, is doubled or trails, so the length
// stays six.
TEST(BuildFileNamesTest, SlashesBecomeUnderscores) {
  std::string name = "/a//b/";
  replaceSlashWithDash(name);
  EXPECT_EQ(name, "_a__b_");
}

// Both the argument and the returned string must hold the result, so a caller may read either one.
TEST(BuildFileNamesTest, ReplaceStringChangesItsArgumentAndReturnsACopy) {
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    const char* result;
  };
  const std::vector<Case> cases = {
      {"-----BEGIN CERTIFICATE-----\nMIIB\nAbc=\n-----END CERTIFICATE-----\n",
       "-----BEGIN CERTIFICATE-----", "", "\nMIIB\nAbc=\n-----END CERTIFICATE-----\n"},
      {"a\nb\n\nc\n", "\n", "", "abc"},
      {"aaa", "a", "aa", "aaaaaa"},  // the inserted text is not searched again
      {"abc", "", "x", "abc"},       // nothing to search for
      {"abc", "z", "", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    const std::string copy = ReplaceString(text, c.from, c.to);
    EXPECT_EQ(copy, c.result);
    // The argument is checked as well, because ReplaceString writes its result back into it.
    EXPECT_EQ(text, c.result);
  }
}

// Only elements whose tag matches exactly count, so "<pq>" is never taken for "<p>". Of the
// matching complete elements, each one but the last is erased together with its content.
TEST(BuildFileNamesTest, RepeatedElementsKeepOnlyTheLast) {
  struct Case {
    const char* name;
    const char* text;
    const char* tag;
    const char* result;
  };
  const std::vector<Case> cases = {
      {"three elements: the third stays", "<u><p a=\"1\">x</p><p>y</p><p>z</p></u>", "p",
       "<u><p>z</p></u>"},
      {"a longer tag name is another element", "<u><p>x</p><pq>y</pq><p>z</p><pq>w</pq></u>", "p",
       "<u><pq>y</pq><p>z</p><pq>w</pq></u>"},
      {"a longer tag last keeps the last real element", "<u><p>x</p><p>y</p><pq>w</pq></u>", "p",
       "<u><p>y</p><pq>w</pq></u>"},
      {"an element without its closing tag stays", "<u><p>x<p>y</p></u>", "p",
       "<u><p>x<p>y</p></u>"},
      {"the first element begins the text", "<p>x</p><p>y</p>", "p", "<p>y</p>"},
      {"one element", "<u><p>x</p></u>", "p", "<u><p>x</p></u>"},
      {"only a longer tag", "<u><pq>x</pq><pq>y</pq></u>", "p", "<u><pq>x</pq><pq>y</pq></u>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    // RemoveDuplicatetags edits the string in place, so the result is read back from text.
    RemoveDuplicatetags(text, c.tag);
    EXPECT_EQ(text, c.result);
  }
}

// In "<u><ring>1</ring><ring>2</ring></u>" the first "<ring>" starts at 3 and the second at 17.
// The trace therefore names 3 and 17 and the 14 bytes between them, which is the whole first
// element that gets erased.
TEST(BuildFileNamesTest, RepeatedElementRemovalTracesWhatItDoes) {
  qtftp::test::TraceCapture trace;
  std::string text = "<u><ring>1</ring><ring>2</ring></u>";
  RemoveDuplicatetags(text, "ring");
  EXPECT_EQ(text, "<u><ring>2</ring></u>");
  EXPECT_TRUE(trace.contains("Dup ring Found between 3, 17 erasing [14] bytes"));

  // A tag that never occurs leaves the text unchanged and is traced as missing.
  std::string absent = "<u><x>1</x></u>";
  RemoveDuplicatetags(absent, "ring");
  EXPECT_EQ(absent, "<u><x>1</x></u>");
  EXPECT_TRUE(trace.contains("Tag <ring> not in xml"));
}

}  // namespace
