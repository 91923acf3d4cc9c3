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

TEST(CDBStringTest, PartsAndFallback) {
  const CDBString del("<msg><action>D</action><old><name>n</name></old></msg>\n");
  EXPECT_EQ(del.getNewValue("name"), "");
  const CDBString upd(
      "<msg><action>U</action><old><name>n</name><id>1</id></old>"
      "<new><id>2</id><extra>e</extra></new></msg>\n");
  EXPECT_EQ(upd.getNewValue("name"), "n");
  EXPECT_EQ(upd.getNewValue("id"), "2");
  EXPECT_EQ(upd.getOldValue("extra"), "e");  // the old-part search runs past </old>
  const CDBString ins("<msg><action>I</action><new><id>2</id></new></msg>");
  EXPECT_EQ(ins.getOldValue("id"), "");
}

TEST(CDBStringTest, UnescapesOnlyAngleBracketsAndAmpersandRepeatedly) {
  const CDBString rec("<msg><old><a>&amp;lt;</a><b>&amp;amp;</b><c>&CR;</c></old></msg>");
  EXPECT_EQ(rec.getOldValue("a"), "&lt;");
  EXPECT_EQ(rec.getOldValue("b"), "&");
  EXPECT_EQ(rec.getOldValue("c"), "&CR;");
}

}  // namespace
