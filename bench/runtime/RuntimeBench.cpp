// Runtime throughput: signals per second between two plain processes on the router thread and
// between two threaded processes, and timer set-and-cancel per second. Prints a configuration
// line and one "name  ours" line per workload (ours in operations per second).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <type_traits>

#include "runtime/SdlProcess.h"
#include "runtime/SdlProcessControl.h"
#include "runtime/SdlRouter.h"
#include "runtime/SdlService.h"
#include "runtime/SdlStartSig.h"
#include "runtime/SdlStateMachine.h"
#include "runtime/SdlThreadedProcess.h"
#include "runtime/SdlTimer.h"
#include "runtime/SdlTimers.h"

namespace {

// Carries the number of hops still to go in a chain; createCopy clones the value.
class Hop : public SdlSignal {
 public:
  Hop() : SdlSignal(myType) {}
  explicit Hop(long left) : SdlSignal(myType), left(left) {}
  SdlSignal* createCopy() const override { return new Hop(*this); }
  long left = 0;
  // The signal type is registered once, as an inline static shared by every Hop.
  inline static SdlSignalTypeOf<Hop> myType{"BenchHop"};
};

class Alarm : public SdlTimer {
 public:
  Alarm() : SdlTimer(myType) {}
  SdlSignal* createCopy() const override { return new Alarm(*this); }
  inline static SdlSignalTypeOf<Alarm> myType{"BenchAlarm", SdlSignalType::TimerEvent};
};

// Counts chains that reached zero; it is atomic because bounce runs on runtime threads while main
// polls it.
std::atomic<long> gChainsDone{0};

// Answers Hop(n) with Hop(n - 1) to its sender until n reaches 0.
template <class Base>
class Bouncer : public Base {
 public:
  static constexpr bool kThreaded = std::is_same_v<Base, SdlThreadedProcess>;
  // Tag dispatch on kThreaded picks the private constructor that matches the base class.
  explicit Bouncer(const SdlProcessId& parent) : Bouncer(parent, std::bool_constant<kThreaded>{}) {}

  // Every signal goes through the one shared state table, keyed by the process's current state.
  void fireSignal(SdlSignal& s) override { fsm().fire(*this, this->mCurrentState, s); }
  // Moves to star, the only state that declares Hop as an input.
  void StartTransition(SdlSignal&) { this->nextState(SdlState::star); }
  // Replies to the sender with one hop fewer. A chain started at Hop(2) runs Hop(2), Hop(1),
  // Hop(0), so it handles three signals, which matches chains × (length + 1) in exchange.
  void bounce(SdlSignal& s) {
    auto& hop = static_cast<Hop&>(s);
    if (hop.left == 0) {
      ++gChainsDone;
      return;
    }
    Hop next(hop.left - 1);
    this->output(next, hop.mSenderPid);
  }

  // The process type is created once for each instantiation of Bouncer, through a function-local
  // static, with that instantiation's size.
  static SdlProcessType& type() {
    static SdlProcessType t = SdlProcessControl::createProcessType(
        kThreaded ? "BenchThreaded" : "BenchPlain", sizeof(Bouncer));
    return t;
  }
  static SdlStateMachine<Bouncer>& fsm() {
    static SdlStateMachine<Bouncer> table(type().name(), type().number(), 113);
    // The lambda runs once, on first use, and declares both states before definitionDone.
    static bool declared = [] {
      table.state(SdlState::start);
      table.input(SdlStartSig::myType.id);
      table.transition(&Bouncer::StartTransition, 1);
      table.state(SdlState::star);
      table.input(Hop::myType.id);
      table.transition(&Bouncer::bounce, 1);
      table.definitionDone();
      return true;
    }();
    (void)declared;
    return table;
  }

