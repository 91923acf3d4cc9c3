// A second runtime node for the link tests, run as its own process: node <id> on link port
// <port>, linked to node <peer id> at 127.0.0.1:<peer port>, admitting LinkPing, with a LinkEcho
// process; it runs until SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "LinkTestSignals.h"
#include "net/SdlLinkControl.h"
#include "net/SdlNetworkHooksImpl.h"
#include "runtime/RuntimeFixture.h"
#include "runtime/SdlProcess.h"
#include "runtime/SdlProcessControl.h"
#include "runtime/SdlStartSig.h"
#include "runtime/SdlStateMachine.h"

namespace net_test {

// Only this node knows the process: the other addresses it by name.
// Answers every LinkPing with a LinkOther and then the ping's text plus " back".
class LinkEcho : public SdlProcess {
 public:
  explicit LinkEcho(const SdlProcessId& parent) : SdlProcess(myType, parent) {
    if (!mInitialized) {
      FSM.state(SdlState::start);
      FSM.input(SdlStartSig::myType.id);
      FSM.transition(&LinkEcho::StartTransition, 1);
      FSM.state(idle);
      FSM.input(LinkPing::myType.id);
      FSM.transition(&LinkEcho::echo, 1);
      FSM.definitionDone();
      mInitialized = true;
    }
  }
  void fireSignal(SdlSignal& s) override { FSM.fire(*this, mCurrentState, s); }
  void StartTransition(SdlSignal&) { nextState(idle); }
  void echo(SdlSignal& s) {
    LinkOther other;
    other.text = "not admitted";
    output(other, s.mSenderPid);
    LinkPing answer;
    answer.text = static_cast<LinkPing&>(s).text + " back";
    output(answer, s.mSenderPid);
  }

  inline static SdlProcessType myType = SdlProcessControl::createProcessType("LinkEcho", 0);
  inline static SdlStateMachine<LinkEcho> FSM{myType.name(), myType.number(), 113};
  inline static SdlState idle{"idle"};
  inline static bool mInitialized = false;
};

}  // namespace net_test

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s node port peer-node peer-port\n", argv[0]);
    return 2;
  }
  const unsigned node = static_cast<unsigned>(std::atoi(argv[1]));
  const int port = std::atoi(argv[2]);
  const unsigned peer = static_cast<unsigned>(std::atoi(argv[3]));
  const int peerPort = std::atoi(argv[4]);
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  SdlNetworkHooksImpl* hooks = SdlNetworkHooksImpl::install();
  auto* log = new runtime_test::CapturingLog;
  if (!SdlService::initService(node, 600, "TFTP", "localhost", port, 0, log, 2, "1.0", "a", nullptr,
                               nullptr, kMsgQueueCirc, nullptr) ||
      !SdlService::startService()) {
    return 1;
  }
  SdlLinkControl* control = hooks->linkControl();
  auto* echo = new net_test::LinkEcho(SdlProcessId(node, 600, 2, 1));
  echo->startProcess();
  control->startAcceptor();
  control->add(peer, 600, "127.0.0.1", peerPort);
  control->allowSignal(peer, 600, "LinkPing");
  control->startLink(peer, 600);
  std::puts("peer node running");
  std::fflush(stdout);
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  int received = 0;
  sigwait(&term, &received);
  std::_Exit(0);
}
