// Process classes for the runtime tests, built the way application classes are: a static type,
// a static table declared once from the first constructor, handlers per (state, signal), and a
// create() that reports a faulty table and answers the null id.
#pragma once

#include <string>
#include <type_traits>

#include "RuntimeFixture.h"
#include "TestSignals.h"
#include "runtime/SdlExceptionStateMachine.h"
#include "runtime/SdlProcess.h"
#include "runtime/SdlProcessControl.h"
#include "runtime/SdlProcessNE.h"
#include "runtime/SdlStartSig.h"
#include "runtime/SdlStateMachine.h"
#include "runtime/SdlThreadedProcess.h"

namespace runtime_test {

// Allocates, constructs and starts a T; a faulty table is traced and gives the null id.
template <class T, class... Args>
SdlProcessId createProcess(const SdlProcessId& parent, Args... args) {
  try {
    T* process = new T(parent, args...);
    return process->startProcess();
  } catch (const SdlExceptionStateMachine& e) {
    SdlService::sdlSystemLog->sdlError(e, SdlProcessId(0, 0));
    return SdlProcessId();
  }
}

inline std::string describe(const char* who, const char* what, int value) {
  return std::string(who) + " " + what + " " + std::to_string(value);
}

// Answers Ping(v) with Ping(v - 1) while v > 0; records every ping; stops on Stop.
template <class Base>
class Echo : public Base {
 public:
  static constexpr bool kThreaded = std::is_same_v<Base, SdlThreadedProcess>;

  explicit Echo(const SdlProcessId& parent, bool priorities = true)
      : Echo(parent, priorities, std::integral_constant<bool, kThreaded>{}) {}

  void fireSignal(SdlSignal& s) override { fsm().fire(*this, this->mCurrentState, s); }

  void StartTransition(SdlSignal&) { this->nextState(idle); }
  void idle_Ping(SdlSignal& s) {
    auto& ping = static_cast<Ping&>(s);
    Recorder::instance().add(describe(kThreaded ? "threaded" : "plain", "ping", ping.value) + " p" +
                             std::to_string(ping.mPriority));
    if (ping.value > 0) {
      Ping answer(ping.value - 1);
      this->output(answer, ping.mSenderPid);
    }
  }
  void idle_Stop(SdlSignal&) {
    if constexpr (kThreaded) {
      this->stopProcess();
    } else {
      this->stopProcess(true);
    }
  }
  void idle_ProcessNE(SdlSignal& s) {
    auto& ne = static_cast<SdlProcessNE&>(s);
    Recorder::instance().add(std::string("ne ") + ne.srcSignalName.text() + " tag " +
                             std::to_string(ne.mSdlSignalTag.tagId));
  }
  // Holds the reader until the test releases it (threaded priority tests).
  void idle_Go(SdlSignal&) {
    Recorder::instance().add("held");
    waitUntil([] { return released.load(); });
  }

  void initSdlStateMachine() {
    SdlStateMachine<Echo>& FSM = fsm();
    FSM.state(SdlState::start);
    FSM.input(SdlStartSig::myType.id);
    FSM.transition(&Echo::StartTransition, 1);
    FSM.state(idle);
    FSM.input(Ping::myType.id);
    FSM.transition(&Echo::idle_Ping, 1);
    FSM.input(Stop::myType.id);
    FSM.transition(&Echo::idle_Stop, 1);
    FSM.input(Go::myType.id);
    FSM.transition(&Echo::idle_Go, 1);
    FSM.input(SdlProcessNE::myType.id);
    FSM.transition(&Echo::idle_ProcessNE, 1);
    FSM.definitionDone();
  }

  // Function statics: static members of a class template have no initialisation order.
  static SdlProcessType& type() {
    static SdlProcessType t = SdlProcessControl::createProcessType(
        kThreaded ? "ThreadedEcho" : "PlainEcho", sizeof(Echo));
    return t;
  }
  static SdlStateMachine<Echo>& fsm() {
    static SdlStateMachine<Echo> table(type().name(), type().number(), 113);
    return table;
  }
  inline static SdlState idle{"idle"};  // ids come from the registry whenever built
  inline static bool mInitialized = false;
  inline static std::atomic<bool> released{false};

