// The change record codec: skeletons, checks, parts, the null rule, conversions, escaping.
#include "imdb/XMLString.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Builds an empty change record for table "location" with the given action, time "0" and type
// "QTFTPDB", and fails the calling test unless the constructor reports error 0.
QTFTPDB_XMLString record(const std::string& action) {
  int error = 0;
  QTFTPDB_XMLString xml("location", action, "0", "QTFTPDB", error);
  EXPECT_EQ(error, 0);
  return xml;
}

TEST(XMLStringTest, SkeletonEndsByAction) {
  struct Case {
    const char* action;
    const char* tail;
  } cases[] = {{"I", "<new></new></msg>"},
               {"U", "<old></old><new></new></msg>\n"},
               {"D", "<old></old></msg>\n"},
               {"Q", "<old></old></msg>\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    EXPECT_EQ(record(c.action).s, std::string("<msg><type>QTFTPDB</type><table>location</table>"
                                              "<action>") +
                                      c.action + "</action><time>0</time>" + c.tail);
  }
  // An unknown action letter or an empty table name sets error to 1, and for the bad letter the
  // message text is left empty.
  int error = 0;
  QTFTPDB_XMLString bad("location", "X", "0", "QTFTPDB", error);
  EXPECT_EQ(error, 1);
  EXPECT_TRUE(bad.s.empty());
  QTFTPDB_XMLString noTable("", "Q", "0", "QTFTPDB", error);
  EXPECT_EQ(error, 1);
}

// Parsing received text needs a non-empty table and an action of exactly one known letter, while
// unknown extra elements such as <extra/> are accepted.
TEST(XMLStringTest, ReceivedRecordsNeedTableAndOneActionLetter) {
  struct Case {
    const char* text;
    int error;
  } cases[] = {
      {"<msg><action>I</action></msg>", 1},
      {"<msg><table></table><action>I</action></msg>", 1},
      {"<msg><table>location</table><action></action></msg>", 1},
      {"<msg><table>location</table><action>X</action></msg>", 1},
      {"<msg><table>location</table><action>II</action></msg>", 1},
      {"<msg><table>LOCATION</table><action>D</action><extra/></msg>", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting at -1 shows that the parsing constructor writes the error flag on success as well
    // as on failure.
    int error = -1;
    QTFTPDB_XMLString xml(c.text, error);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(xml.s.empty(), c.error == 1);
  }
  // The table name is returned in lower case while the stored message keeps the text exactly as
  // received.
  int error = 0;
  QTFTPDB_XMLString upper("<msg><table>LOCATION</table><action>D</action></msg>", error);
  EXPECT_EQ(upper.getTable(), "location");
  EXPECT_NE(upper.s.find("LOCATION"), std::string::npos);
}

TEST(XMLStringTest, EscapedValuesRoundTrip) {
  const std::string values[] = {"a&b>c<d\ne\rf", "&CR;", "&amp;", "&LF;&lt;", "plain 'q' \"x\""};
  // Each value must come back unchanged, including text that already looks like an entity, such as
  // "&amp;" or "&CR;".
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    QTFTPDB_XMLString xml = record("Q");
    ASSERT_EQ(xml.putQueryStr("name", value), 0);
    std::string back;
    ASSERT_EQ(xml.getQueryStr("name", back), 0);
    EXPECT_EQ(back, value);
  }
  // Line breaks are stored as &CR; and &LF; entities. Because '&' is escaped too, literal "&CR;"
  // text becomes "&amp;CR;" and cannot be mistaken for a line break when read back.
  QTFTPDB_XMLString xml = record("Q");
  xml.putQueryStr("name", "a&b>c<d\ne\rf");
  EXPECT_NE(xml.s.find("<name>a&amp;b&gt;c&lt;d&CR;e&LF;f</name>"), std::string::npos);
  std::string crText = "&CR;";
  QTFTPDB_XMLString::xmlEscape(crText);
  EXPECT_EQ(crText, "&amp;CR;");
}

