// The request-context pool: its growth with the serving limit, the round-robin draw, and draws
// and returns racing from many threads.
#include "tftp/MemPool.h"

#include "tftp/CReqContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace tftp {
namespace {

class MemPoolTest : public testing::Test {
 protected:
  // Draws until getFromMemPool returns null, which empties the pool as grown for the current
  // limit.
  std::vector<CReqContext*> drawAll() {
    std::vector<CReqContext*> drawn;
    while (CReqContext* c = pool.getFromMemPool()) {
      drawn.push_back(c);
    }
    return drawn;
  }
  std::atomic<unsigned> maximum{500};
  std::atomic<int> returns{0};
  // The limit callback reads maximum at each call, so a test can change the limit between draws;
  // the second callback counts each context handed back.
  MemPool pool{[this] { return maximum.load(); }, [this](CReqContext&) { ++returns; }};
};

TEST_F(MemPoolTest, GrowsToTheLimitPlusOneAndNeverBeyondFiveThousandAndOne) {
  struct Case {
    unsigned maximum;
    unsigned contexts;
  };
  // A limit of 500 gives 501 contexts; a limit of 6000 is capped at 5001.
  for (const Case c : {Case{500, 501}, Case{6000, 5001}}) {
    SCOPED_TRACE(c.maximum);
    // Each case uses a fresh pool, so its first draw grows it from empty.
    MemPool fresh([&] { return c.maximum; }, [](CReqContext&) {});
    ASSERT_NE(fresh.getFromMemPool(), nullptr);
    EXPECT_EQ(fresh.serveCount(), c.contexts);
  }
}

TEST_F(MemPoolTest, DrawsInTurnAndWrapsAfterTheLastSlot) {
  maximum = 2;
  std::vector<int> slots;
  for (int i = 0; i < 4; ++i) {
    CReqContext* c = pool.getFromMemPool();
    slots.push_back(c->m_iMemID);
    pool.putToMemPool(c);
  }
  // With limit 2 the pool has slots 0, 1 and 2; the fourth draw goes back to slot 0 even though
  // every slot is free.
  EXPECT_EQ(slots, (std::vector<int>{0, 1, 2, 0}));
}

TEST_F(MemPoolTest, ARaisedLimitGrowsAFullPoolAndALoweredOneNeverShrinksIt) {
  std::vector<CReqContext*> drawn = drawAll();
  EXPECT_EQ(drawn.size(), 501u);
  // Raising the limit after the pool is full lets the next draw grow it to 601; lowering it
  // afterwards keeps all 601.
  maximum = 600;
  EXPECT_NE(pool.getFromMemPool(), nullptr);
  EXPECT_EQ(pool.serveCount(), 601u);
  maximum = 500;
  pool.putToMemPool(drawn.front());
  EXPECT_NE(pool.getFromMemPool(), nullptr);
  EXPECT_EQ(pool.serveCount(), 601u);
}

TEST_F(MemPoolTest, ContextsReturnedFromManyThreadsAreEachDrawableAgain) {
  // Limit 199 gives 200 contexts per round; eight threads each return every eighth one, so every
  // context is returned exactly once.
  maximum = 199;
  for (int round = 0; round < 20; ++round) {
    std::vector<CReqContext*> drawn = drawAll();
    ASSERT_EQ(drawn.size(), 200u);
    std::vector<std::thread> returners;
    for (int t = 0; t < 8; ++t) {
      returners.emplace_back([&, t] {
        for (std::size_t i = static_cast<std::size_t>(t); i < drawn.size(); i += 8) {
          pool.putToMemPool(drawn[i]);
        }
      });
    }
    for (std::thread& t : returners) {
      t.join();
    }
    EXPECT_EQ(pool.inUse(), 0u);
  }
  // Twenty rounds of 200 returns each.
  EXPECT_EQ(returns, 20 * 200);
}

TEST_F(MemPoolTest, AfterTheShutdownFreeADrawnContextStillReturns) {
  CReqContext* c = pool.getFromMemPool();
  // After MemFree, new draws return null, but a context drawn before it can still be returned and
  // stops counting as in use.
  pool.MemFree();
  EXPECT_EQ(pool.getFromMemPool(), nullptr);
  pool.putToMemPool(c);
  EXPECT_EQ(pool.inUse(), 0u);
}

}  // namespace
}  // namespace tftp
