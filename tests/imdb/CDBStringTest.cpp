// The change-record reader: tags, parts and its own unescaping.
#include "imdb/CDBString.h"

#include <gtest/gtest.h>

namespace {

TEST(CDBStringTest, TagsAndTableName) {
  EXPECT_EQ(CDBString("<msg><action>I</action></msg>").getValue("table", 0), "<notfound>");
  EXPECT_EQ(CDBString("<msg><action>I</action></msg>").getTable(), "<notfound>");
  EXPECT_EQ(CDBString("<msg><table>x</msg>").getValue("table", 0), "");
  EXPECT_EQ(CDBString("<msg><table>LoCation</table></msg>").getTable(), "location");
  EXPECT_EQ(CDBString("<msg><a>1&amp;</a></msg>").getValue("a", 0), "1&amp;");
}

// Each part's reader on the records of each action: the new part falls back to the old one, an
// absent column reads empty from either (never as a marker), and both unescape what they find.
TEST(CDBStringTest, PartsAndFallback) {
  const CDBString del("<msg><action>D</action><old><name>n</name></old></msg>\n");
  const CDBString upd(
      "<msg><action>U</action><old><name>n&lt;</name><id>1</id></old>"
      "<new><id>2&gt;</id><extra>e</extra></new></msg>\n");
  const CDBString ins("<msg><action>I</action><new><id>2</id></new></msg>");
  struct Case {
    const char* name;
    const CDBString& record;
    std::string (CDBString::*read)(const std::string&) const;
    const char* tag;
    const char* value;
  };
  const Case cases[] = {
      {"new of a delete", del, &CDBString::getNewValue, "name", ""},
      {"old of a delete", del, &CDBString::getOldValue, "name", "n"},
      {"new of an update, from the old part", upd, &CDBString::getNewValue, "name", "n<"},
      {"new of an update", upd, &CDBString::getNewValue, "id", "2>"},
      {"old of an update", upd, &CDBString::getOldValue, "id", "1"},
      {"old of an update, past the old part", upd, &CDBString::getOldValue, "extra", "e"},
      {"new of an update, in neither part", upd, &CDBString::getNewValue, "gone", ""},
      {"old of an update, in neither part", upd, &CDBString::getOldValue, "gone", ""},
      {"old of an insert", ins, &CDBString::getOldValue, "id", ""},
      {"new of an insert", ins, &CDBString::getNewValue, "id", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ((c.record.*c.read)(c.tag), c.value);
  }
  // Both tags are searched from the start given; a closing tag found before the end of the
  // opening one lets the value run to the end of the record.
  const CDBString twice("<msg><a>1</a><a>2</a></msg>");
  EXPECT_EQ(twice.getValue("a", 13), "2");
  EXPECT_EQ(twice.getValue("a", 9), "2</a></msg>");
  EXPECT_EQ(CDBString("<msg></a><a>rest</msg>").getValue("a", 0), "rest</msg>");
}

TEST(CDBStringTest, UnescapesOnlyAngleBracketsAndAmpersandRepeatedly) {
  const CDBString rec("<msg><old><a>&amp;lt;</a><b>&amp;amp;</b><c>&CR;</c></old></msg>");
  EXPECT_EQ(rec.getOldValue("a"), "&lt;");
  EXPECT_EQ(rec.getOldValue("b"), "&");
  EXPECT_EQ(rec.getOldValue("c"), "&CR;");
}

}  // namespace
