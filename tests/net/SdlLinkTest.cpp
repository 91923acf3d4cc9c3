// The link between runtime nodes: the message framing helpers, signal marshalling with its
// bounds, the administration and queries of the link control, and two runtime nodes in two
// processes linked over loopback exchanging signals, with the status queries and the watchers'
// in-service and out-of-service signals.
#include <filesystem>
#include <fstream>
#include <list>
#include <sstream>
#include <string>

#include "LinkTestSignals.h"
#include "NetFixture.h"
#include "net/SdlLinkControl.h"
#include "net/SdlLinkHandler.h"
#include "net/SdlLinkSigs.h"
#include "platform/PlatformPath.h"
#include "support/ChildProcess.h"
#include "support/PrivateNetwork.h"
#include "support/TempRoot.h"

namespace net_test {
namespace {

// Keeps the link signals it receives.
class LinkWatcher : public SdlProcess {
 public:
  explicit LinkWatcher(const SdlProcessId& parent) : SdlProcess(myType, parent) {
    if (!mInitialized) {
      FSM.state(SdlState::start);
      FSM.input(SdlStartSig::myType.id);
      FSM.transition(&LinkWatcher::StartTransition, 1);
      FSM.state(idle);
      for (SdlSignalId id : {SdlLinkISV::myType.id, SdlLinkOOS::myType.id, LinkPing::myType.id,
                             LinkOther::myType.id}) {
        FSM.input(id);
        FSM.transition(&LinkWatcher::record, 1);
      }
      FSM.definitionDone();
      mInitialized = true;
    }
  }
  void fireSignal(SdlSignal& s) override { FSM.fire(*this, mCurrentState, s); }
  void StartTransition(SdlSignal&) { nextState(idle); }
  void record(SdlSignal& s) {
    std::scoped_lock guard(m_lock);
    m_inbox.emplace_back(s.createCopy());
  }
  template <class S>
  std::unique_ptr<S> waitFor(std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    std::unique_ptr<S> found;
    runtime_test::waitUntil(
        [&] {
          std::scoped_lock guard(m_lock);
          for (auto it = m_inbox.begin(); it != m_inbox.end(); ++it) {
            if ((*it)->mSignalId == S::myType.id) {
              found.reset(static_cast<S*>(it->release()));
              m_inbox.erase(it);
              return true;
            }
          }
          return false;
        },
        limit);
    return found;
  }
  void send(SdlSignal& s, const SdlProcessId& to) { output(s, to); }

  inline static SdlProcessType myType = SdlProcessControl::createProcessType("LinkWatcher", 0);
  inline static SdlStateMachine<LinkWatcher> FSM{myType.name(), myType.number(), 113};
  inline static SdlState idle{"idle"};
  inline static bool mInitialized = false;

 private:
  std::mutex m_lock;
  std::deque<std::unique_ptr<SdlSignal>> m_inbox;  // guarded by m_lock
};

// --- marshalling

class SdlLinkMarshalTest : public NetTest {};

TEST_F(SdlLinkMarshalTest, SignalsRoundTripAndMalformedImagesGiveNoSignal) {
  LinkPing ping;
  ping.text = "payload";
  ping.mSenderPid = SdlProcessId(1, 600, 7, 3);
  ping.mDestinationPid = SdlProcessId(1, 600, "LinkEcho", 0, 1);
  char buffer[1024];
  const int length = SdlLinkHandler::toByteStream(&ping, buffer, sizeof buffer);
  ASSERT_GT(length, 12);
  std::unique_ptr<SdlSignal> back(SdlLinkHandler::fromByteStream(buffer, length));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->mSignalId, LinkPing::myType.id);
  EXPECT_EQ(static_cast<LinkPing&>(*back).text, "payload");
  EXPECT_EQ(back->mSenderPid.mSdlProcessInstance, 3u);