 private:
  Echo(const SdlProcessId& parent, bool, std::false_type) : Base(type(), parent) { init(); }
  Echo(const SdlProcessId& parent, bool priorities, std::true_type)
      : Base(type(), parent, priorities, nullptr, nullptr, CodeYellowTypeNone) {
    init();
  }
  void init() {
    if (!mInitialized) {
      initSdlStateMachine();
      mInitialized = true;
    }
  }
};
using PlainEcho = Echo<SdlProcess>;
using ThreadedEcho = Echo<SdlThreadedProcess>;

// Saves Data in "waiting" until Go moves it to "ready"; Throw throws a text; Again saves with
// the current state not excluded. In "ready", -3 moves it on to "closing", which records every
// Data, -4 too but then throws, and a value of 100 or more waits for "closing" (saved again).
class Saver : public SdlProcess {
 public:
  explicit Saver(const SdlProcessId& parent) : SdlProcess(myType, parent) {
    if (!mInitialized) {
      initSdlStateMachine();
      mInitialized = true;
    }
  }
  void fireSignal(SdlSignal& s) override { FSM.fire(*this, mCurrentState, s); }

  void StartTransition(SdlSignal&) { nextState(waiting); }
  void waiting_Data(SdlSignal& s) {
    auto& data = static_cast<Data&>(s);
    if (data.value < 0) {
      saveSignal(s, false);
    } else {
      saveSignal(s);
    }
  }
  void waiting_Go(SdlSignal&) { nextState(ready); }
  void ready_Data(SdlSignal& s) {
    const int value = static_cast<Data&>(s).value;
    if (value >= 100) {
      saveSignal(s);
      return;
    }
    Recorder::instance().add(describe("saver", "data", value));
    // A negative value changes the state while the process replays.
    if (value == -2) {
      nextState(waiting);
    } else if (value == -3) {
      nextState(closing);
    } else if (value == -4) {
      nextState(closing);
      throw "failed after its change of state";
    }
  }
  void closing_Data(SdlSignal& s) {
    Recorder::instance().add(describe("saver", "data", static_cast<Data&>(s).value));
  }
  void ready_Go(SdlSignal&) { nextState(waiting); }
  void star_Throw(SdlSignal&) { throw "handler failed"; }
  void star_Stop(SdlSignal&) { stopProcess(true); }

  void initSdlStateMachine() {
    FSM.state(SdlState::start);
    FSM.input(SdlStartSig::myType.id);
    FSM.transition(&Saver::StartTransition, 1);
    FSM.state(waiting);
    FSM.input(Data::myType.id);
    FSM.transition(&Saver::waiting_Data, 1);
    FSM.input(Go::myType.id);
    FSM.transition(&Saver::waiting_Go, 1);
    FSM.state(ready);
    FSM.input(Data::myType.id);
    FSM.transition(&Saver::ready_Data, 1);
    FSM.input(Go::myType.id);
    FSM.transition(&Saver::ready_Go, 1);
    FSM.state(closing);
    FSM.input(Data::myType.id);
    FSM.transition(&Saver::closing_Data, 1);
    FSM.state(SdlState::star);
    FSM.input(Throw::myType.id);
    FSM.transition(&Saver::star_Throw, 1);
    FSM.input(Stop::myType.id);
    FSM.transition(&Saver::star_Stop, 1);
    FSM.definitionDone();
  }

  inline static SdlProcessType myType = SdlProcessControl::createProcessType("Saver", 0);
  inline static SdlStateMachine<Saver> FSM{myType.name(), myType.number(), 113};
  inline static SdlState waiting{"waiting"};
  inline static SdlState ready{"ready"};
  inline static SdlState closing{"closing"};
  inline static bool mInitialized = false;
};

// Arms Tick(key) for Data(key) with `sender` milliseconds, disarms it on Go(key), records ticks
// with their sender and tag.
class Timed : public SdlProcess {
 public:
  explicit Timed(const SdlProcessId& parent) : SdlProcess(myType, parent) {
    if (!mInitialized) {
      initSdlStateMachine();
      mInitialized = true;
    }
  }
  void fireSignal(SdlSignal& s) override { FSM.fire(*this, mCurrentState, s); }

