/*
 * Covers the service layer around the SDL runtime. The tests check one-time initialisation with
 * its host-name check, forced tracing from the environment, trace folder rules, process id texts
 * and link version acceptance. They also check the syslog event writer, thread priorities and
 * creation, the recursive mutex, queue-delay estimation and the list of performance monitors. Most
 * tests call static SdlService functions and check the shared static state they leave behind, so
 * the initialisation tests rely on its run-once behaviour.
 */
#include "runtime/SdlService.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <ace/Mutex.h>
#include <ace/Singleton.h>

#include <cstdlib>
#include <thread>

#include "RuntimeFixture.h"
#include "runtime/SDILogEvent.h"
#include "runtime/SdlLinkCompletor.h"
#include "runtime/SdlMsgQueue.h"
#include "runtime/SdlOS.h"
#include "runtime/SdlPerfMon.h"
#include "support/TempRoot.h"

namespace runtime_test {
namespace {

TEST(SdlServiceInitTest, StartsWithAHostNameThatResolvesBothWays) {
  auto* log = new CapturingLog;
  ASSERT_TRUE(SdlService::initService(1, 600, "TFTP", "localhost", 8004, 0, log, 2, "1.0", "a",
                                      nullptr, nullptr, kMsgQueueCirc, nullptr));
  EXPECT_EQ(SdlService::myAppName, "TFTP");
  EXPECT_NE(SdlService::sdlRouter, nullptr);
  ASSERT_NE(SdlService::sdlTimers, nullptr);
  // Initialised once: a second call answers true at once.
  EXPECT_TRUE(SdlService::initService(2, 700, "X", "nowhere.invalid", 1, 0, log, 2, nullptr,
                                      nullptr, nullptr, nullptr, kMsgQueueList, nullptr));
  EXPECT_EQ(SdlService::myNodeId, 1u);
  std::string fqdn;
  std::string addr;
  // An upper-case host name still resolves, and success answers 1.
  EXPECT_EQ(SdlService::configHAC("LOCALHOST", fqdn, addr), 1);
}

TEST(SdlServiceInitTest, FailsWhenTheHostNameDoesNotResolve) {
  auto* log = new CapturingLog;
  // The listening host does not resolve, so initialisation fails before the timers are created.
  EXPECT_FALSE(SdlService::initService(1, 600, "TFTP", "no-such-host.invalid", 8004, 0, log, 2,
                                       "1.0", "a", nullptr, nullptr, kMsgQueueCirc, nullptr));
  EXPECT_EQ(log->find("hostInfo: no-such-host.invalid unable to resolve").size(), 1u);
  EXPECT_EQ(log->find("SdlLinkControl::initServer - configHAC failed listening address "
                      "[no-such-host.invalid:8004]")
                .size(),
            1u);
  EXPECT_EQ(SdlService::sdlTimers, nullptr);
}

TEST(SdlServiceInitTest, ForcedTraceSetsEveryTypeAndDataFlag) {
  ::setenv("SDL_FORCE_TRACE", "", 1);
  ASSERT_TRUE(SdlService::initService(1, 600, "TFTP", "localhost", 8004, 0, new CapturingLog, 2,
                                      "1.0", "a", nullptr, nullptr, kMsgQueueCirc, nullptr));
  ::unsetenv("SDL_FORCE_TRACE");
  EXPECT_TRUE(SdlService::mForceAllTrace);
  EXPECT_EQ(SdlService::mTraceTypeFlags.load(), 0xFFFFFFFFu);
  EXPECT_EQ(SdlService::mTraceDataFlags.load(), 0xFFFFFDFFu);
}

TEST(SdlServiceTest, TraceFolderRules) {
  // With no folder given, the current directory is used.
  SdlService::traceFilePath(nullptr, nullptr);
  EXPECT_EQ(SdlService::getTraceFilePath(), "./");
  // Backslashes become slashes and a trailing slash is added. The length counts that slash, so
  // "/ram/" gives 5.
  SdlService::traceFilePath("C:\\trace\\sdl", "/ram");
  EXPECT_EQ(SdlService::getTraceFilePath(), "C:/trace/sdl/");
  EXPECT_EQ(SdlService::getRamfsDestPath(), "/ram/");
  EXPECT_EQ(SdlService::getRamfsDestPathLength(), 5u);
  // A 254-character folder is refused, and the folder already in use stays.
  SdlService::traceFilePath(std::string(254, 'a').c_str(), nullptr);
  EXPECT_EQ(SdlService::getTraceFilePath(), "C:/trace/sdl/");
  // The same folder again stores nothing, not even a changed second folder.
  SdlService::traceFilePath("C:/trace/sdl/", "/other");
  EXPECT_EQ(SdlService::getRamfsDestPath(), "/ram/");
  // An empty folder is refused and the folder in use stays; an empty second folder is none.
  SdlService::traceFilePath("", nullptr);
  EXPECT_EQ(SdlService::getTraceFilePath(), "C:/trace/sdl/");
  SdlService::traceFilePath("/trace/other", "");
  EXPECT_EQ(SdlService::getTraceFilePath(), "/trace/other/");
  EXPECT_EQ(SdlService::getRamfsDestPath(), "");
  // The longest folder without its final "/" has 253 characters (254 are refused, above).
  SdlService::traceFilePath(std::string(253, 'b').c_str(), nullptr);
  EXPECT_EQ(SdlService::getTraceFilePath(), std::string(253, 'b') + "/");
}

TEST(SdlServiceTest, ProcessIdTexts) {
  SdlService::myAppId = 600;
  // An explicit name is printed as given. Number 0 prints both number and instance as stars.
  EXPECT_EQ(SdlService::processIdText(SdlProcessId(2, 700, "Far", 9, 3)), "Far(2,700,9,3)");
  EXPECT_EQ(SdlService::processIdText(SdlProcessId(2, 700, "Far", 0, 3)), "Far(2,700,*,*)");
  // Without a name, an unregistered number prints as a fixed placeholder.
  EXPECT_EQ(SdlService::processIdText(SdlProcessId(2, 700, 9, 3)),
            "UnknownProcessNumber(2,700,9,3)");
}

TEST(SdlLinkCompletorTest, AcceptsProtocolVersionsBeginningWithA) {
  SdlLinkCompletorImpl completor;
  struct Case {
    const char* version;
    bool accepted;
  };
  // Only versions whose first character is "a" are accepted, while the base class accepts any
  // version.
  for (const Case& c : {Case{"a", true}, Case{"a2", true}, Case{"b", false}, Case{"", false}}) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(completor.allowLinkConnection(2, 600, "1.0", c.version), c.accepted);
  }
  EXPECT_TRUE(SdlLinkCompletor().allowLinkConnection(2, 600, "1.0", "b"));
}

TEST(SDILogEventTest, WritesOneRfc3164RecordToTheLocalSyslogSocket) {
  // A datagram socket is bound at dev/log inside the temporary root, where the writer's record is
  // expected to arrive.
  qtftp::test::TempRoot root;
  std::filesystem::path dev = root.makeDir("/dev");
  std::string path = (dev / "log").string();
  int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  SDILogEvent* writer = ACE_Singleton<SDILogEvent, ACE_Mutex>::instance();
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(writer->sourceName(), "runtime_tests");
  writer->setSourceName("Norva Tftp");
  // Because the percent sign goes through %s, it is data and not a format directive.
  writer->LogEvent(SDILog_Error, "%s", "100% sure");

  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char record[512] = {};
  ssize_t n = ::recv(fd, record, sizeof record - 1, 0);
  ::close(fd);
  ASSERT_GT(n, 0);
  std::string text(record, static_cast<size_t>(n));
  EXPECT_EQ(text.rfind("<187>", 0), 0u) << text;  // local7 (184) | error (3)
  EXPECT_NE(text.find(" Norva Tftp: 100% sure"), std::string::npos) << text;
}

TEST(SdlOSTest, RealTimePrioritiesAreClampedToThePolicysRange) {
  // A value above the policy's maximum is cut down to it. Policy 7 answers 0, and 0 under
  // round-robin stays 0.
  EXPECT_EQ(SdlOS::effectivePriority(200, SCHED_FIFO), sched_get_priority_max(SCHED_FIFO));
  EXPECT_EQ(SdlOS::effectivePriority(50, 7), 0);
  EXPECT_EQ(SdlOS::effectivePriority(0, SCHED_RR), 0);
  static std::atomic<bool> ran{false};
  // create answers 0 once the thread is started.
  ASSERT_EQ(SdlOS::create(
                [](void*) -> void* {
                  ran = true;
                  return nullptr;
                },
                nullptr),
            0);
  EXPECT_TRUE(waitUntil([] { return ran.load(); }));
}

TEST(SdlMutexTest, ARecursiveMutexIsFreeAfterAsManyUnlocks) {
  SdlRecursiveMutex mutex;
  // Locked twice and unlocked once, the mutex is still held, so another thread's tryLock fails.
  // After the second unlock it succeeds, and that thread releases it at once.
  mutex.lock();
  mutex.lock();
  mutex.unlock();
  bool other = true;
  std::thread([&] { other = mutex.tryLock(); }).join();
  EXPECT_FALSE(other);
  mutex.unlock();
  std::thread([&] {
    other = mutex.tryLock();
    if (other) {
      mutex.unlock();
    }
  }).join();
  EXPECT_TRUE(other);
}

TEST(SdlPerfMonTest, TheEstimateIsTheMeanOfAFullWindow) {
  SdlMsgQueue queue(kMsgQueueList);
  SdlMsgQueueBase& q = queue.queue();
  int slot = 0;
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(q.enqueueSignal(&slot, kNormalPriority));
  }
  int d, h, n, l, lw, lz, db, p;
  q.getSignalFromAQueue(d, h, n, l, lw, lz, db, p);
  q.getSignalFromAQueue(d, h, n, l, lw, lz, db, p);  // 6 waiting, 2 handled
  SdlPerfMon monitor("console", "alarm", CodeYellowTypeLocal);
  monitor.sdlMsgQueue = &queue;
  // With a window of 3, the first two calls answer 0. From the third call on, the answer is the
  // mean of the full window.
  EXPECT_EQ(monitor.calculateAverageExpectedSignalDelay(3), 0u);
  EXPECT_EQ(monitor.calculateAverageExpectedSignalDelay(3), 0u);
  EXPECT_EQ(monitor.calculateAverageExpectedSignalDelay(3), 3000u);
  EXPECT_EQ(monitor.calculateAverageExpectedSignalDelay(3), 3000u);
  // Once the queues are marked as having emptied, the next estimate is 0.
  q.setQueuesHitZero();
  EXPECT_EQ(monitor.calculateAverageExpectedSignalDelay(3), 0u);
}

}  // namespace
}  // namespace runtime_test

namespace runtime_test {
namespace {

TEST(SdlServiceTest, MonitorsAreListedInRegistrationOrder) {
  std::list<SdlPerfMon*>::iterator it;
  // An empty list answers null. Iteration follows registration order and keeps answering null past
  // the end.
  EXPECT_EQ(SdlService::startSdlPerfMonQueue(it), nullptr);
  SdlPerfMon first("a", "a", CodeYellowTypeListOnly);
  SdlPerfMon second("b", "b", CodeYellowTypeListOnly);
  SdlService::addSdlPerfMonQueue(&first);
  SdlService::addSdlPerfMonQueue(&second);
  EXPECT_EQ(SdlService::startSdlPerfMonQueue(it), &first);
  EXPECT_EQ(SdlService::nextSdlPerfMonQueue(it), &second);
  EXPECT_EQ(SdlService::nextSdlPerfMonQueue(it), nullptr);
  EXPECT_EQ(SdlService::nextSdlPerfMonQueue(it), nullptr);
}

}  // namespace
}  // namespace runtime_test