 private:
  // Both constructors call fsm() so the table exists before startProcess can deliver the start
  // signal.
  Bouncer(const SdlProcessId& parent, std::false_type) : Base(type(), parent) { fsm(); }
  Bouncer(const SdlProcessId& parent, std::true_type)
      : Base(type(), parent, true, nullptr, nullptr, CodeYellowTypeNone) {
    fsm();
    this->noThrYield = true;
  }
};

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `chains` exchanges of `length` hops each between two new processes; signals per second.
template <class Base>
double exchange(long chains, long length) {
  SdlProcessId root(SdlService::myNodeId, SdlService::myAppId, 2, 1);
  SdlProcessId a = (new Bouncer<Base>(root))->startProcess();
  SdlProcessId b = (new Bouncer<Base>(root))->startProcess();
  // Both processes must take their start transition into star before Hops arrive, since the start
  // state declares no Hop input.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The counter is reset because exchange runs once per workload.
  gChainsDone = 0;
  SdlSignalTag tag;
  tag.tagId = 1;
  auto start = std::chrono::steady_clock::now();
  for (long c = 0; c < chains; ++c) {
    Hop first(length);
    SdlService::sdlRouter->route(a, b, tag, kNormalPriority, first);
  }
  // Polling every 200 µs adds up to that much to the measured time.
  while (gChainsDone.load() < chains) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // For example, 64 chains of 30,000 hops count 64 × 30,001 = 1,920,064 signals.
  return static_cast<double>(chains * (length + 1)) / secondsSince(start);
}

double timerSetAndCancel(long rounds) {
  SdlTimers& timers = *SdlService::sdlTimers;
  SdlProcessId owner(SdlService::myNodeId, SdlService::myAppId, 6, 1);
  Alarm alarm;
  auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < rounds; ++i) {
    // The parameter cycles through 0..1023 and the duration through 5000..54999, so each round
    // varies the timer's value and its time.
    alarm.setTimerParm(static_cast<std::uint32_t>(i & 1023));
    timers.add(owner, alarm, 5000u + static_cast<unsigned>(i % 50000));
    // Each timer is removed right after it is added, so none should fire during the loop.
    timers.remove(owner, alarm);
  }
  return static_cast<double>(rounds) / secondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  // Every workload's size is multiplied by the scale.
  const long scale = argc > 1 ? std::atol(argv[1]) : 1;
  // The runtime writes its trace files even with the trace off: they go to a folder of the
  // benchmark's own, never into the current folder.
  char traceFolder[] = "/tmp/runtime-bench-XXXXXX";
  // mkdtemp replaces XXXXXX in place with a new, unique folder name.
  if (::mkdtemp(traceFolder) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  SdlService::traceFilePath((std::string(traceFolder) + "/").c_str(), nullptr);
  if (!SdlService::initService(1, 600, "TFTP", "localhost", 8004, 0, nullptr, 2, "bench", "a",
                               nullptr, nullptr, kMsgQueueCirc, nullptr) ||
      !SdlService::startService()) {
    std::fprintf(stderr, "runtime did not start\n");
    return 1;
  }
  std::printf("config  ring queues, trace off, scale %ld, %u hardware threads\n", scale,
              std::thread::hardware_concurrency());
  std::printf("%-36s  %12.0f\n", "plain_signals_per_s (1 chain)",
              exchange<SdlProcess>(1, 2000000 * scale));
  std::printf("%-36s  %12.0f\n", "plain_signals_per_s (64 chains)",
              exchange<SdlProcess>(64, 30000 * scale));
  std::printf("%-36s  %12.0f\n", "threaded_signals_per_s (1 chain)",
              exchange<SdlThreadedProcess>(1, 100000 * scale));
  std::printf("%-36s  %12.0f\n", "threaded_signals_per_s (64 chains)",
              exchange<SdlThreadedProcess>(64, 10000 * scale));
  std::printf("%-36s  %12.0f\n", "timer_set_and_cancel_per_s", timerSetAndCancel(1000000 * scale));
  std::printf("trace   %s\n", traceFolder);
  // std::_Exit does not flush stdio, so the results are flushed first.
  std::fflush(stdout);
  // The runtime's threads are never joined; leave without running static destructors.
  std::_Exit(0);
}