  for (int cut = 0; cut < length; ++cut) {
    std::unique_ptr<SdlSignal> part(SdlLinkHandler::fromByteStream(buffer, cut));
    EXPECT_FALSE(part) << cut;
  }
  // A name length beyond 254, and a type this node does not know.
  std::string longName(buffer, static_cast<size_t>(length));
  longName[0] = 0;
  longName[1] = 0;
  longName[2] = 0;
  longName[3] = static_cast<char>(255);
  EXPECT_FALSE(SdlLinkHandler::fromByteStream(longName.data(), length));
  // A destination name of 254 bytes is taken; one of 255 is not.
  const auto get32 = [](const char* at) {
    return static_cast<std::uint32_t>(
        static_cast<unsigned char>(at[0]) << 24 | static_cast<unsigned char>(at[1]) << 16 |
        static_cast<unsigned char>(at[2]) << 8 | static_cast<unsigned char>(at[3]));
  };
  const std::size_t destinationAt = 4 + get32(buffer);
  const std::size_t restAt = destinationAt + 4 + get32(buffer + destinationAt);
  for (const std::uint32_t size : {254u, 255u}) {
    SCOPED_TRACE(size);
    const std::string name(size, 'd');
    std::string image(buffer, destinationAt);
    for (const int shift : {24, 16, 8, 0}) {
      image += static_cast<char>(size >> shift & 0xff);
    }
    image += name + std::string(buffer + restAt, static_cast<std::size_t>(length) - restAt);
    std::unique_ptr<SdlSignal> named(
        SdlLinkHandler::fromByteStream(image.data(), static_cast<int>(image.size())));
    ASSERT_EQ(named != nullptr, size == 254);
    if (named) {
      EXPECT_EQ(std::string(named->mDestinationPid.processName()), name);
    }
  }
  std::string unknown(buffer, static_cast<size_t>(length));
  unknown[4] = 'X';
  EXPECT_FALSE(SdlLinkHandler::fromByteStream(unknown.data(), length));
  EXPECT_TRUE(log->waitFor("Signal not supported by this node."));
  // A signal larger than the buffer is not marshalled.
  ping.text.assign(2000, 'b');
  EXPECT_EQ(SdlLinkHandler::toByteStream(&ping, buffer, sizeof buffer), 0);
}

// --- administration and queries

class SdlLinkAdminTest : public NetTest {
 protected:
  SdlLinkControl& control() { return *SdlNetworkHooksImpl::install()->linkControl(); }
};

TEST_F(SdlLinkAdminTest, AddRemoveStartStopAndTheirReturnCodes) {
  SdlLinkControl& links = control();
  // This node is 1/600: an id is this node's own only when both parts match, and is refused
  // when either part is 0; a refused id makes no link.
  struct AddCase {
    SdlNodeId node;
    SdlAppId app;
    int result;
  };
  for (const AddCase& c :
       {AddCase{1, 600, SdlLinkControl::LocalLinkId}, AddCase{0, 600, SdlLinkControl::ZeroLinkId},
        AddCase{3, 0, SdlLinkControl::ZeroLinkId}, AddCase{0, 0, SdlLinkControl::ZeroLinkId},
        AddCase{1, 601, SdlLinkControl::Ok}, AddCase{2, 600, SdlLinkControl::Ok}}) {
    SCOPED_TRACE(std::to_string(c.node) + "/" + std::to_string(c.app));
    const std::size_t mark = log->lines().size();
    EXPECT_EQ(links.add(c.node, c.app, "127.0.0.1", 9000), c.result);
    const std::string refused =
        "LinkAdmin - add - Invalid LinkId. NodeId: " + std::to_string(c.node) +
        ", AppId: " + std::to_string(c.app);
    std::size_t traced = 0;
    const auto lines = log->lines();
    for (std::size_t i = mark; i < lines.size(); ++i) {
      traced += lines[i].text.find(refused) != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(traced, c.result == SdlLinkControl::Ok ? 0u : 1u);
    EXPECT_EQ(links.getLinkAdminState(c.node, c.app), c.result == SdlLinkControl::Ok
                                                          ? SdlLinkControl::Disabled
                                                          : SdlLinkControl::NotProvisioned);
    if (c.result == SdlLinkControl::Ok) {
      EXPECT_EQ(links.remove(c.node, c.app), SdlLinkControl::Ok);
    }
  }
  EXPECT_EQ(links.add(3, 600, "peer-host", 9000), SdlLinkControl::Ok);
  EXPECT_EQ(links.add(3, 600, "peer-host", 9000), SdlLinkControl::DuplicateLinkId);
  EXPECT_EQ(links.startLink(3, 600), SdlLinkControl::LinkControlNotActive);
  EXPECT_EQ(links.getLinkAdminState(3, 600), SdlLinkControl::Disabled);
  EXPECT_EQ(links.getLinkAdminState(4, 600), SdlLinkControl::NotProvisioned);
  EXPECT_EQ(links.getLinkServiceState(3, 600, 0), SdlLinkControl::OutOfService);
  EXPECT_EQ(links.getLinkServiceState(4, 600, 0), SdlLinkControl::ServiceStateUnknown);
  char name[8];
  links.getRemoteHostname(3, 600, name, sizeof name);
  EXPECT_STREQ(name, "PEER-H");
  std::list<SdlLinkControl::SdlLinkElement> all;
  links.getAllLinks(all);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all.front().nodename, "PEER-HOST");
  EXPECT_EQ(all.front().port, 9000);
  EXPECT_EQ(links.stopLink(5, 600), SdlLinkControl::NotFound);
  EXPECT_EQ(links.remove(3, 600), SdlLinkControl::Ok);
  EXPECT_EQ(links.remove(3, 600), SdlLinkControl::NotFound);
  // Each refusal says what was refused.
  for (const char* refused : {"LinkAdmin - add - Duplicate Links. NodeId: 3, AppId: 600",
                              "LinkAdmin - Stop Sdl Link - Invalid Link Id - NodeId: 5, AppId: 600",
                              "LinkAdmin - Remove Sdl Link - Invalid Link Id - NodeId: 3, AppId: "
                              "600"}) {
    EXPECT_EQ(log->find(refused).size(), 1u) << refused;
  }
  EXPECT_STREQ(SdlLinkControl::returnCodeToString(-5), "EntryNotFound");
  EXPECT_STREQ(SdlLinkControl::serviceStateToString(1), "OutOfService");
  EXPECT_STREQ(SdlLinkControl::adminStateToString(0), "Enabled");
  // A remote send without a link fails and the router says so.
  LinkPing ping;
  owner->send(ping, SdlProcessId(9, 600, 7, 1));
  EXPECT_TRUE(log->waitFor("Remote SdlLink not active"));
}

// --- two nodes in two processes

// A second node starting while the whole suite runs in parallel can take well over the usual
// ten seconds to come up and link.
constexpr std::chrono::seconds kLoadedMachine{40};

class SdlLinkNodesTest : public NetTest {
 protected:
  void SetUp() override {
    const std::string failed = qtftp::test::PrivateNetwork::enter();
    if (!failed.empty()) {
      GTEST_SKIP() << failed;
    }
    // The link listen opens its firewall port through the port-preference stand-in.
    root.makeDir("/tmp");
    const std::string socketPath = platform::platformPath("/tmp/ipprefs.socket");
    standIn = std::make_unique<qtftp::test::ChildProcess>(
        std::vector<std::string>{"python3", QTFTP_SOURCE_DIR "/tools/ipprefsd", "--socket",
                                 socketPath, "--log", (root.path() / "ipprefs.log").string()});
    ASSERT_TRUE(qtftp::test::waitUntil([&] { return std::filesystem::exists(socketPath); },
                                       kLoadedMachine));
    NetTest::SetUp();
    watcher = new LinkWatcher(SdlProcessId(SdlService::myNodeId, SdlService::myAppId, 2, 1));
    watcherPid = watcher->startProcess();
  }
  SdlLinkControl& control() { return *SdlNetworkHooksImpl::install()->linkControl(); }