TEST(XMLStringTest, NullRuleOnIdentifierReaders) {
  struct Case {
    const char* stored;
    const char* read;
  } cases[] = {{"null", ""}, {"NULL", ""}, {"NuLl", ""}, {"nulls", "nulls"}, {"nul", "nul"}};
  // A stored "null" in any letter case reads as an empty string and sets the null flag, while
  // "nulls" and "nul" are returned as written. Starting from "x" shows that the value is
  // overwritten in both cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    QTFTPDB_XMLString xml = record("U");
    xml.s.insert(xml.s.find("</new>"), std::string("<name>") + c.stored + "</name>");
    std::string value = "x";
    bool isNull = false;
    EXPECT_EQ(xml.getNewStr("name", value, &isNull), 0);
    EXPECT_EQ(value, c.read);
    EXPECT_EQ(isNull, std::string(c.read).empty());
  }
  // Writing an empty string stores the word null, so the null rule also applies on the write side.
  QTFTPDB_XMLString xml = record("Q");
  xml.putQueryStr("name", "");
  EXPECT_NE(xml.s.find("<name>null</name>"), std::string::npos);
}

TEST(XMLStringTest, PartsSelectedByAction) {
  // Insert records have no old or query part, so both calls return 1.
  QTFTPDB_XMLString ins = record("I");
  std::string value;
  EXPECT_EQ(ins.putQueryStr("name", "x"), 1);
  EXPECT_EQ(ins.getOldGuid("pkid", value), 1);
  QTFTPDB_XMLString del = record("D");
  EXPECT_EQ(del.putNewStr("name", "x"), 1);
  // On a delete record, getNewGuid finds pkid in the old part even though writing to the new part
  // is refused.
  del.s.insert(del.s.find("</old>"), "<pkid>k1</pkid>");
  EXPECT_EQ(del.getNewGuid("pkid", value), 0);
  EXPECT_EQ(value, "k1");

  QTFTPDB_XMLString upd = record("U");
  upd.s.insert(upd.s.find("</old>"), "<name>old</name><id>4</id>");
  upd.s.insert(upd.s.find("</new>"), "<id>5</id><fresh>n</fresh>");
  // On an update, a column missing from the new part is read from the old part ("old"), while a
  // column present in both takes the new value (5).
  EXPECT_EQ(upd.getNewStr("name", value), 0);
  EXPECT_EQ(value, "old");
  int id = 0;
  EXPECT_EQ(upd.getNewInt("id", id), 0);
  EXPECT_EQ(id, 5);
  EXPECT_EQ(upd.getOldInt("fresh", id), 1);  // the old part ends at </old>

  QTFTPDB_XMLString q = record("Q");
  // A second put of an existing column returns 1 and keeps the first value.
  EXPECT_EQ(q.putQueryStr("name", "first"), 0);
  EXPECT_EQ(q.putQueryStr("name", "second"), 1);
  EXPECT_EQ(q.getQueryStr("name", value), 0);
  EXPECT_EQ(value, "first");
}

TEST(XMLStringTest, IntsAndBoolsConvertLikeStrtol) {
  struct Case {
    const char* text;
    int value;
  } ints[] = {{"12ab", 12}, {"  -7", -7}, {"", 0}, {"abc", 0}};
  // Integers are read the way strtol reads them: leading spaces and a sign are allowed, trailing
  // junk is ignored, and empty or non-numeric text gives 0. The call still returns 0 in every
  // case.
  for (const Case& c : ints) {
    SCOPED_TRACE(c.text);
    QTFTPDB_XMLString xml = record("Q");
    xml.s.insert(xml.s.find("</old>"), std::string("<n>") + c.text + "</n>");
    int value = 99;
    EXPECT_EQ(xml.getQueryInt("n", value), 0);
    EXPECT_EQ(value, c.value);
  }
  // In these cases only lowercase "t" and "true" give true; "T", "1", "f" and empty text give
  // false.
  const std::pair<const char*, bool> bools[] = {{"t", true},  {"true", true}, {"T", false},
                                                {"1", false}, {"f", false},   {"", false}};
  for (const auto& [text, expected] : bools) {
    SCOPED_TRACE(text);
    QTFTPDB_XMLString xml = record("Q");
    xml.s.insert(xml.s.find("</old>"), std::string("<b>") + text + "</b>");
    bool value = !expected;
    EXPECT_EQ(xml.getQueryBool("b", value), 0);
    EXPECT_EQ(value, expected);
  }
}

