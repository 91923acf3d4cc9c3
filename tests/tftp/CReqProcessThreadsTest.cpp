// The request workers: started once however often init is called, a request that starts no
// transfer released by its worker, and requests still queued at stop released there.
#include "tftp/CReqProcessThreads.h"

#include "tftp/CReqContext.h"
#include "tftp/FakeServerHooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tftp {
namespace {

class CReqProcessThreadsTest : public testing::Test {
 protected:
  test::FakeServerHooks hooks;
  std::atomic<int> released{0};
  CReqProcessThreads workers{hooks, [this](CReqContext*) { ++released; }};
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
  for (int i = 0; i < 200 && released == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(released, 1);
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
