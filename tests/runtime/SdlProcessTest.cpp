/*
 * Drives the SDL process runtime: creating processes of test types, routing signals by priority,
 * threaded processes with their own queues, a state machine's save queue, stopping and deletion,
 * the type table and signal tags. Many tests start the router thread and wait on the shared
 * recorder for the events the test processes log. Others leave the router stopped and either pull
 * signals from its queue by hand or call inputSignal directly, so dispatch runs on the test
 * thread. The fixture's send builds a tag and routes a signal as an outside thread would. gone
 * waits for a type's live instance count to reach zero after a stop.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RuntimeFixture.h"
#include "TestProcesses.h"
#include "platform/ThreadMonitor.h"
#include "runtime/SdlProcessControl.h"
#include "runtime/SdlProcessStop.h"
#include "runtime/SdlRouter.h"

namespace runtime_test {
namespace {

class SdlProcessTest : public RuntimeTest {
 protected:
  // Sends a copy of `signal` from `from` (any id) to `to`, as a thread outside a process would.
  void send(SdlSignal&& signal, const SdlProcessId& from, const SdlProcessId& to,
            SignalPriority priority = kNormalPriority, SdlSignalTagBase_TagId tag = 1) {
    SdlSignalTag t;
    t.tagId = tag;
    SdlService::sdlRouter->route(from, to, t, priority, signal);
  }
  // The sender and parent used throughout: node 1, application 600, process number 2, instance 1.
  SdlProcessId root() { return SdlProcessId(1, 600, 2, 1); }
  bool gone(SdlProcessType type) {
    // A type's instance count only falls to zero once each of its processes has been deleted, so
    // this is how a test sees that its stops went all the way through.
    return waitUntil([&] { return type.sdlProcessTypeData->processInstanceCount.load() == 0; });
  }
};

// Two echoes bounce a Ping whose value counts down from 6, and each handling is recorded by its
// receiver. b gets the first ping and the even values, a gets the odd ones; that split is why
// kindB describes even values and kindA odd ones. Every bounce goes at normal priority, which is
// why all seven events carry the same suffix. Both processes are stopped at the end so callers can
// wait for their type counts to reach zero.
template <class A, class B>
void pingPong(SdlProcessTest& test, const SdlProcessId& root, const char* kindA,
              const char* kindB) {
  SdlProcessId a = createProcess<A>(root);
  SdlProcessId b = createProcess<B>(root);
  ASSERT_FALSE(a.isNull());
  ASSERT_FALSE(b.isNull());
  SdlSignalTag tag;
  tag.tagId = 1;
  Ping first(6);
  SdlService::sdlRouter->route(a, b, tag, kNormalPriority, first);
  // Seven events: one for each value from 6 down to 0.
  ASSERT_TRUE(Recorder::instance().waitForCount(7));
  std::vector<std::string> expected;
  for (int v = 6; v >= 0; --v) {
    expected.push_back(describe(v % 2 == 0 ? kindB : kindA, "ping", v) + " p2");
  }
  EXPECT_EQ(Recorder::instance().events(), expected);
  Stop stop;
  SdlService::sdlRouter->route(root, a, tag, kNormalPriority, stop);
  SdlService::sdlRouter->route(root, b, tag, kNormalPriority, stop);
  (void)test;
}

TEST_F(SdlProcessTest, PlainProcessesExchangeSignals) {
  start();
  pingPong<PlainEcho, PlainEcho>(*this, root(), "plain", "plain");
  EXPECT_TRUE(gone(PlainEcho::type()));
}

TEST_F(SdlProcessTest, PlainAndThreadedProcessesExchangeSignals) {
  start();
  pingPong<PlainEcho, ThreadedEcho>(*this, root(), "plain", "threaded");
  EXPECT_TRUE(gone(PlainEcho::type()));
  EXPECT_TRUE(gone(ThreadedEcho::type()));
}

TEST_F(SdlProcessTest, ThreadedProcessesExchangeSignals) {
  start();
  pingPong<ThreadedEcho, ThreadedEcho>(*this, root(), "threaded", "threaded");
  EXPECT_TRUE(gone(ThreadedEcho::type()));
  EXPECT_EQ(SdlProcessControl::liveProcessCount(), 0u);
}

TEST_F(SdlProcessTest, HigherPrioritySignalsOvertakeQueuedLowerOnes) {
  SdlProcessId echo = createProcess<PlainEcho>(root());
  // All five are queued before the router starts, in an order different from the one expected. The
  // recorded order therefore comes from priority alone, not from arrival.
  send(Ping(0), root(), echo, kLowPriority);
  send(Ping(0), root(), echo, kLazyPriority);
  send(Ping(0), root(), echo, kNormalPriority);
  send(Ping(0), root(), echo, kHighPriority);
  send(Ping(0), root(), echo, kDbUpdatePriority);
  start();
  ASSERT_TRUE(recorder().waitForCount(5));
  EXPECT_EQ(recorder().events(),
            (std::vector<std::string>{"plain ping 0 p1", "plain ping 0 p2", "plain ping 0 p3",
                                      "plain ping 0 p5", "plain ping 0 p6"}));
}

TEST_F(SdlProcessTest, AStopSignalOvertakesQueuedHighPrioritySignals) {
  // The router thread is not started: the test takes the router's queue by hand.
  SdlProcessId echo = createProcess<PlainEcho>(root());
  // The start signal queued by createProcess already waits at high priority, the same level as the
  // two pings sent next.
  SdlProcessBase* process = SdlProcessControl::getProcessInstance(echo);
  ASSERT_NE(process, nullptr);
  send(Ping(0), root(), echo, kHighPriority);
  send(Ping(0), root(), echo, kHighPriority);
  process->stopProcess(true);  // its stop signal is sent at normal priority
  auto& queue = SdlService::sdlRouter->sdlMsgQueue.queue();
  // getSignalFromAQueue reports the per-priority counts through these outputs, along with the
  // priority of the signal it took. handleSignal receives the same counts.
  int d, h, n, l, lw, lz, db, priority;
  auto* first =
      static_cast<SdlSignal*>(queue.getSignalFromAQueue(d, h, n, l, lw, lz, db, priority));
  // Although the stop was queued after two high-priority pings, it is taken first, from the delete
  // queue.
  EXPECT_EQ(priority, kDeletePriority);
  EXPECT_EQ(first->mSignalId, SdlProcessStop::myType.id);
  SdlService::sdlRouter->handleSignal(first, h, n, l, lw, lz, db);
  // Handling the stop deletes the process at once, before its start signal has been handled.
  EXPECT_EQ(PlainEcho::type().sdlProcessTypeData->processInstanceCount.load(), 0);
  EXPECT_EQ(h, 3);  // the start signal and the two pings still wait
}

TEST_F(SdlProcessTest, AThreadedProcessWithPriorityQueuesTakesTheHighestFirst) {
  start();
  // While released is false, the echo's Go handler records held and keeps its reader busy. The
  // pings sent next therefore pile up in the process's own queues.
  ThreadedEcho::released = false;
  // The last argument asks for priority queues inside the threaded process.
  SdlProcessId echo = createProcess<ThreadedEcho>(root(), true);
  send(Go(), root(), echo);
  ASSERT_TRUE(recorder().waitForCount(1));
  send(Ping(0), root(), echo, kLowPriority);
  send(Ping(0), root(), echo, kNormalPriority);
  send(Ping(0), root(), echo, kHighPriority);
  auto* process = SdlProcessControl::getProcessInstance(echo);
  // All three must be queued in the process before the release, so that the order afterwards shows
  // priority rather than arrival.
  ASSERT_TRUE(waitUntil([&] { return process->getProcessQueueEntries() == 3; }));
  // The reader, the router and the timer thread are watched under their names. A thread
  // registers when it first runs, which on a loaded machine may be after this point.
  char reader[128];
  std::snprintf(reader, sizeof reader, "SdlThreadedProcess: ThreadedEcho(1,600,%u,%u)",
                echo.mSdlProcessNumber, echo.mSdlProcessInstance);
  // Other threads may be watched too, so the check only asks that these three names are included.
  const auto expected = ::testing::IsSupersetOf(
      {std::string(reader), std::string("SDLRouter"), std::string("SDL Timer Thread")});
  std::vector<std::string> names;
  // The result of waitUntil is ignored; the EXPECT_THAT that follows reports the last list of
  // names seen.
  waitUntil([&] {
    names.clear();
    for (const auto& entry : ThreadMonitor::watched()) {
      names.push_back(entry.name);
    }
    return ::testing::Matches(expected)(names);
  });
  EXPECT_THAT(names, expected);
  ThreadedEcho::released = true;
  ASSERT_TRUE(recorder().waitForCount(4));
  // The pings were sent low, normal, high and are handled in the reverse order.
  EXPECT_EQ(recorder().events(),
            (std::vector<std::string>{"held", "threaded ping 0 p1", "threaded ping 0 p2",
                                      "threaded ping 0 p3"}));
  send(Stop(), root(), echo);
  EXPECT_TRUE(gone(ThreadedEcho::type()));
}

TEST_F(SdlProcessTest, AThreadedProcessWithoutPriorityQueuesKeepsArrivalOrder) {
  start();
  ThreadedEcho::released = false;
  // Without priority queues, both pings go into the normal queue. They are handled in arrival
  // order, and the handler sees both at the same priority.
  SdlProcessId echo = createProcess<ThreadedEcho>(root(), false);
  send(Go(), root(), echo);
  ASSERT_TRUE(recorder().waitForCount(1));
  send(Ping(0), root(), echo, kLowPriority);
  send(Ping(0), root(), echo, kHighPriority);
  auto* process = static_cast<SdlThreadedProcess*>(SdlProcessControl::getProcessInstance(echo));
  ASSERT_TRUE(waitUntil([&] { return process->getProcessNormalPriorityQueueEntries() == 2; }));
  ThreadedEcho::released = true;
  ASSERT_TRUE(recorder().waitForCount(3));
  EXPECT_EQ(recorder().events(),
            (std::vector<std::string>{"held", "threaded ping 0 p2", "threaded ping 0 p2"}));
  send(Stop(), root(), echo);
  EXPECT_TRUE(gone(ThreadedEcho::type()));
}

TEST_F(SdlProcessTest, AThreadedProcessStartsBeforeHandlingSignalsQueuedAheadOfItsStart) {
  // Some signals reach a threaded process's own queue without the router (the link control's
  // do): here they are queued while the start signal still waits in the router's queue.
  SdlProcessId echo = createProcess<ThreadedEcho>(root(), true);
  SdlProcessBase* process = SdlProcessControl::getProcessInstance(echo);
  ASSERT_NE(process, nullptr);
  for (SignalPriority priority : {kHighPriority, kNormalPriority}) {
    // Each ping is put straight into the process's own queue, high priority first. Meanwhile the
    // router's queue still holds only the start signal.
    auto* ping = new Ping(0);
    ping->mSenderPid = root();
    ping->mDestinationPid = echo;
    ping->mPriority = priority;
    ASSERT_FALSE(process->inputSignal(ping, SdlSystemLog::SignalRouterThread, 0, 0, 0, 0, 0, 0));
  }
  // Once the router delivers the start signal, the process handles it before the two pings. The
  // log then shows that no ping reached a state lacking a transition.
  start();
  ASSERT_TRUE(recorder().waitForCount(2));
  EXPECT_EQ(recorder().events(),
            (std::vector<std::string>{"threaded ping 0 p1", "threaded ping 0 p2"}));
  EXPECT_TRUE(log->find("transition is not defined").empty());
  send(Stop(), root(), echo);
  EXPECT_TRUE(gone(ThreadedEcho::type()));
}

TEST_F(SdlProcessTest, QueuedSignalsOfADeletedThreadedProcessAreDeletedAndTheLossTraced) {
  start();
  ThreadedEcho::released = false;
  SdlProcessId echo = createProcess<ThreadedEcho>(root(), true);
  send(Go(), root(), echo);
  ASSERT_TRUE(recorder().waitForCount(1));
  // The stop goes in at high priority, ahead of the two normal pings. Once the reader is released
  // it takes the stop first, and the process is deleted with the pings still queued.
  send(Stop(), root(), echo, kHighPriority);
  send(Ping(0), root(), echo, kNormalPriority);
  send(Ping(0), root(), echo, kNormalPriority);
  auto* process = SdlProcessControl::getProcessInstance(echo);
  ASSERT_TRUE(waitUntil([&] { return process->getProcessQueueEntries() == 3; }));
  ThreadedEcho::released = true;
  EXPECT_TRUE(gone(ThreadedEcho::type()));
  // Deletion logs how many queued signals were dropped unhandled, here the two pings.
  EXPECT_TRUE(log->waitFor("deleted with 2 queued signals undelivered"));
  EXPECT_EQ(recorder().events(), std::vector<std::string>{"held"});
}

// Direct dispatch on the test thread: the router is not started.
class SaveQueueTest : public SdlProcessTest {
 protected:
  void SetUp() override {
    SdlProcessTest::SetUp();
    // With the router stopped, the start signal from createProcess stays in the router's queue.
    // SetUp hands a start signal to the process directly instead.
    saver =
        static_cast<Saver*>(SdlProcessControl::getProcessInstance(createProcess<Saver>(root())));
    ASSERT_NE(saver, nullptr);
    deliver(SdlStartSig());
  }
  // Fills in sender and destination and dispatches synchronously, so each test's effects are
  // visible as soon as deliver returns.
  void deliver(SdlSignal&& s) {
    s.mSenderPid = root();
    s.mDestinationPid = saver->processId();
    saver->inputSignal(&s, SdlSystemLog::SignalRouterThread, 0, 0, 0, 0, 0, 0);
  }
  std::vector<std::string> seen() { return recorder().events(); }
  // The signal lines traced so far: trace type, signal and state.
  std::vector<std::string> signalLines() {
    std::vector<std::string> kinds;
    for (const auto& line : log->lines()) {
      // Only trace types numbered up to SdlSigS are kept, which leaves out error and other log
      // lines.
      if (line.type <= SdlSystemLog::SdlSigS) {
        kinds.push_back(std::to_string(line.type) + " " + line.signal + " " + line.state);
      }
    }
    return kinds;
  }
  Saver* saver = nullptr;
};

TEST_F(SaveQueueTest, SavedSignalsReplayInOrderAfterTheNextChangeOfState) {
  // In waiting, data signals are saved rather than handled.
  deliver(Data(1));
  deliver(Data(2));
  EXPECT_EQ(saver->saveQueueLength(), 2u);
  EXPECT_TRUE(seen().empty());
  // Go changes the state, which replays the save queue oldest first.
  deliver(Go());
  EXPECT_EQ(seen(), (std::vector<std::string>{"saver data 1", "saver data 2"}));
  EXPECT_EQ(saver->saveQueueLength(), 0u);
}

TEST_F(SaveQueueTest, AReplayThatChangesStateRestartsFromTheOldestSavedSignal) {
  deliver(Data(1));
  deliver(Data(-2));  // saved without excluding "waiting"
  deliver(Data(3));
  deliver(Go());
  // -2 sends the process back to waiting: 3 stays saved (it is never retried in waiting).
  EXPECT_EQ(seen(), (std::vector<std::string>{"saver data 1", "saver data -2"}));
  EXPECT_EQ(saver->saveQueueLength(), 1u);
  // The next Go moves the process back to ready, where 3 is finally retried.
  deliver(Go());
  EXPECT_EQ(seen().back(), "saver data 3");
  EXPECT_EQ(saver->saveQueueLength(), 0u);
}

TEST_F(SaveQueueTest, ASignalSavedAgainAheadOfAChangeOfStateIsRetriedInTheNewState) {
  deliver(Data(100));
  deliver(Data(-3));
  deliver(Go());
  // In ready, 100 is saved again and keeps its place; -3 then moves the process to closing,
  // and the replay starts again from 100.
  EXPECT_EQ(seen(), (std::vector<std::string>{"saver data -3", "saver data 100"}));
  EXPECT_EQ(saver->saveQueueLength(), 0u);
  // -3 leaves the process in closing once the replay ends.
  EXPECT_EQ(saver->currentState().mId, Saver::closing.mId);
}

TEST_F(SaveQueueTest, AReplayedHandlerThatFailsAfterChangingStateEndsTheReplay) {
  deliver(Data(-4));
  deliver(Data(5));
  deliver(Go());
  // -4 changes the state and then throws. The replay loop catches the exception and logs it once.
  EXPECT_EQ(log->find("Exception caught in SdlProcessBase::runSaveQueue. Description: failed "
                      "after its change of state")
                .size(),
            1u);
  // The replay did not see the change: 5 waits for the next one instead of being retried in
  // closing.
  EXPECT_EQ(seen(), std::vector<std::string>{"saver data -4"});
  EXPECT_EQ(saver->currentState().mId, Saver::closing.mId);
  EXPECT_EQ(saver->saveQueueLength(), 1u);
}

TEST_F(SaveQueueTest, ASavedSignalIsRetriedOnlyInStatesItWasNotSavedIn) {
  SdlService::mTraceFlag = 1;
  SdlService::mTraceTypeFlags = SdlSystemLog::traceDefault;
  deliver(Data(100));  // saved in waiting
  deliver(Data(7));
  deliver(Go());  // 100 retried in ready and saved again, 7 handled: no change, no new round
  deliver(Go());  // back in waiting, then in ready: 100 not retried
  deliver(Go());
  SdlService::mTraceFlag = 0;
  EXPECT_EQ(signalLines(),
            (std::vector<std::string>{"0 Note0 waiting", "5 Note0 waiting", "0 Note0 waiting",
                                      "5 Note0 waiting", "0 Note1 waiting", "3 Note0 ready",
                                      "5 Note0 ready", "3 Note0 ready", "0 Note1 ready",
                                      "0 Note1 waiting"}));
  // 100 is still saved after the last Go.
  EXPECT_EQ(saver->saveQueueLength(), 1u);
  // -3 moves the process to closing, a state 100 was never saved in, so 100 is handled right after
  // -3.
  deliver(Data(-3));
  EXPECT_EQ(seen(), (std::vector<std::string>{"saver data 7", "saver data -3", "saver data 100"}));
}

TEST_F(SaveQueueTest, TracedSignalsAreLinedAsReceivedSavedAndReplayedAndTransitionsCounted) {
  SdlService::mTraceFlag = 1;
  SdlService::mTraceTypeFlags = SdlSystemLog::traceDefault;
  SdlService::mTransitionTraceFlag = 1;
  deliver(Data(1));
  deliver(Go());
  SdlService::mTraceFlag = 0;
  SdlService::mTransitionTraceFlag = 0;
  EXPECT_EQ(signalLines(), (std::vector<std::string>{"0 Note0 waiting", "5 Note0 waiting",
                                                     "0 Note1 waiting", "3 Note0 ready"}));
  // With transition tracing on, mStats keys counts by signal name. Only the Go transition was
  // counted; the replay of the saved data adds no entry.
  ASSERT_EQ(saver->mStats.size(), 1u);
  EXPECT_EQ(saver->mStats.begin()->first.sigName, "Note1");
  EXPECT_EQ(saver->mStats.begin()->second, 1u);
}

TEST_F(SaveQueueTest, AHandlerExceptionIsTracedAndTheProcessGoesOn) {
  deliver(Throw());
  EXPECT_EQ(log->find("Exception caught in SdlProcessBase::inputSignal. Description: handler "
                      "failed")
                .size(),
            1u);
  // A failing handler leaves the state unchanged.
  EXPECT_EQ(saver->currentState().mId, Saver::waiting.mId);
  deliver(Go());
  deliver(Data(5));
  // Only data 5 is recorded: the throw produced no event, and the process still handles later
  // signals.
  EXPECT_EQ(seen(), std::vector<std::string>{"saver data 5"});
}

TEST_F(SaveQueueTest, ASignalWithoutTransitionIsTracedAsError99) {
  deliver(Unknown());
  auto lines = log->find("A transition is not defined for the input signal");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].type, SdlSystemLog::SdlError);
  EXPECT_EQ(lines[0].signal, "Note3");
  EXPECT_EQ(lines[0].state, "waiting");
  // The body begins with the text "Error: ".
  EXPECT_EQ(lines[0].body.rfind("Error: ", 0), 0u);
}

TEST_F(SaveQueueTest, StoppingTwiceIsReportedAndTheStopSignalGoesToTheDeleteQueue) {
  deliver(Data(1));
  // Data 1 stays saved. The stop takes the process out of the table and puts one stop signal on
  // the router's delete queue.
  deliver(Stop());
  EXPECT_TRUE(saver->stopped());
  EXPECT_EQ(SdlService::sdlRouter->sdlMsgQueue.queue().size(kDeletePriority), 1);
  EXPECT_EQ(SdlProcessControl::getProcessInstance(saver->processId()), nullptr);
  // A second stop only logs and changes nothing.
  saver->stopProcess(true);
  EXPECT_EQ(log->find("Process Stopped called twice. Ignoring second request.").size(), 1u);
}

TEST_F(SdlProcessTest, AFaultyTableIsReportedAndCreateAnswersTheNullId) {
  // Faulty's table has an input signal without a state. Creation fails, answers the null id and
  // leaves no instance counted.
  SdlProcessId id = createProcess<Faulty>(root());
  EXPECT_TRUE(id.isNull());
  auto lines = log->find("An input signal is defined without a state");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].signal, "Start");
  EXPECT_EQ(Faulty::myType.sdlProcessTypeData->processInstanceCount.load(), 0);
}

TEST_F(SdlProcessTest, ProcessesAreNumberedPerTypeAndFoundByName) {
  SdlProcessId a = createProcess<PlainEcho>(root());
  SdlProcessId b = createProcess<PlainEcho>(root());
  SdlProcessId c = createProcess<PlainEcho>(root());
  EXPECT_EQ(b.mSdlProcessInstance, a.mSdlProcessInstance + 1);
  EXPECT_EQ(c.mSdlProcessInstance, b.mSdlProcessInstance + 1);
  EXPECT_EQ(a.mSdlProcessNumber, SdlProcessControl::getProcessNumber("PlainEcho"));
  // Number 0 is never a type: getProcessName answers null for it, and a null or unknown name
  // answers 0.
  EXPECT_GE(a.mSdlProcessNumber, 6u);
  EXPECT_STREQ(SdlProcessControl::getProcessName(3), "SdlTimerService");
  EXPECT_EQ(SdlProcessControl::getProcessName(0), nullptr);
  EXPECT_EQ(SdlProcessControl::getProcessNumber(nullptr), 0u);
  EXPECT_EQ(SdlProcessControl::getProcessNumber("NoSuchType"), 0u);
  // Registering a name that already exists returns the existing entry, and the new rules are
  // ignored. The disposal rule therefore stays DeleteOnStop.
  SdlProcessType again = SdlProcessControl::createProcessType(
      "PlainEcho", SdlProcessType::StartSignalNotRequired, SdlProcessType::SaveOnStop, 1);
  EXPECT_EQ(again.sdlProcessTypeData, PlainEcho::type().sdlProcessTypeData);
  EXPECT_EQ(again.sdlProcessTypeData->processDisposalRule, SdlProcessType::DeleteOnStop);
}

// A process of a save-on-stop type without a start signal: the runtime never deletes it.
class Keeper : public SdlProcess {
 public:
  explicit Keeper(const SdlProcessId& parent) : SdlProcess(myType, parent) {}
  void fireSignal(SdlSignal&) override {}
  // Registered during static initialisation, before any test runs.
  inline static SdlProcessType myType = SdlProcessControl::createProcessType(
      "Keeper", SdlProcessType::StartSignalNotRequired, SdlProcessType::SaveOnStop, 0);
};

TEST_F(SdlProcessTest, ASaveOnStopProcessLeavesTheTableButStaysAllocated) {
  auto keeper = std::unique_ptr<Keeper>(new Keeper(root()));
  // Since no start signal is required, startProcess queues none.
  SdlProcessId id = keeper->startProcess();
  EXPECT_EQ(SdlService::sdlRouter->sdlMsgQueue.queue().size(kHighPriority), 0);  // no start
  EXPECT_EQ(SdlProcessControl::getProcessInstance(id), keeper.get());
  // Stopping removes the process from the table but queues no delete signal and leaves the count
  // at 1. The unique_ptr still owns the object.
  keeper->stopProcess(true);
  EXPECT_EQ(SdlProcessControl::getProcessInstance(id), nullptr);
  EXPECT_EQ(SdlService::sdlRouter->sdlMsgQueue.queue().size(kDeletePriority), 0);
  EXPECT_EQ(Keeper::myType.sdlProcessTypeData->processInstanceCount.load(), 1);
  // Traced as stopping whether or not a stop signal was asked for.
  SdlService::mTraceFlag = 1;
  // traceCreate makes process start and stop lines appear in the log.
  SdlService::mTraceDataFlags = SdlService::mTraceDataFlags | SdlSystemLog::traceCreate;
  auto second = std::unique_ptr<Keeper>(new Keeper(root()));
  second->startProcess();
  // Even without a stop signal, stopProcess(false) logs exactly one Stopping line.
  second->stopProcess(false);
  SdlService::mTraceFlag = 0;
  std::size_t stopping = 0;
  for (const auto& line : log->lines()) {
    stopping += line.type == SdlSystemLog::Stopping ? 1 : 0;
  }
  EXPECT_EQ(stopping, 1u);
}

TEST(SdlProcessControlTest, RegistrationStopsWhenTheTableIsFull) {
  // Static storage and a deque keep every name's characters in place after the loop.
  // getProcessName reads them back after registration.
  static std::deque<std::string> names;
  SdlProcessType last;
  // The loop runs two past the table size, so the last registrations are refused and answer the
  // shared null type data.
  for (int i = 0; i < SdlProcessControl::kMaxProcessTypes + 2; ++i) {
    names.push_back("Filler" + std::to_string(i));
    last = SdlProcessControl::createProcessType(names.back().c_str(), 0);
  }
  EXPECT_EQ(last.sdlProcessTypeData, &SdlProcessType::nullSdlProcessTypeData);
  EXPECT_STREQ(last.name(), "Invalid SdlProcessTypeData");
  ASSERT_NE(SdlProcessControl::getProcessName(1023), nullptr);
  EXPECT_EQ(std::string(SdlProcessControl::getProcessName(1023)).rfind("Filler", 0), 0u);
}

TEST_F(SdlProcessTest, ASignalForAStoppedProcessIsAnsweredWithProcessNotExisting) {
  start();
  SdlProcessId sender = createProcess<PlainEcho>(root());
  SdlProcessId target = createProcess<PlainEcho>(root());
  send(Stop(), root(), target);
  // Once the target is gone, only the sender is alive.
  ASSERT_TRUE(waitUntil([&] { return SdlProcessControl::liveProcessCount() == 1; }));
  // The ping to the deleted target comes back to its sender as a not-existing notice. The notice
  // carries the signal name and the original tag, and PlainEcho records both.
  send(Ping(0), sender, target, kNormalPriority, 4242);
  ASSERT_TRUE(recorder().waitForCount(1));
  EXPECT_EQ(recorder().events(), std::vector<std::string>{"ne Ping tag 4242"});
  EXPECT_EQ(log->find("Destination process does not exist").size(), 1u);
  // Undeliverable notices are never answered themselves.
  send(SdlProcessNE(1, "Ping"), sender, target);
  EXPECT_TRUE(
      waitUntil([&] { return log->find("Destination process does not exist").size() == 2; }));
  // A ping queued now, at the lowest priority a reader serves, comes after any answer the
  // notice could have had.
  send(Ping(0), root(), sender, kLazyPriority);
  ASSERT_TRUE(recorder().waitForCount(2));
  EXPECT_EQ(recorder().events(), (std::vector<std::string>{"ne Ping tag 4242", "plain ping 0 p5"}));
}

TEST_F(SdlProcessTest, SendingToAnIdWithoutNodeOrAppIsRefused) {
  SdlProcessId echo = createProcess<PlainEcho>(root());
  auto* process = SdlProcessControl::getProcessInstance(echo);
  Ping ping(1);
  size_t before = SdlService::sdlRouter->sdlMsgQueue.queue().size(kNormalPriority);
  const SdlProcessId refused[] = {SdlProcessId(0, 600, 7, 1), SdlProcessId(1, 0, 7, 1)};
  for (const SdlProcessId& to : refused) {
    // A zero node or a zero application each refuses the output with a log line and queues
    // nothing.
    process->output(ping, to);
  }
  EXPECT_EQ(log->find("Destination NodeId or AppId == 0").size(), 2u);
  EXPECT_EQ(SdlService::sdlRouter->sdlMsgQueue.queue().size(kNormalPriority),
            static_cast<int>(before));
}

TEST_F(SdlProcessTest, ConcurrentSendersThroughTheRouterLoseAndDuplicateNothing) {
  start();
  SdlProcessId counter = createProcess<Counter>(root());
  constexpr int kPerSender = 25000;
  std::vector<std::thread> senders;
  for (int s = 0; s < Counter::kSenders; ++s) {
    senders.emplace_back([&, s] {
      // Each thread sends as its own instance, and its data carries the thread's index, so
      // per-sender order can be checked.
      SdlProcessId from(1, 600, 2, static_cast<SdlProcessInstance>(s + 1));
      for (int i = 0; i < kPerSender; ++i) {
        Data data(i);
        data.sender = s;
        send(std::move(data), from, counter);
      }
    });
  }
  for (auto& t : senders) {
    t.join();
  }
  // One more from the first sender, queued after every other: once it is counted, a signal
  // lost or sent twice shows in the count and the sequences.
  Data last(kPerSender);
  last.sender = 0;
  send(std::move(last), SdlProcessId(1, 600, 2, 1), counter);
  constexpr int kAll = Counter::kSenders * kPerSender + 1;
  // The wait accepts any count at or above the target. The exact check that follows then also
  // catches duplicates.
  ASSERT_TRUE(waitUntil([] { return Counter::total.load() >= kAll; }));
  EXPECT_EQ(Counter::total.load(), kAll);
  for (int s = 0; s < Counter::kSenders; ++s) {
    SCOPED_TRACE(s);
    const std::vector<int>& values = Counter::seen[s];
    const int expected = s == 0 ? kPerSender + 1 : kPerSender;
    ASSERT_EQ(values.size(), static_cast<size_t>(expected));
    for (int i = 0; i < expected; ++i) {
      // Each sender's values must arrive as 0, 1, 2 and so on, with no gap or repeat, so the
      // router keeps per-sender order.
      ASSERT_EQ(values[static_cast<size_t>(i)], i);
    }
  }
}

TEST_F(SdlProcessTest, SignalsSentByAHandlerInheritItsTagAndOthersGetAFreshOne) {
  SdlProcessId a = createProcess<PlainEcho>(root());
  auto* process = SdlProcessControl::getProcessInstance(a);
  auto& queue = SdlService::sdlRouter->sdlMsgQueue.queue();
  int priority = 0;
  // Empties the router's queue so that the next signal taken from it is the echo's answer.
  while (void* queued = queue.takeNoWait(priority)) {
    delete static_cast<SdlSignal*>(queued);  // the start signal
  }
  SdlStartSig startSignal;
  // The start signal is delivered by hand so that the ping meets the process in a live state.
  process->inputSignal(&startSignal, SdlSystemLog::SignalRouterThread, 0, 0, 0, 0, 0, 0);
  Ping ping(1);
  ping.mSenderPid = root();
  ping.mDestinationPid = a;
  ping.mSdlSignalTag.tagId = 777;
  // The echo answers during this dispatch. With the router not running, its answer stays in the
  // router's queue.
  process->inputSignal(&ping, SdlSystemLog::SignalRouterThread, 0, 0, 0, 0, 0, 0);
  std::unique_ptr<SdlSignal> answer(static_cast<SdlSignal*>(queue.takeNoWait(priority)));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->mSdlSignalTag.tagId, 777u);
  EXPECT_EQ(answer->mSenderPid, a);
  EXPECT_EQ(answer->mDestinationPid, root());

  // Outside any dispatch the process makes a fresh tag; its counter wraps to 1, never 0.
  process->mLastSignalTag = 0xFFFFFFFFu;
  Ping fresh(0);
  process->output(fresh, root());
  std::unique_ptr<SdlSignal> sent(static_cast<SdlSignal*>(queue.takeNoWait(priority)));
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->mSdlSignalTag.tagId, 1u);
  // A fresh tag also carries the id of the process that sent it.
  EXPECT_EQ(sent->mSdlSignalTag.pid, a);
}

}  // namespace
}  // namespace runtime_test