  qtftp::test::TempRoot root;
  std::unique_ptr<qtftp::test::ChildProcess> standIn;
  LinkWatcher* watcher = nullptr;
  SdlProcessId watcherPid;
};

TEST_F(SdlLinkNodesTest, TwoNodesLinkOverLoopbackExchangeSignalsAndReportTheirState) {
  SdlLinkControl& links = control();
  ASSERT_TRUE(links.startAcceptor());
  // By name: the link resolves it before it waits for the peer.
  ASSERT_EQ(links.add(2, 600, "localhost", 8005), SdlLinkControl::Ok);
  ASSERT_EQ(links.allowSignal(2, 600, "LinkPing"), SdlLinkControl::Ok);
  SdlLinkId peer;
  peer.nodeId = 2;
  peer.appId = 600;
  ASSERT_EQ(links.registerLinkStatus(watcherPid, peer), SdlLinkControl::Ok);
  ASSERT_EQ(links.startLink(2, 600), SdlLinkControl::Ok);
  auto node2 = std::make_unique<qtftp::test::ChildProcess>(
      std::vector<std::string>{QTFTP_LINK_PEER, "2", "8005", "1", "8004"},
      (root.path() / "peer.log").string());
  ASSERT_TRUE(node2->started());

  auto isv = watcher->waitFor<SdlLinkISV>(kLoadedMachine);
  ASSERT_TRUE(isv);
  EXPECT_EQ(isv->sdlLinkId.nodeId, 2u);
  EXPECT_EQ(links.getLinkServiceState(2, 600, 0), SdlLinkControl::InService);
  EXPECT_EQ(links.getLinkServiceState(2, 600, 99), SdlLinkControl::OutOfService);
  EXPECT_EQ(links.getLinkAdminState(2, 600), SdlLinkControl::Enabled);
  std::list<SdlLinkControl::SdlLinkElement> all;
  links.getAllLinks(all);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all.front().linkServiceState, SdlLinkControl::InService);

  LinkPing ping;
  ping.text = "hello";
  watcher->send(ping, SdlProcessId(2, 600, "LinkEcho", 0, 1));
  auto answer = watcher->waitFor<LinkPing>(kLoadedMachine);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text, "hello back");
  EXPECT_EQ(answer->mSenderPid.mSdlNodeId, 2u);
  // The peer's other signal type is not admitted over this link.
  EXPECT_TRUE(log->waitFor("signal LinkOther is not registered for the link"));
  EXPECT_FALSE(watcher->waitFor<LinkOther>(std::chrono::milliseconds(200)));

  node2->stop();
  EXPECT_TRUE(watcher->waitFor<SdlLinkOOS>(kLoadedMachine));
  EXPECT_EQ(links.getLinkServiceState(2, 600, 0), SdlLinkControl::OutOfService);
}

}  // namespace
}  // namespace net_test
