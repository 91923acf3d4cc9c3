// The hook points through which the network area plugs its services into the core.
#include "runtime/SdlNetworkHooks.h"

#include <ace/INET_Addr.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "RuntimeFixture.h"
#include "TestProcesses.h"
#include "runtime/SdlProcessControl.h"

namespace runtime_test {
namespace {

// Records each start-up hook call as text and deletes every routed signal it receives. Process
// number 900 counts as the network service and 901 as the link control, so each routing test can
// aim at one hook.
class FakeHooks : public SdlNetworkHooks {
 public:
  // SdlNetworkHooks
  bool initResolverService(int numThreads) override {
    calls.push_back("resolver " + std::to_string(numThreads));
    return true;
  }
  bool initNetworkService(SdlMsgQueueType) override {
    calls.push_back("network");
    // A test sets networkStarts to false to make start-up fail at this step.
    return networkStarts;
  }
  void createLinkControl(const SdlProcessId& parent, const ACE_INET_Addr& listen) override {
    char address[64];
    listen.addr_to_string(address, sizeof address);
    calls.push_back("link " + std::to_string(parent.mSdlProcessNumber) + " " + address);
  }
  bool isNetworkProcess(SdlProcessNumber number) const override { return number == 900; }
  void enqueueNetworkSignal(SdlSignal* signal) override { take("network", signal); }
  bool isLinkControl(SdlProcessNumber number) const override { return number == 901; }
  void enqueueLinkControlSignal(SdlSignal* signal) override { take("linkcontrol", signal); }
  void enqueueResolverSignal(SdlSignal* signal) override { take("resolver", signal); }
  int sendRemote(SdlSignal* signal) override {
    take("remote", signal);
    return 0;
  }
  void processStopped(const SdlProcessId& pid) override {
    std::scoped_lock guard(lock);
    stopped.push_back(pid);
  }
  int registerLinkStatus(const SdlProcessId&, SdlLinkId) override { return 0; }
  // The process test expects this nonzero result to come back from unregisterLinkStatus as false.
  int unregisterLinkStatus(const SdlProcessId&, SdlLinkId) override { return -5; }
  int getLinkServiceState(SdlNodeId, SdlAppId, std::uint32_t) override { return 0; }
  // getSdlTCPService must return exactly this id after start-up.
  SdlProcessId tcpServicePid() const override { return SdlProcessId(1, 600, 900, 1); }
  SdlProcessId sslTcpServicePid() const override { return SdlProcessId(); }
  SdlProcessId udpServicePid() const override { return SdlProcessId(); }

  // Routing can call this from other threads, hence the lock; the fake takes each signal and
  // deletes it.
  void take(const char* where, SdlSignal* signal) {
    std::scoped_lock guard(lock);
    taken.push_back(where);
    delete signal;
  }
  std::vector<std::string> takenSoFar() {
    std::scoped_lock guard(lock);
    return taken;
  }

  bool networkStarts = true;
  std::vector<std::string> calls;
  std::mutex lock;
  std::vector<std::string> taken;     // guarded by lock
  std::vector<SdlProcessId> stopped;  // guarded by lock
};

TEST(SdlNetworkHooksTest, StartUpCreatesTheServicesInOrder) {
  auto* hooks = new FakeHooks;
  SdlService::installNetworkHooks(hooks);
  ASSERT_TRUE(SdlService::initService(1, 600, "TFTP", "localhost", 8004, 0, new CapturingLog, 7,
                                      "1.0", "a", nullptr, nullptr, kMsgQueueCirc, nullptr));
  EXPECT_EQ(hooks->calls,
            (std::vector<std::string>{"resolver 2", "network", "link 1 127.0.0.1:8004"}));
  EXPECT_EQ(SdlService::getSdlTCPService(), SdlProcessId(1, 600, 900, 1));
}

TEST(SdlNetworkHooksTest, ANetworkServiceThatFailsFailsTheStartUp) {
  auto* hooks = new FakeHooks;
  hooks->networkStarts = false;
  SdlService::installNetworkHooks(hooks);
  EXPECT_FALSE(SdlService::initService(1, 600, "TFTP", "localhost", 8004, 0, new CapturingLog, 2,
                                       "1.0", "a", nullptr, nullptr, kMsgQueueCirc, nullptr));
}

class RoutedTest : public RuntimeTest {
 protected:
  void SetUp() override {
    // The hooks are installed before the base SetUp, so the runtime built there uses them.
    hooks = new FakeHooks;
    SdlService::installNetworkHooks(hooks);
    RuntimeTest::SetUp();
  }
  void route(const SdlProcessId& to) {
    Ping ping(0);
    SdlSignalTag tag;
    tag.tagId = 1;
    // The sender is the same on every call; only the destination changes.
    SdlService::sdlRouter->route(SdlProcessId(1, 600, 2, 1), to, tag, kNormalPriority, ping);
  }
  FakeHooks* hooks = nullptr;
};

TEST_F(RoutedTest, TheRouterHandsSignalsToTheServicesThatOwnTheirDestination) {
  start();
  // 900 goes to the network hook, 901 to the link control, unknown process 5 on node 1 to the
  // resolver, and node 2 to sendRemote.
  route(SdlProcessId(1, 600, 900, 3));
  route(SdlProcessId(1, 600, 901, 1));
  route(SdlProcessId(1, 600, 5, 1));
  route(SdlProcessId(2, 600, 7, 1));
  // Routing does not finish inside route(), so the test waits for all four signals before it
  // checks their order.
  ASSERT_TRUE(waitUntil([&] { return hooks->takenSoFar().size() == 4; }));
  EXPECT_EQ(hooks->takenSoFar(),
            (std::vector<std::string>{"network", "linkcontrol", "resolver", "remote"}));
}

TEST_F(RoutedTest, AStoppingProcessIsReportedToTheLinkControl) {
  SdlProcessId echo = createProcess<PlainEcho>(SdlProcessId(1, 600, 2, 1));
  SdlProcessBase* process = SdlProcessControl::getProcessInstance(echo);
  // The fake returns 0 for register, which the process reports as true, and -5 for unregister,
  // which it reports as false.
  EXPECT_TRUE(process->registerLinkStatus(SdlLinkId{2, 600}));
  EXPECT_FALSE(process->unregisterLinkStatus(SdlLinkId{2, 600}));
  process->stopProcess(true);
  // processStopped must have been called with the process's own id; the list is read under the
  // fake's lock.
  std::scoped_lock guard(hooks->lock);
  EXPECT_EQ(hooks->stopped, std::vector<SdlProcessId>{echo});
}

// No hooks are installed here; the expected log lines show that both signals are dropped.
TEST_F(RuntimeTest, WithoutHooksSignalsForTheResolverOrOtherNodesAreTracedAndDeleted) {
  start();
  Ping ping(0);
  SdlSignalTag tag;
  SdlService::sdlRouter->route(SdlProcessId(1, 600, 2, 1), SdlProcessId(1, 600, 5, 1), tag,
                               kNormalPriority, ping);
  SdlService::sdlRouter->route(SdlProcessId(1, 600, 2, 1), SdlProcessId(2, 600, 7, 1), tag,
                               kNormalPriority, ping);
  // Process 5 on the local node needs the resolver, and node 2 needs a remote link, so each of the
  // two signals produces one of these messages.
  EXPECT_TRUE(log->waitFor("No resolver service: signal deleted"));
  EXPECT_TRUE(log->waitFor("Remote SdlLink not active"));
}

}  // namespace
}  // namespace runtime_test
