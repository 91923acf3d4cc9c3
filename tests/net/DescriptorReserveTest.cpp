// The reserve of descriptors a listener keeps for serving, against the real open-files limit of
// the test process: the count of open descriptors, the edge where one more would eat into the
// reserve, when a count is taken again, and the errors that mean a shortage.
#include "net/DescriptorReserve.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/OpenFilesLimit.h"

namespace net_test {
namespace {

using qtftp::test::HeldDescriptors;
using qtftp::test::OpenFilesLimit;

TEST(DescriptorReserveTest, TheReserveIsAQuarterOfASmallLimitAndAtMost128) {
  const struct {
    long limit;
    long reserve;
  } cases[] = {{0, 0}, {3, 0}, {16, 4}, {511, 127}, {512, 128}, {1024, 128}, {1048576, 128}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(DescriptorReserve::reserveFor(c.limit), c.reserve);
  }
}

TEST(DescriptorReserveTest, CountsTheDescriptorsOpenNowAgainstTheSoftLimit) {
  const long before = DescriptorReserve::openDescriptors();
  ASSERT_GT(before, 2);
  HeldDescriptors more;
  ASSERT_TRUE(more.open(10));
  EXPECT_EQ(DescriptorReserve::openDescriptors(), before + 10);
  more.closeAll();
  EXPECT_EQ(DescriptorReserve::openDescriptors(), before);

  OpenFilesLimit limit;
  ASSERT_TRUE(limit.set(before + 300));
  EXPECT_EQ(DescriptorReserve::openFilesLimit(), before + 300);
}

TEST(DescriptorReserveTest, ReachedWhenOneMoreDescriptorWouldLeaveLessThanTheReserveFree) {
  const long open = DescriptorReserve::openDescriptors();
  const long soft = open + 200;
  OpenFilesLimit limit;
  ASSERT_TRUE(limit.set(soft));
  const long room = soft - DescriptorReserve::reserveFor(soft) - open;
  DescriptorReserve reserve;
  DescriptorReserve::Clock::time_point now = DescriptorReserve::Clock::now();
  EXPECT_FALSE(reserve.reached(now));
  EXPECT_EQ(reserve.open(), open);
  EXPECT_EQ(reserve.limit(), soft);

  HeldDescriptors more;
  ASSERT_TRUE(more.open(room - 1));
  now += DescriptorReserve::kRecountAfter;
  EXPECT_FALSE(reserve.reached(now));
  ASSERT_TRUE(more.open(1));
  now += DescriptorReserve::kRecountAfter;
  EXPECT_TRUE(reserve.reached(now));
  EXPECT_EQ(reserve.open(), open + room);

  // Once reached, every question counts: descriptors given back are seen at once.
  more.closeAll();
  EXPECT_FALSE(reserve.reached(now));
  EXPECT_EQ(reserve.open(), open);
}

TEST(DescriptorReserveTest, ACountIsTakenAgainAfterASecondHalfTheRoomTakenAShortageOrALowerLimit) {
  const long open = DescriptorReserve::openDescriptors();
  const long soft = open + 200;
  OpenFilesLimit limit;
  ASSERT_TRUE(limit.set(soft));
  const long room = soft - DescriptorReserve::reserveFor(soft) - open;
  DescriptorReserve reserve;
  const DescriptorReserve::Clock::time_point start = DescriptorReserve::Clock::now();
  ASSERT_FALSE(reserve.reached(start));
  HeldDescriptors more;
  ASSERT_TRUE(more.open(room));

  // Opened by others: unseen until the count is a second old.
  EXPECT_FALSE(reserve.reached(start));
  EXPECT_TRUE(reserve.reached(start + DescriptorReserve::kRecountAfter));
  more.closeAll();
  ASSERT_FALSE(reserve.reached(start));

  // Taken by the caller: counted again once half the room is gone.
  ASSERT_TRUE(more.open(room));
  for (long i = 1; i < (room + 1) / 2; ++i) {
    reserve.taken();
  }
  EXPECT_FALSE(reserve.reached(start));
  reserve.taken();
  EXPECT_TRUE(reserve.reached(start));
  more.closeAll();
  ASSERT_FALSE(reserve.reached(start));

  // A call that failed for want of descriptors: counted again at the next question.
  ASSERT_TRUE(more.open(room));
  reserve.recount();
  EXPECT_TRUE(reserve.reached(start));
  more.closeAll();
  ASSERT_FALSE(reserve.reached(start));

  // A limit lowered under the last count: seen at once.
  ASSERT_TRUE(limit.set(open + 1));
  EXPECT_TRUE(reserve.reached(start));
}

TEST(DescriptorReserveTest, NoDescriptorLeftToCountWithIsReached) {
  OpenFilesLimit limit;
  DescriptorReserve reserve;
  ASSERT_FALSE(reserve.reached());
  ASSERT_TRUE(limit.exhaust());
  reserve.recount();
  EXPECT_TRUE(reserve.reached());
  limit.restore();
  EXPECT_FALSE(reserve.reached());
}

TEST(DescriptorReserveTest, OnlyWantOfDescriptorsOrMemoryIsAShortage) {
  for (int error : {EMFILE, ENFILE, ENOMEM, ENOBUFS}) {
    SCOPED_TRACE(error);
    EXPECT_TRUE(isResourceShortage(error));
  }
  for (int error : {0, ENOENT, ENOTDIR, EACCES, ELOOP, EAGAIN, ECONNABORTED, EINVAL}) {
    SCOPED_TRACE(error);
    EXPECT_FALSE(isResourceShortage(error));
  }
}

}  // namespace
}  // namespace net_test
