/*
 * Tests the timer service in two ways. Through the running runtime, a Timed process arms and
 * disarms Tick timers on request and records each Tick it gets. A standalone SdlTimers wheel is
 * turned by hand against a fake tick counter, where each tick is 10 ms. There, fired timers are
 * counted in the idle router's high-priority queue. The tick source is replaced per test and
 * restored after each.
 */
#include "runtime/SdlTimers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "RuntimeFixture.h"
#include "TestProcesses.h"
#include "runtime/SdlTime.h"
#include "runtime/SdlTimer.h"

namespace runtime_test {
namespace {

class SdlTimersTest : public RuntimeTest {
 protected:
  void TearDown() override {
    RuntimeTest::TearDown();
    // The tick source is reset after the base teardown, so later tests read the real clock again.
    SdlTime::setTickSource(nullptr);
  }
  // Asks the Timed process to arm Tick(key) for `ms`, or (ms < 0) to disarm it.
  void arm(const SdlProcessId& timed, int key, int ms, SdlSignalTagBase_TagId tag = 5) {
    SdlSignalTag t;
    t.tagId = tag;
    if (ms < 0) {
      Go go(key);
      SdlService::sdlRouter->route(SdlProcessId(1, 600, 2, 1), timed, t, kNormalPriority, go);
      return;
    }
    Data data(key);
    // The Data signal carries the duration in its sender field; a Go signal disarms instead.
    data.sender = ms;
    SdlService::sdlRouter->route(SdlProcessId(1, 600, 2, 1), timed, t, kNormalPriority, data);
  }
  bool sawTick(int key) {
    return waitUntil([&] {
      for (const auto& e : recorder().events()) {
        if (e == "tick " + std::to_string(key)) {
          return true;
        }
      }
      return false;
    });
  }
};

TEST_F(SdlTimersTest, TimersFireInOrderAndACancelledTimerNeverDelivers) {
  start();
  SdlProcessId timed = createProcess<Timed>(SdlProcessId(1, 600, 2, 1));
  // Durations of 90, 30, 60 and 40 ms, then key 4 is cancelled and key 5 set to 150 ms. The order
  // is therefore 2, 3, 1, 5, and key 4 never fires.
  arm(timed, 1, 90);
  arm(timed, 2, 30);
  arm(timed, 3, 60);
  arm(timed, 4, 40);
  arm(timed, 4, -1);
  arm(timed, 5, 150);
  ASSERT_TRUE(sawTick(5));
  EXPECT_EQ(recorder().events(),
            (std::vector<std::string>{"tick 2", "tick 3", "tick 1", "tick 5"}));
  EXPECT_EQ(SdlService::sdlTimers->armedCount(), 0u);
}

TEST_F(SdlTimersTest, ATimerArrivesFromTheTimerServiceWithTheArmingSignalsTag) {
  start();
  SdlProcessId timed = createProcess<Timed>(SdlProcessId(1, 600, 2, 1));
  arm(timed, 8, 20, 4321);
  ASSERT_TRUE(sawTick(8));
  // The Tick's sender is the timer service, (1,600,3,1), not the process that armed it.
  EXPECT_EQ(Timed::lastSender, SdlProcessId(1, 600, 3, 1));
  EXPECT_EQ(Timed::lastTickTag.load(), 4321u);
}

TEST_F(SdlTimersTest, ArmingAgainReplacesAndKeysAreIndependent) {
  start();
  SdlProcessId timed = createProcess<Timed>(SdlProcessId(1, 600, 2, 1));
  arm(timed, 7, 500);
  // The second arming of key 7 replaces the 500 ms one, and key 9 is cancelled before it is due.
  arm(timed, 7, 20);
  arm(timed, 9, 30);
  arm(timed, 10, 60);
  arm(timed, 9, -1);
  ASSERT_TRUE(sawTick(10));
  EXPECT_EQ(recorder().events(), (std::vector<std::string>{"tick 7", "tick 10"}));
}

TEST_F(SdlTimersTest, ActiveTimerFollowsArmingStoppingAndFiring) {
  start();
  SdlProcessId timed = createProcess<Timed>(SdlProcessId(1, 600, 2, 1));
  arm(timed, 1, 10000);
  ASSERT_TRUE(waitUntil([] { return Timed::lastActive.load(); }));
  arm(timed, 1, -1);
  ASSERT_TRUE(waitUntil([] { return !Timed::lastActive.load(); }));
  EXPECT_EQ(SdlService::sdlTimers->armedCount(), 0u);
  arm(timed, 2, 10);
  ASSERT_TRUE(sawTick(2));
  EXPECT_EQ(SdlService::sdlTimers->armedCount(), 0u);
}

TEST_F(SdlTimersTest, AnAlmostZeroDurationIsTracedAndBecomesOnePeriod) {
  start();
  SdlProcessId timed = createProcess<Timed>(SdlProcessId(1, 600, 2, 1));
  arm(timed, 3, 5);
  ASSERT_TRUE(sawTick(3));
  EXPECT_EQ(log->find("SdlTimers::add() - timer length appears invalid: 5").size(), 1u);
}

// One tick is 10 ms: 36 ticks come out as 360 ms in the wrap test.
std::atomic<std::uint32_t> fakeTicks{0};
std::uint32_t readFakeTicks() { return fakeTicks.load(); }

// The wheel turned by hand on a fake clock; fired timers land in the (idle) router's queue.
class WheelTest : public SdlTimersTest {
 protected:
  void SetUp() override {
    SdlTimersTest::SetUp();
    fakeTicks = 1000;
    SdlTime::setTickSource(readFakeTicks);
  }
  void advance(std::uint32_t ticks) {
    fakeTicks += ticks;
    wheel.poll(SdlTime::get_timevalue());
  }
  // The router is idle, so each fired timer stays in its high-priority queue and can be counted
  // there.
  int fired() { return SdlService::sdlRouter->sdlMsgQueue.queue().size(kHighPriority); }
  SdlTimers wheel;
  SdlProcessId owner{1, 600, 6, 1};
};

TEST_F(WheelTest, ATimerLongerThanOneTurnFiresOnlyWhenDue) {
  Tick tick(1);
  // 600000 ms is 60000 ticks, ten turns of the 6000-tick wheel, so it fires at tick 60001.
  wheel.add(owner, tick, 600000u);
  advance(6100);  // 61 s: its slot has been examined once already
  EXPECT_EQ(fired(), 0);
  advance(53899);  // 599.99 s
  EXPECT_EQ(fired(), 0);
  // This brings the total to 59999 + 2 = 60001 ticks, the due tick.
  advance(2);
  EXPECT_EQ(fired(), 1);
}

TEST_F(WheelTest, TimersRunAcrossAWrapOfTheTickCounter) {
  fakeTicks = 0xFFFFFFF0u;
  SdlTime::setTickSource(readFakeTicks);
  ACE_Time_Value before = SdlTime::get_timevalue();
  Tick tick(2);
  wheel.add(owner, tick, 300u);
  // 15 ticks after the start, while the timer is due at 31.
  fakeTicks = 0xFFFFFFFFu;  // 150 ms
  wheel.poll(SdlTime::get_timevalue());
  EXPECT_EQ(fired(), 0);
  // 15 ticks to the top, 1 to wrap to zero and 20 more make 36 ticks; that is past 31, so the
  // timer fires.
  fakeTicks = 20;  // wrapped: 36 ticks after the start
  ACE_Time_Value after = SdlTime::get_timevalue();
  EXPECT_EQ((after - before).msec(), 360);
  wheel.poll(after);
  EXPECT_EQ(fired(), 1);
}

// Arming a timer that is armed replaces it: the first expiry passes with nothing and the timer
// fires once, at the second duration, whether that is shorter or longer than the first.
struct ReArmCase {
  const char* name;
  unsigned firstMs;
  unsigned secondMs;
};

class WheelReArmTest : public WheelTest, public ::testing::WithParamInterface<ReArmCase> {};

TEST_P(WheelReArmTest, ArmingAgainReplacesTheArmedTimer) {
  const ReArmCase& c = GetParam();
  Tick tick(7);
  wheel.add(owner, tick, c.firstMs);
  wheel.add(owner, tick, c.secondMs);
  EXPECT_EQ(wheel.armedCount(), 1u);
  // A timer of n periods fires when the wheel has turned n + 1 ticks (its slot's period ends).
  const std::uint32_t firstDue = c.firstMs / 10 + 1;
  const std::uint32_t secondDue = c.secondMs / 10 + 1;
  std::uint32_t turned = 0;
  const auto turnTo = [&](std::uint32_t tick) {
    advance(tick - turned);
    turned = tick;
  };
  // Only when the first expiry comes earlier can a tick past it show that it did not fire. For
  // example, in the "Longer" case the wheel turns to 22 with nothing fired.
  if (firstDue < secondDue) {
    turnTo(firstDue + 1);
    EXPECT_EQ(fired(), 0) << "the replaced timer's expiry passed";
  }
  turnTo(secondDue - 1);
  EXPECT_EQ(fired(), 0);
  turnTo(secondDue);
  EXPECT_EQ(fired(), 1);
  turnTo(std::max(firstDue, secondDue) + 10);
  EXPECT_EQ(fired(), 1) << "the replaced timer fired as well";
  EXPECT_EQ(wheel.armedCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, WheelReArmTest,
                         ::testing::Values(ReArmCase{"Shorter", 500, 200},
                                           ReArmCase{"Longer", 200, 500}),
                         [](const auto& info) { return std::string(info.param.name); });

// Durations under one period (10 ms) are traced and taken as one period; from one period on
// they are taken as they are. `due` is the tick of the wheel at which the timer fires.
struct DurationCase {
  const char* name;
  unsigned ms;
  bool traced;
  std::uint32_t due;
};

class WheelDurationTest : public WheelTest, public ::testing::WithParamInterface<DurationCase> {};

TEST_P(WheelDurationTest, ATimerFiresInTheSlotOfItsDuration) {
  const DurationCase& c = GetParam();
  Tick tick(3);
  wheel.add(owner, tick, c.ms);
  const std::string invalid = "SdlTimers::add() - timer length appears invalid: ";
  EXPECT_EQ(log->find(invalid).size(), c.traced ? 1u : 0u);
  EXPECT_EQ(log->find(invalid + std::to_string(c.ms)).size(), c.traced ? 1u : 0u);
  // The wheel turns a tick at a time, as the poll thread turns it.
  std::uint32_t firstFired = 0;
  // Turning two ticks past the due tick shows that the timer fires once only.
  for (std::uint32_t turned = 1; turned <= c.due + 2; ++turned) {
    advance(1);
    if (firstFired == 0 && fired() != 0) {
      firstFired = turned;
    }
  }
  EXPECT_EQ(firstFired, c.due);
  EXPECT_EQ(fired(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, WheelDurationTest,
                         ::testing::Values(DurationCase{"Zero", 0, true, 2},
                                           DurationCase{"NineMs", 9, true, 2},
                                           DurationCase{"OnePeriod", 10, false, 2},
                                           DurationCase{"NineteenMs", 19, false, 2},
                                           DurationCase{"TwoPeriods", 20, false, 3},
                                           DurationCase{"JustUnderOneTurn", 59990, false, 6000},
                                           DurationCase{"OneTurn", 60000, false, 6001},
                                           DurationCase{"JustOverOneTurn", 60010, false, 6002}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SdlTimeTest, AWrapOfTheTickCounterMovesTheClockOnByOneTick) {
  fakeTicks = 0xFFFFFFFFu;
  SdlTime::setTickSource(readFakeTicks);
  ACE_Time_Value first = SdlTime::get_timevalue();
  fakeTicks = 0;
  ACE_Time_Value second = SdlTime::get_timevalue();
  // The step from 0xFFFFFFFF to 0 counts as one tick, 10000 microseconds.
  EXPECT_EQ(second - first, ACE_Time_Value(0, 10000));
  SdlTime::setTickSource(nullptr);
}

}  // namespace
}  // namespace runtime_test