  void StartTransition(SdlSignal&) { nextState(run); }
  void run_Data(SdlSignal& s) {
    auto& data = static_cast<Data&>(s);
    Tick tick(static_cast<std::uint32_t>(data.value));
    startTimer(tick, static_cast<unsigned>(data.sender));
    lastArmTag = s.mSdlSignalTag.tagId;
    lastActive = activeTimer(tick);
  }
  void run_Go(SdlSignal& s) {
    Tick tick(static_cast<std::uint32_t>(static_cast<Go&>(s).value));
    stopTimer(tick);
    lastActive = activeTimer(tick);
  }
  void run_Tick(SdlSignal& s) {
    auto& tick = static_cast<Tick&>(s);
    lastSender = tick.mSenderPid;
    lastTickTag = tick.mSdlSignalTag.tagId;
    Recorder::instance().add("tick " + std::to_string(tick.getTimerParm()));
  }

  void initSdlStateMachine() {
    FSM.state(SdlState::start);
    FSM.input(SdlStartSig::myType.id);
    FSM.transition(&Timed::StartTransition, 1);
    FSM.state(run);
    FSM.input(Data::myType.id);
    FSM.transition(&Timed::run_Data, 1);
    FSM.input(Go::myType.id);
    FSM.transition(&Timed::run_Go, 1);
    FSM.input(Tick::myType.id);
    FSM.transition(&Timed::run_Tick, 1);
    FSM.definitionDone();
  }

  inline static SdlProcessType myType = SdlProcessControl::createProcessType("Timed", 0);
  inline static SdlStateMachine<Timed> FSM{myType.name(), myType.number(), 113};
  inline static SdlState run{"run"};
  inline static bool mInitialized = false;
  inline static std::atomic<bool> lastActive{false};
  inline static std::atomic<std::uint32_t> lastArmTag{0};
  inline static std::atomic<std::uint32_t> lastTickTag{0};
  inline static SdlProcessId lastSender;
};

// Counts Data per sender (Data::sender) and keeps each sender's values in arrival order.
class Counter : public SdlProcess {
 public:
  static constexpr int kSenders = 4;
  explicit Counter(const SdlProcessId& parent) : SdlProcess(myType, parent) {
    if (!mInitialized) {
      initSdlStateMachine();
      mInitialized = true;
    }
  }
  void fireSignal(SdlSignal& s) override { FSM.fire(*this, mCurrentState, s); }
  void StartTransition(SdlSignal&) { nextState(run); }
  void run_Data(SdlSignal& s) {
    auto& data = static_cast<Data&>(s);
    seen[data.sender % kSenders].push_back(data.value);
    ++total;
  }
  void initSdlStateMachine() {
    FSM.state(SdlState::start);
    FSM.input(SdlStartSig::myType.id);
    FSM.transition(&Counter::StartTransition, 1);
    FSM.state(run);
    FSM.input(Data::myType.id);
    FSM.transition(&Counter::run_Data, 1);
    FSM.definitionDone();
  }
  inline static SdlProcessType myType = SdlProcessControl::createProcessType("Counter", 0);
  inline static SdlStateMachine<Counter> FSM{myType.name(), myType.number(), 113};
  inline static SdlState run{"run"};
  inline static bool mInitialized = false;
  // Written on the router thread; read by the test once `total` says every signal arrived.
  inline static std::vector<int> seen[kSenders];
  inline static std::atomic<int> total{0};
};

// A table whose declaration fails (input before any state).
class Faulty : public SdlProcess {
 public:
  explicit Faulty(const SdlProcessId& parent) : SdlProcess(myType, parent) {
    FSM.input(SdlStartSig::myType.id);
  }
  void fireSignal(SdlSignal& s) override { FSM.fire(*this, mCurrentState, s); }
  inline static SdlProcessType myType = SdlProcessControl::createProcessType("Faulty", 0);
  inline static SdlStateMachine<Faulty> FSM{myType.name(), myType.number(), 113};
};

}  // namespace runtime_test
