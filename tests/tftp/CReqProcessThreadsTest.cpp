// The request workers: started once however often init is called, a request that starts no
// transfer released by its worker, requests taken oldest first with a request of another kind
// or one its transfer owns left alone, and requests still queued at stop released there.
#include "tftp/CReqProcessThreads.h"

#include "tftp/CReqContext.h"
#include "tftp/FakeServerHooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace tftp {
namespace {

class CReqProcessThreadsTest : public testing::Test {
 protected:
  test::FakeServerHooks hooks;
  std::atomic<int> released{0};
  std::mutex m_lock;
  std::vector<CReqContext*> order;  // guarded by m_lock
  CReqProcessThreads workers{hooks, [this](CReqContext* request) {
                               std::scoped_lock guard(m_lock);
                               order.push_back(request);
                               ++released;
                             }};

  // Waits (bounded) until `count` requests have been released.
  bool waitReleased(int count) {
    for (int i = 0; i < 500 && released < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return released == count;
  }
};

TEST_F(CReqProcessThreadsTest, InitTwiceStartsFiveWorkers) {
  EXPECT_TRUE(workers.init());
  EXPECT_TRUE(workers.init());
  EXPECT_EQ(workers.workers(), 5);
}

TEST_F(CReqProcessThreadsTest, ARequestWhoseTransportCannotOpenIsReleased) {
  ASSERT_TRUE(workers.init());
  CReqContext request;  // no engine: the transport cannot be set up
  workers.processTftpReq(&request);
  EXPECT_TRUE(waitReleased(1));
}

TEST_F(CReqProcessThreadsTest, RequestsAreTakenOldestFirstAndOnlyThoseNobodyElseOwnsAreReleased) {
  // Five requests whose worker lock the test holds keep all five workers busy; behind them wait
  // a, an HTTP request, one whose transfer owns it and b. Once the first is let go, its worker
  // alone takes the rest.
  CReqContext busy[CReqProcessThreads::kWorkers];
  for (CReqContext& request : busy) {
    request.m_workerLock.lock();
    workers.processTftpReq(&request);
  }
  CReqContext a;
  CReqContext http;
  http.m_request = HTTP;
  CReqContext b;
  CReqContext owned;
  owned.m_inTransport = true;
  workers.processTftpReq(&a);
  workers.processTftpReq(&http);
  workers.processTftpReq(&owned);
  workers.processTftpReq(&b);
  ASSERT_TRUE(workers.init());
  busy[0].m_workerLock.unlock();
  EXPECT_TRUE(waitReleased(3));
  {
    std::scoped_lock guard(m_lock);
    EXPECT_EQ(order, (std::vector<CReqContext*>{&busy[0], &a, &b}));
  }
  for (int i = 1; i < CReqProcessThreads::kWorkers; ++i) {
    busy[i].m_workerLock.unlock();
  }
  EXPECT_TRUE(waitReleased(CReqProcessThreads::kWorkers + 2));
  workers.stop();
}

TEST_F(CReqProcessThreadsTest, RequestsQueuedAtStopAreReleasedNotRouted) {
  CReqContext a;
  CReqContext b;
  workers.processTftpReq(&a);  // no worker runs: both stay queued
  workers.processTftpReq(&b);
  workers.stop();
  EXPECT_EQ(released, 2);
  EXPECT_FALSE(workers.init()) << "a stopped pool starts no workers";
}

}  // namespace
}  // namespace tftp
