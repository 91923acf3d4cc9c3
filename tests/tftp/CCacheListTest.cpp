// The cursor of CCacheList over an empty and a filled array: before-first and end are states of
// their own, and moves at either edge stay there.
#include "tftp/CCacheList.h"

#include <gtest/gtest.h>

namespace tftp {
namespace {

class ItemList : public CCacheList {
 public:
  ItemList() : CCacheList("items") {}
  CCacheItemVectM* GetVectPtr() override { return &items; }
  CCacheItemVect items;
};

TEST(CCacheListTest, AnEmptyListIsAtEndAndBeforeFirstAndStaysSo) {
  ItemList list;
  list.SetVector(list.GetVectPtr());
  EXPECT_TRUE(list.IsEOF());
  EXPECT_TRUE(list.IsBOF());
  list.MoveNext();
  EXPECT_TRUE(list.IsEOF());
  EXPECT_TRUE(list.IsBOF());
  list.MoveLast();
  EXPECT_TRUE(list.IsEOF());
  EXPECT_EQ(list.Count(), 0);
}

TEST(CCacheListTest, TheCursorWalksTheItemsBothWays) {
  ItemList list;
  for (long n : {10, 20, 30}) {
    list.items.add(std::make_unique<CCacheItem>(n, "pk" + std::to_string(n)));
  }
  list.SetVector(list.GetVectPtr());
  EXPECT_EQ(list.Count(), 3);
  EXPECT_FALSE(list.IsBOF());
  std::vector<long> seen;
  for (; !list.IsEOF(); list.MoveNext()) {
    seen.push_back(list.GetEnum());
  }
  EXPECT_EQ(seen, (std::vector<long>{10, 20, 30}));
  list.MoveLast();
  EXPECT_EQ(list.GetPkid(), "pk30");
  list.MovePrevious();
  EXPECT_EQ(list.GetPkidRef(), "pk20");
  list.MoveFirst();
  list.MovePrevious();
  EXPECT_TRUE(list.IsBOF());
  list.MoveNext();  // from before-first onto the first item
  EXPECT_FALSE(list.IsBOF());
  EXPECT_EQ(list.GetEnum(), 10);
  list.SelectAll();
  EXPECT_EQ(list.GetEnum(), 10);
  EXPECT_STREQ(CCacheItem::FieldKey(), "enum");
}

}  // namespace
}  // namespace tftp
