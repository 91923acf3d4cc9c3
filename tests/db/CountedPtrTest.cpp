// The counted holder of prepared statements: shares count, release() drops one share at once,
// the last share deletes the object through its virtual destructor.
#include "platform/dbl/CountedPtr.h"

#include <gtest/gtest.h>

namespace {

struct Base {
  virtual ~Base() = default;
};
struct Counted : Base {
  explicit Counted(int& deleted) : deleted(deleted) {}
  ~Counted() override { ++deleted; }
  int& deleted;
};

TEST(CountedPtrTest, LastReleaseDeletesThroughTheVirtualDestructor) {
  int deleted = 0;
  sp::counted_ptr<Base> first(std::make_unique<Counted>(deleted));
  sp::counted_ptr<Base> second = first;
  EXPECT_EQ(first.use_count(), 2u);

  first.release();
  EXPECT_FALSE(first);
  EXPECT_EQ(first.get(), nullptr);
  EXPECT_EQ(deleted, 0);
  first.release();  // an empty holder: nothing happens

  sp::counted_ptr<Base> moved = std::move(second);
  EXPECT_FALSE(second);
  EXPECT_EQ(moved.use_count(), 1u);
  moved.release();
  EXPECT_EQ(deleted, 1);
}

TEST(CountedPtrTest, AssignmentDropsTheOldShare) {
  int deletedA = 0;
  int deletedB = 0;
  sp::counted_ptr<Base> a(std::make_unique<Counted>(deletedA));
  {
    sp::counted_ptr<Base> b(std::make_unique<Counted>(deletedB));
    a = b;
    EXPECT_EQ(deletedA, 1);
    a = a;
    EXPECT_EQ(a.use_count(), 2u);
  }
  EXPECT_EQ(deletedB, 0);
  a = sp::counted_ptr<Base>();
  EXPECT_EQ(deletedB, 1);
}

}  // namespace