// clrNewStr hands back the stored text still escaped and removes the element. The put that follows
// then appends the new element just before </new>.
TEST(XMLStringTest, ClearThenPutReplacesOneColumnOfTheNewPart) {
  QTFTPDB_XMLString xml = record("U");
  xml.s.insert(xml.s.find("</new>"), "<xml>a&amp;b</xml><name>n</name>");
  std::string stored;
  ASSERT_EQ(xml.clrNewStr("xml", stored), 0);
  EXPECT_EQ(stored, "a&amp;b");
  EXPECT_EQ(xml.s.find("<xml>"), std::string::npos);
  ASSERT_EQ(xml.putNewStr("xml", "fresh"), 0);
  EXPECT_NE(xml.s.find("<name>n</name><xml>fresh</xml></new>"), std::string::npos);
}

// Each part reports its two markers and where they start; a part the action does not carry,
// or an empty tag, is refused.
TEST(XMLStringTest, SetupGivesEachPartsMarkersWhereTheyStart) {
  using Setup = int (QTFTPDB_XMLString::*)(const std::string&, std::string&, unsigned&,
                                           std::string&, unsigned&);
  struct Case {
    const char* action;
    Setup setup;
    const char* part;  // nullptr: refused
  } cases[] = {
      {"I", &QTFTPDB_XMLString::setupNew, "new"},
      {"I", &QTFTPDB_XMLString::setupOld, nullptr},
      {"I", &QTFTPDB_XMLString::setupQuery, nullptr},
      {"U", &QTFTPDB_XMLString::setupNew, "new"},
      {"U", &QTFTPDB_XMLString::setupOld, "old"},
      {"U", &QTFTPDB_XMLString::setupQuery, nullptr},
      {"D", &QTFTPDB_XMLString::setupNew, nullptr},
      {"D", &QTFTPDB_XMLString::setupOld, "old"},
      {"D", &QTFTPDB_XMLString::setupQuery, nullptr},
      {"Q", &QTFTPDB_XMLString::setupNew, nullptr},
      {"Q", &QTFTPDB_XMLString::setupOld, "old"},
      {"Q", &QTFTPDB_XMLString::setupQuery, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + (c.part != nullptr ? c.part : "refused"));
    QTFTPDB_XMLString xml = record(c.action);
    std::string open;
    std::string close;
    unsigned begin = 0;
    unsigned end = 0;
    // An empty tag is refused for every part, including parts the action carries.
    EXPECT_EQ((xml.*c.setup)("", open, begin, close, end), 1);
    if (c.part == nullptr) {
      EXPECT_EQ((xml.*c.setup)("pkid", open, begin, close, end), 1);
      continue;
    }
    ASSERT_EQ((xml.*c.setup)("pkid", open, begin, close, end), 0);
    EXPECT_EQ(open, std::string("<") + c.part + ">");
    EXPECT_EQ(close, std::string("</") + c.part + ">");
    // begin and end are the offsets in s of the open and close markers. For a query record the
    // query part uses the old markers.
    EXPECT_EQ(begin, xml.s.find(open));
    EXPECT_EQ(end, xml.s.find(close));
  }
}

// Over the whole message (an end of UINT_MAX): read unescaped, or cut out and left escaped.
TEST(XMLStringTest, ElementLookupOverTheWholeMessage) {
  QTFTPDB_XMLString xml = record("Q");
  // A repeat put of the same tag returns 1 and leaves the first value in place.
  ASSERT_EQ(xml.putOpValue("name", "a<b", QTFTPDB_XMLString::XML_OP_QUERY, true), 0);
  ASSERT_EQ(xml.putOpValue("name", "again", QTFTPDB_XMLString::XML_OP_QUERY, true), 1);
  std::string value;
  // Reading with the clear flag false returns the unescaped value and leaves s alone. With the
  // flag true, the call returns the escaped text and cuts the element out, so s matches a fresh
  // skeleton again and a later lookup returns 1.
  ASSERT_EQ(xml.getOrClrValue("name", value, true, 0, UINT_MAX, false, nullptr), 0);
  EXPECT_EQ(value, "a<b");
  ASSERT_EQ(xml.getOrClrValue("name", value, true, 0, UINT_MAX, true, nullptr), 0);
  EXPECT_EQ(value, "a&lt;b");
  EXPECT_EQ(xml.s, record("Q").s);
  EXPECT_EQ(xml.getOrClrValue("name", value, true, 0, UINT_MAX, false, nullptr), 1);
}

}  // namespace
