// The link between runtime nodes: the message framing helpers, signal marshalling with its
// bounds, the administration and queries of the link control, two runtime nodes in two
// processes linked over loopback exchanging signals, with the status queries and the watchers'
// in-service and out-of-service signals, and raw peers standing in for the other node: which
// side connects, the first message, version, polls and signals a peer must send, and the
// back-off of a peer's name that never resolves, on a clock turned by hand.
#include <sys/socket.h>
#include <sys/times.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "LinkTestSignals.h"
#include "NetFixture.h"
#include "RawPeer.h"
#include "net/SdlLinkControl.h"
#include "net/SdlLinkHandler.h"
#include "net/SdlLinkSigs.h"
#include "net/SdlLinkTrace.h"
#include "net/SdlNetworkService.h"
#include "platform/PlatformPath.h"
#include "runtime/SdlTime.h"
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

// The captured lines from the `mark`th on whose text holds `text`.
std::size_t tracedSince(runtime_test::CapturingLog& log, std::size_t mark,
                        const std::string& text) {
  std::size_t traced = 0;
  const auto lines = log.lines();
  for (std::size_t i = mark; i < lines.size(); ++i) {
    traced += lines[i].text.find(text) != std::string::npos ? 1 : 0;
  }
  return traced;
}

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

// The three names of a marshalled signal, read back from its image.
struct ImageNames {
  std::string type;
  std::string destination;
  std::string source;
};

ImageNames namesOf(const char* image, int length) {
  ImageNames names;
  size_t pos = 0;
  for (std::string* name : {&names.type, &names.destination, &names.source}) {
    std::uint32_t size = 0;
    if (!sdl_link::get32(image, static_cast<size_t>(length), pos, size)) {
      break;
    }
    name->assign(image + pos, size);
    pos += size;
  }
  return names;
}

TEST_F(SdlLinkMarshalTest, TheSenderIsNamedOnlyToAnotherApplicationAndNamesAreCutAt254) {
  const std::string longName(300, 'n');
  struct Case {
    const char* name;
    SdlAppId destinationApp;
    std::string destination;
    std::string expectedSource;
    std::string expectedDestination;
  };
  const Case cases[] = {
      {"same application", 600, "LinkEcho", "", "LinkEcho"},
      {"other application", 601, "LinkEcho", "LinkSender", "LinkEcho"},
      {"long destination name", 600, longName, "", longName.substr(0, 254)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkPing ping;
    ping.mSenderPid = SdlProcessId(1, 600, "LinkSender", 0, 2);
    ping.mDestinationPid = SdlProcessId(2, c.destinationApp, c.destination.c_str(), 0, 1);
    char buffer[2048];
    const int length = SdlLinkHandler::toByteStream(&ping, buffer, sizeof buffer);
    ASSERT_GT(length, 0);
    const ImageNames names = namesOf(buffer, length);
    EXPECT_EQ(names.type, "LinkPing");
    EXPECT_EQ(names.destination, c.expectedDestination);
    EXPECT_EQ(names.source, c.expectedSource);
  }
}

// A name length above 254 gives no signal and an error trace that says which name it was.
TEST_F(SdlLinkMarshalTest, ANameLongerThan254GivesNoSignalAndSaysWhichName) {
  LinkPing ping;
  ping.mSenderPid = SdlProcessId(1, 600, "LinkSender", 0, 2);
  ping.mDestinationPid = SdlProcessId(2, 601, "LinkEcho", 0, 1);
  char buffer[1024];
  const int length = SdlLinkHandler::toByteStream(&ping, buffer, sizeof buffer);
  ASSERT_GT(length, 0);
  const ImageNames names = namesOf(buffer, length);
  const std::string data(
      buffer + 12 + names.type.size() + names.destination.size() + names.source.size(),
      buffer + length);
  const std::string tooLong(255, 'n');
  struct Case {
    const char* name;
    ImageNames names;
    const char* trace;
  };
  const Case cases[] = {
      {"signal name",
       {tooLong, names.destination, names.source},
       "SdlLinkHandler::fromByteStream - signal name len error. SHOULD NEVER HAPPEN."},
      {"destination",
       {names.type, tooLong, names.source},
       "SdlLinkHandler::fromByteStream - Destination Process Name len error. SHOULD NEVER "
       "HAPPEN."},
      {"source",
       {names.type, names.destination, tooLong},
       "SdlLinkHandler::fromByteStream - Source Process Name len error. SHOULD NEVER HAPPEN."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string image;
    for (const std::string* name : {&c.names.type, &c.names.destination, &c.names.source}) {
      sdl_link::put32(image, static_cast<std::uint32_t>(name->size()));
      image += *name;
    }
    image += data;
    const std::size_t mark = log->lines().size();
    EXPECT_FALSE(SdlLinkHandler::fromByteStream(image.data(), static_cast<int>(image.size())));
    ASSERT_TRUE(log->waitFor(c.trace));
    std::vector<std::string> traced;
    const auto lines = log->lines();
    for (std::size_t i = mark; i < lines.size(); ++i) {
      if (lines[i].body.find("fromByteStream") != std::string::npos) {
        traced.push_back(lines[i].body);
      }
    }
    ASSERT_EQ(traced.size(), 1u);
    EXPECT_NE(traced[0].find(c.trace), std::string::npos) << traced[0];
  }
}

// An image cut anywhere (in a name's length, in a name, in the payload) gives no signal and no
// name-length error: that line is only for a length above 254, which ends the lines looked at.
TEST_F(SdlLinkMarshalTest, ACutImageGivesNoSignalAndTracesNoNameLengthError) {
  LinkPing ping;
  ping.text = "payload";
  ping.mSenderPid = SdlProcessId(1, 600, "LinkSender", 0, 2);
  ping.mDestinationPid = SdlProcessId(2, 601, "LinkEcho", 0, 1);
  char buffer[1024];
  const int length = SdlLinkHandler::toByteStream(&ping, buffer, sizeof buffer);
  ASSERT_GT(length, 0);
  ASSERT_FALSE(namesOf(buffer, length).source.empty());  // all three names are in the image
  const std::size_t mark = log->lines().size();
  for (int cut = 0; cut < length; ++cut) {
    EXPECT_FALSE(std::unique_ptr<SdlSignal>(SdlLinkHandler::fromByteStream(buffer, cut))) << cut;
  }
  std::string tooLong(buffer, static_cast<size_t>(length));
  tooLong[3] = static_cast<char>(255);
  EXPECT_FALSE(SdlLinkHandler::fromByteStream(tooLong.data(), length));
  const std::string lengthError =
      "SdlLinkHandler::fromByteStream - signal name len error. SHOULD NEVER HAPPEN.";
  ASSERT_TRUE(log->waitFor(lengthError));
  std::vector<std::string> traced;
  const auto lines = log->lines();
  for (std::size_t i = mark; i < lines.size(); ++i) {
    if (lines[i].body.find("fromByteStream") != std::string::npos ||
        lines[i].body.find("Signal not supported") != std::string::npos) {
      traced.push_back(lines[i].body);
    }
  }
  EXPECT_EQ(traced, std::vector<std::string>{lengthError});
}

class SdlLinkTraceTest : public runtime_test::RuntimeTest {};

// The link's state lines are written only while the signal trace and its link-state switch are
// on, as "LnkState" lines; its error lines always, as runtime errors.
TEST_F(SdlLinkTraceTest, StateLinesNeedTheLinkStateSwitchAndErrorLinesNothing) {
  struct Case {
    const char* name;
    int traceFlag;
    unsigned dataFlags;
    bool stateTraced;
  };
  const Case cases[] = {
      {"switched on", 1, SdlSystemLog::traceSdlLinkState, true},
      {"every other switch", 1, ~SdlSystemLog::traceSdlLinkState, false},
      {"trace off", 0, SdlSystemLog::traceSdlLinkState, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SdlService::mTraceFlag = c.traceFlag;
    SdlService::mTraceDataFlags = c.dataFlags;
    const std::size_t mark = log->lines().size();
    linkStateTrace("<state> NodeId: %u, TCPAddr[%s:%d]", 2u, "10.9.0.2", 2555);
    linkErrorTrace("<error> NodeId: %u", 3u);
    std::vector<std::string> traced;
    const auto lines = log->lines();
    for (std::size_t i = mark; i < lines.size(); ++i) {
      traced.push_back(std::string(SdlSystemLog::traceTypeString(lines[i].type)) + lines[i].body);
    }
    std::vector<std::string> expected;
    if (c.stateTraced) {
      expected.push_back("LnkState <state> NodeId: 2, TCPAddr[10.9.0.2:2555]");
    }
    expected.push_back("SdlError <error> NodeId: 3");
    EXPECT_EQ(traced, expected);
  }
}

// A marshalled signal must be shorter than its buffer: one byte less is taken whole, one equal to
// it is refused with the error trace and the error alarm.
TEST_F(SdlLinkMarshalTest, ASignalImageMustBeShorterThanItsBuffer) {
  std::vector<char> buffer(sdl_link::kMaxMessage);
  LinkPing ping;
  ping.mDestinationPid = SdlProcessId(2, 600, "LinkEcho", 0, 1);
  const int empty = SdlLinkHandler::toByteStream(&ping, buffer.data(), sdl_link::kMaxMessage);
  ASSERT_GT(empty, 0);
  ping.text.assign(static_cast<size_t>(sdl_link::kMaxSignalImage - 1 - empty), 't');
  EXPECT_EQ(SdlLinkHandler::toByteStream(&ping, buffer.data(), sdl_link::kMaxSignalImage),
            sdl_link::kMaxSignalImage - 1);
  EXPECT_TRUE(log->find("Marshalled data size").empty());

  ping.text += 't';
  EXPECT_EQ(SdlLinkHandler::toByteStream(&ping, buffer.data(), sdl_link::kMaxSignalImage), 0);
  const std::string refused =
      "!!!! Marshalled data size >= Marshal buffer size. MsgName: LinkPing, MsgSize: 49992, "
      "MarshallDataBuffer: 49992";
  ASSERT_TRUE(log->waitFor(refused));
  ASSERT_TRUE(runtime_test::waitUntil([&] { return log->find(refused).size() == 2; }));
  const auto lines = log->find(refused);
  EXPECT_EQ(lines[0].type, SdlSystemLog::SdlError);
  EXPECT_EQ(lines[1].type, SdlSystemLog::AlarmErr);
}

TEST(SdlLinkMessagesTest, ControlMessagesCarryTheSendersIdsAndVersionTextsInFieldsOf256) {
  const auto fields = [](const std::string& message) {
    std::vector<std::uint32_t> values;
    size_t pos = 0;
    std::uint32_t value = 0;
    while (values.size() < 4 && sdl_link::get32(message.data(), message.size(), pos, value)) {
      values.push_back(value);
    }
    return values;
  };
  const std::vector<std::uint32_t> poll{16, PollReq, 7, 600};
  EXPECT_EQ(fields(sdl_link::idMessage(PollReq, 7, 600)), poll);
  EXPECT_EQ(sdl_link::idMessage(PollReq, 7, 600).size(), 16u);

  struct Case {
    size_t length;
    size_t kept;
  };
  for (const Case& c : {Case{254, 254}, Case{255, 255}, Case{256, 255}, Case{300, 255}}) {
    SCOPED_TRACE(c.length);
    const std::string version(c.length, 'v');
    const std::string protocol(c.length, 'p');
    const std::string message = sdl_link::versionMessage(7, 600, version, protocol);
    ASSERT_EQ(message.size(), 528u);
    EXPECT_EQ(fields(message), (std::vector<std::uint32_t>{528, VersionInfo, 7, 600}));
    std::string expected = version.substr(0, c.kept);
    expected.resize(256, '\0');
    EXPECT_EQ(message.substr(16, 256), expected);
    expected = protocol.substr(0, c.kept);
    expected.resize(256, '\0');
    EXPECT_EQ(message.substr(272, 256), expected);
  }
}

// --- the wire protocol on a connection with a raw peer

class SdlLinkProtocolTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    auto rsp = listenWith("SdlLinkProtocol");
    ASSERT_TRUE(rsp);
    port = rsp->port;
  }
  // A link connection from `peer`, acknowledged and active: a header-only message from the peer
  // has come to the owner whole, as one indication.
  SdlProcessId accept(RawPeer& peer) {
    if (!peer.connect("127.0.0.1", port)) {
      return SdlProcessId();
    }
    auto ind = owner->waitFor<SdlConnectionInd>();
    if (!ind) {
      return SdlProcessId();
    }
    SdlConnectionAck ack;
    ack.appCorr = 4;
    owner->send(ack, ind->mSenderPid);
    const std::string headerOnly = header(sdl_link::kHeaderSize, PollReq);
    auto data = peer.write(headerOnly) ? owner->waitFor<SdlDataInd>() : nullptr;
    EXPECT_TRUE(data);
    if (!data) {
      return SdlProcessId();
    }
    EXPECT_EQ(std::string(data->sdlDataBuffer.mBuffer, data->sdlDataBuffer.mLen), headerOnly);
    EXPECT_EQ(data->appCorr, 4u);
    return ind->mSenderPid;
  }
  static std::string signalMessage(const std::string& body) {
    return header(static_cast<int>(sdl_link::kHeaderSize + body.size()), SdlSig) + body;
  }
  static std::string header(int totalSize, MsgType type) {
    std::string bytes;
    sdl_link::put32(bytes, static_cast<std::uint32_t>(totalSize));
    sdl_link::put32(bytes, type);
    return bytes;
  }

  unsigned port = 0;
};

// The peer's bytes come to the owner one whole message per indication, however they are cut on
// the way; a size that leaves a body below nothing or above 50000 bytes ends the connection.
TEST_F(SdlLinkProtocolTest, EachMessageFromThePeerComesWholeAsOneIndication) {
  const std::string largest = signalMessage(std::string(sdl_link::kMaxMessage, 'L'));
  const std::string split = signalMessage("split body");
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // each taken by the connection before the next is sent
    std::vector<std::string> messages;
    bool closes;
  };
  const Case cases[] = {
      {"one-byte body after a header only", {signalMessage("x")}, {signalMessage("x")}, false},
      {"header in two pieces", {split.substr(0, 4), split.substr(4)}, {split}, false},
      {"body in two pieces", {split.substr(0, 11), split.substr(11)}, {split}, false},
      {"largest body", {largest}, {largest}, false},
      {"body one past the largest",
       {header(sdl_link::kHeaderSize + sdl_link::kMaxMessage + 1, SdlSig)},
       {},
       true},
      {"size below a header", {header(sdl_link::kHeaderSize - 1, PollRsp)}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawPeer peer;
    const SdlProcessId connection = accept(peer);
    ASSERT_FALSE(connection.isNull());
    std::int64_t sent = sdl_link::kHeaderSize;  // the header-only message of accept()
    for (const std::string& piece : c.pieces) {
      ASSERT_TRUE(peer.write(piece));
      sent += static_cast<std::int64_t>(piece.size());
      if (!c.closes) {
        ASSERT_TRUE(runtime_test::waitUntil([&] {
          return SdlNetworkService::instance()->arrivedBytes(connection) == sent &&
                 heldByKernel(connection) == 0;
        }));
      }
    }
    for (const std::string& message : c.messages) {
      auto data = owner->waitFor<SdlDataInd>();
      ASSERT_TRUE(data);
      EXPECT_EQ(std::string(data->sdlDataBuffer.mBuffer, data->sdlDataBuffer.mLen), message);
      EXPECT_EQ(data->appReadCorr, 0u);
    }
    EXPECT_FALSE(owner->received<SdlDataInd>());
    // A connection that ends itself tells the owner first; any other ends with the peer.
    if (!c.closes) {
      peer.close();
    }
    auto closed = owner->waitFor<SdlCloseInd>();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->mSenderPid, connection);
    EXPECT_EQ(closed->appCorr, 4u);
    SdlCloseAck ack;
    owner->send(ack, connection);
    if (c.closes) {
      EXPECT_TRUE(peer.waitClosed());
    }
  }
}

// With a write in progress, signals queue in their order and the control messages (poll,
// version, connection attempt) go ahead of every queued signal, the latest first.
TEST_F(SdlLinkProtocolTest, ControlMessagesOvertakeQueuedSignals) {
  const std::string s1 = signalMessage("first signal");
  const std::string s2 = signalMessage("second");
  const std::string s3 = signalMessage("third signal!");
  const std::string poll = sdl_link::idMessage(PollReq, 1, 600);
  const std::string answer = sdl_link::idMessage(PollRsp, 1, 600);
  const std::string attempt = sdl_link::idMessage(ConnectionAttempt, 1, 600);
  const std::string version = sdl_link::versionMessage(1, 600, "app 1.0", "link 2");
  struct Case {
    const char* name;
    std::vector<std::string> handed;  // the first is in progress while the others come
    std::vector<std::string> wire;
  };
  const Case cases[] = {
      {"poll after signals", {s1, s2, s3, poll}, {s1, poll, s2, s3}},
      {"version after signals", {s1, s2, s3, version}, {s1, version, s2, s3}},
      {"poll answer and attempt", {s1, s2, answer, s3, attempt}, {s1, attempt, answer, s2, s3}},
      {"poll in progress", {poll, s1, version, s2}, {poll, version, s1, s2}},
      {"signals only", {s1, s2, s3}, {s1, s2, s3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawPeer peer;
    const SdlProcessId connection = accept(peer);
    ASSERT_FALSE(connection.isNull());
    std::string expected;
    for (const std::string& message : c.wire) {
      expected += message;
    }
    ASSERT_TRUE(withProtocolHeld(connection, [&](SdlSocketProtocol& protocol) {
      for (const std::string& message : c.handed) {
        SdlWriteReq req(message.data(), static_cast<int>(message.size()));
        protocol.handleWriteReq(req);
      }
      // Only the first is on the wire while its completion waits.
      EXPECT_EQ(peer.read(c.handed.front().size()), c.handed.front());
      char more = 0;
      EXPECT_EQ(::recv(peer.fd(), &more, 1, MSG_DONTWAIT | MSG_PEEK), -1);
    }));
    EXPECT_EQ(peer.read(expected.size() - c.handed.front().size()),
              expected.substr(c.handed.front().size()));
  }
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
    EXPECT_EQ(tracedSince(*log, mark, refused), c.result == SdlLinkControl::Ok ? 0u : 1u);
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
  // A raw peer connected from `from` to this node's link port, once the acceptor listens there.
  static bool connectToLinkPort(RawPeer& peer, const char* from = "127.0.0.1") {
    return runtime_test::waitUntil(
        [&] {
          peer.close();
          return peer.connect("127.0.0.1", kLinkPort, from);
        },
        kLoadedMachine);
  }
  // What this node sends first on a link connection it accepted: its version message.
  static std::string versionMessage() {
    return sdl_link::versionMessage(SdlService::myNodeId, SdlService::myAppId,
                                    SdlService::myAppVersion, SdlService::myAppProtocolVersion);
  }
  static constexpr unsigned kLinkPort = 8004;  // this node's, as the runtime fixture starts it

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
  // A signal too large to marshal is traced and not sent: the link goes on with the next one.
  ping.text.assign(sdl_link::kMaxSignalImage, 'b');
  watcher->send(ping, SdlProcessId(2, 600, "LinkEcho", 0, 1));
  EXPECT_TRUE(log->waitFor("!!!! Marshalled data size >= Marshal buffer size. MsgName: LinkPing"));
  ping.text = "again";
  watcher->send(ping, SdlProcessId(2, 600, "LinkEcho", 0, 1));
  auto again = watcher->waitFor<LinkPing>(kLoadedMachine);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->text, "again back");
  EXPECT_FALSE(watcher->waitFor<SdlLinkOOS>(std::chrono::milliseconds(0)));

  node2->stop();
  EXPECT_TRUE(watcher->waitFor<SdlLinkOOS>(kLoadedMachine));
  EXPECT_EQ(links.getLinkServiceState(2, 600, 0), SdlLinkControl::OutOfService);
}

// Of two nodes, the one with the lower ids (node ids first, app ids when they are equal) waits
// for the other to connect: this node (1/600) takes the connection attempt of a peer with higher
// ids and answers it with its version, and connects to a peer with lower ids, its own attempt
// and version first.
TEST_F(SdlLinkNodesTest, TheNodeWithTheLowerIdsWaitsAndTheOtherConnects) {
  SdlLinkControl& links = control();
  ASSERT_TRUE(links.startAcceptor());
  struct Case {
    SdlNodeId node;
    SdlAppId app;
    bool waits;
  };
  for (const Case& c :
       {Case{2, 600, true}, Case{2, 1, true}, Case{1, 601, true}, Case{1, 599, false}}) {
    SCOPED_TRACE(std::to_string(c.node) + "/" + std::to_string(c.app));
    // Stands for a peer node that waits.
    RawListener peerPort;
    ASSERT_NE(peerPort.port(), 0u);
    ASSERT_EQ(links.add(c.node, c.app, "127.0.0.1", static_cast<int>(peerPort.port())),
              SdlLinkControl::Ok);
    ASSERT_EQ(links.startLink(c.node, c.app), SdlLinkControl::Ok);
    if (c.waits) {
      RawPeer peer;
      ASSERT_TRUE(connectToLinkPort(peer));
      ASSERT_TRUE(peer.write(sdl_link::idMessage(ConnectionAttempt, c.node, c.app)));
      EXPECT_EQ(peer.read(versionMessage().size(), kLoadedMachine), versionMessage());
    } else {
      const std::string attempt =
          sdl_link::idMessage(ConnectionAttempt, SdlService::myNodeId, SdlService::myAppId);
      RawPeer taken;
      ASSERT_TRUE(taken.accept(peerPort.fd(), kLoadedMachine));
      EXPECT_EQ(taken.read(attempt.size() + versionMessage().size(), kLoadedMachine),
                attempt + versionMessage());
    }
    EXPECT_EQ(links.stopLink(c.node, c.app), SdlLinkControl::Ok);
    EXPECT_EQ(links.remove(c.node, c.app), SdlLinkControl::Ok);
  }
}

// A connecting peer's first message must be a connection attempt of exactly 16 bytes naming a
// link that waits for a peer at the address it comes from; anything else is traced and the
// connection closed.
TEST_F(SdlLinkNodesTest, OnlyASixteenByteAttemptNamingAWaitingLinkIsTaken) {
  SdlLinkControl& links = control();
  ASSERT_TRUE(links.startAcceptor());
  ASSERT_EQ(links.add(2, 600, "127.0.0.1", 9000), SdlLinkControl::Ok);
  ASSERT_EQ(links.startLink(2, 600), SdlLinkControl::Ok);
  // Waiting links whose peers have other addresses than the raw peer's: one that differs at its
  // first character, one that the raw peer's address is the start of.
  ASSERT_EQ(links.add(3, 600, "10.9.0.1", 9000), SdlLinkControl::Ok);
  ASSERT_EQ(links.startLink(3, 600), SdlLinkControl::Ok);
  ASSERT_EQ(links.add(5, 600, "127.0.0.12", 9000), SdlLinkControl::Ok);
  ASSERT_EQ(links.startLink(5, 600), SdlLinkControl::Ok);
  const std::string attempt = sdl_link::idMessage(ConnectionAttempt, 2, 600);
  // The attempt with its size word made `size` and its bytes cut or padded to match.
  const auto sized = [&](std::uint32_t size) {
    std::string bytes;
    sdl_link::put32(bytes, size);
    bytes += (attempt + std::string(4, 'x')).substr(4, size - 4);
    return bytes;
  };
  const std::string unreadable = "readConnectionAttempt - Error trying to read ConnectionAttempt";
  const std::string unknown = "Unknown SdlLink Connection attempt rejected by this node";
  const std::string elsewhere = "peer address 127.0.0.1 is not the configured 10.9.0.1";
  const std::string longer = "peer address 127.0.0.1 is not the configured 127.0.0.12";
  const std::string shorter = "peer address 127.0.0.12 is not the configured 127.0.0.1";
  const std::string taken = "acceptConnectionAttempt Failed.> !(isServer() && linkState";
  struct Case {
    const char* name;
    std::string message;
    std::string refusal;  // the error line traced, "" for none
    const char* from = "127.0.0.1";
  };
  std::vector<std::unique_ptr<RawPeer>> peers;
  for (const Case& c :
       {Case{"15 bytes", sized(15), unreadable}, Case{"17 bytes", sized(17), unreadable},
        Case{"a poll request", sdl_link::idMessage(PollReq, 2, 600), unreadable},
        Case{"no such link", sdl_link::idMessage(ConnectionAttempt, 4, 600), unknown},
        Case{"another app of a waiting node", sdl_link::idMessage(ConnectionAttempt, 2, 601),
             unknown},
        Case{"another address", sdl_link::idMessage(ConnectionAttempt, 3, 600), elsewhere},
        Case{"an address that starts with the peer's",
             sdl_link::idMessage(ConnectionAttempt, 5, 600), longer},
        Case{"from an address that starts with the link's", attempt, shorter, "127.0.0.12"},
        Case{"16 bytes", attempt, ""}, Case{"again for the link taken", attempt, taken}}) {
    SCOPED_TRACE(c.name);
    const std::size_t mark = log->lines().size();
    // Each peer stays to the end: the link taken is still connected for the attempt after it.
    peers.push_back(std::make_unique<RawPeer>());
    RawPeer& peer = *peers.back();
    ASSERT_TRUE(connectToLinkPort(peer, c.from));
    ASSERT_TRUE(peer.write(c.message));
    // A refused peer reads the close; the one taken, this node's version.
    EXPECT_EQ(peer.read(versionMessage().size(), kLoadedMachine),
              c.refusal.empty() ? versionMessage() : "");
    for (const std::string& refusal : {unreadable, unknown, elsewhere, longer, shorter, taken}) {
      EXPECT_EQ(tracedSince(*log, mark, refusal), refusal == c.refusal ? 1u : 0u) << refusal;
    }
  }
}

// A link message carrying `signal` from `sender` to `destination`.
std::string signalMessage(SdlSignal&& signal, const SdlProcessId& sender,
                          const SdlProcessId& destination) {
  signal.mSenderPid = sender;
  signal.mDestinationPid = destination;
  char image[1024];
  const int length = SdlLinkHandler::toByteStream(&signal, image, sizeof image);
  std::string message;
  sdl_link::put32(message, static_cast<std::uint32_t>(sdl_link::kHeaderSize + length));
  sdl_link::put32(message, SdlSig);
  return message + std::string(image, static_cast<size_t>(length > 0 ? length : 0));
}

LinkPing pingOf(const char* text) {
  LinkPing ping;
  ping.text = text;
  return ping;
}

// After the attempt, a peer's version must name the link's own ids and be whole, and its polls
// must name them too; the link is in service once each side has answered the other's poll.
// Signals come in only of an admitted type, from the peer's own node and app, for this node.
// A version or poll refused is traced and closes the connection; a signal refused is traced
// and dropped.
TEST_F(SdlLinkNodesTest, APeerIsTakenIntoServiceOnlyWithItsOwnIdsInAWholeVersionAndItsPolls) {
  SdlLinkControl& links = control();
  ASSERT_TRUE(links.startAcceptor());
  const auto version = [](SdlAppId app, SdlNodeId node = 2) {
    return sdl_link::versionMessage(node, app, SdlService::myAppVersion,
                                    SdlService::myAppProtocolVersion);
  };
  // Its version with the last byte gone, the size word saying so.
  const std::string whole = version(600);
  std::string cut;
  sdl_link::put32(cut, static_cast<std::uint32_t>(whole.size() - 1));
  cut += whole.substr(4, whole.size() - 5);
  const SdlProcessId peerProcess(2, 600, 7, 1);
  const auto ping = [&](const char* text, const SdlProcessId& from, const SdlProcessId& to) {
    return signalMessage(pingOf(text), from, to);
  };
  const std::string pollReq = sdl_link::idMessage(PollReq, 1, 600);
  const std::string pollRsp = sdl_link::idMessage(PollRsp, 1, 600);
  const std::string refused = "refused the link connection in the SdlLinkCompletor";
  const std::string shortVersion = "bytesReceived != sizeof(LinkVersionInfo)";
  const std::string foreignReq = "Illegal Poll Request received";
  const std::string foreignRsp = "Illegal Poll Response received";
  const std::string outside = "with a sender or destination outside the link";
  const std::string notAdmitted = "signal LinkOther is not registered for the link";
  struct Case {
    const char* name;
    std::vector<std::string> sent;  // after the attempt
    std::string answered;           // what this node sends after its version
    std::string traced;             // the error line, "" for none
    bool closes;
    bool inService;
    const char* delivered;  // the text of the ping the watcher gets, or null
  };
  for (const Case& c : {
           Case{"its version", {version(600)}, pollReq, "", false, false, nullptr},
           Case{"a version naming another app", {version(601)}, "", refused, true, false, nullptr},
           Case{"a version naming another node",
                {version(600, 3)},
                "",
                refused,
                true,
                false,
                nullptr},
           Case{"a version a byte short", {cut}, "", shortVersion, true, false, nullptr},
           Case{"a poll request naming another app",
                {version(600), sdl_link::idMessage(PollReq, 2, 601)},
                pollReq,
                foreignReq,
                true,
                false,
                nullptr},
           Case{"a poll response naming another app",
                {version(600), sdl_link::idMessage(PollRsp, 2, 601)},
                pollReq,
                foreignRsp,
                true,
                false,
                nullptr},
           Case{"a poll request naming another node",
                {version(600), sdl_link::idMessage(PollReq, 3, 600)},
                pollReq,
                foreignReq,
                true,
                false,
                nullptr},
           Case{"a poll response naming another node",
                {version(600), sdl_link::idMessage(PollRsp, 3, 600)},
                pollReq,
                foreignRsp,
                true,
                false,
                nullptr},
           Case{"its poll request alone",
                {version(600), sdl_link::idMessage(PollReq, 2, 600)},
                pollReq + pollRsp,
                "",
                false,
                false,
                nullptr},
           Case{"its poll response alone, then a ping from another app",
                {version(600), sdl_link::idMessage(PollRsp, 2, 600),
                 ping("other app", SdlProcessId(2, 601, 7, 1), watcherPid)},
                pollReq,
                outside,
                false,
                false,
                nullptr},
           Case{"polls both ways",
                {version(600), sdl_link::idMessage(PollRsp, 2, 600),
                 sdl_link::idMessage(PollReq, 2, 600)},
                pollReq + pollRsp,
                "",
                false,
                true,
                nullptr},
           Case{"a ping from another node",
                {version(600), ping("other node", SdlProcessId(3, 600, 7, 1), watcherPid)},
                pollReq,
                outside,
                false,
                false,
                nullptr},
           Case{"a ping for another node",
                {version(600), ping("elsewhere", peerProcess, SdlProcessId(3, 600, 2, 1))},
                pollReq,
                outside,
                false,
                false,
                nullptr},
           Case{"a signal type not admitted",
                {version(600), signalMessage(LinkOther(), peerProcess, watcherPid)},
                pollReq,
                notAdmitted,
                false,
                false,
                nullptr},
           Case{"a ping from the peer",
                {version(600), ping("from the peer", peerProcess, watcherPid)},
                pollReq,
                "",
                false,
                false,
                "from the peer"},
       }) {
    SCOPED_TRACE(c.name);
    const std::size_t mark = log->lines().size();
    ASSERT_EQ(links.add(2, 600, "127.0.0.1", 9000), SdlLinkControl::Ok);
    ASSERT_EQ(links.allowSignal(2, 600, "LinkPing"), SdlLinkControl::Ok);
    ASSERT_EQ(links.startLink(2, 600), SdlLinkControl::Ok);
    RawPeer peer;
    ASSERT_TRUE(connectToLinkPort(peer));
    ASSERT_TRUE(peer.write(sdl_link::idMessage(ConnectionAttempt, 2, 600)));
    EXPECT_EQ(peer.read(versionMessage().size(), kLoadedMachine), versionMessage());
    for (const std::string& message : c.sent) {
      ASSERT_TRUE(peer.write(message));
    }
    EXPECT_EQ(peer.read(c.answered.size(), kLoadedMachine), c.answered);
    // The last message handled: its answer, its error line or its delivery.
    if (c.closes) {
      EXPECT_TRUE(peer.waitClosed(kLoadedMachine));
    }
    if (!c.traced.empty()) {
      EXPECT_TRUE(runtime_test::waitUntil([&] { return tracedSince(*log, mark, c.traced) != 0; },
                                          kLoadedMachine));
    }
    auto delivered = watcher->waitFor<LinkPing>(c.delivered != nullptr ? kLoadedMachine
                                                                       : std::chrono::seconds(0));
    EXPECT_EQ(delivered ? delivered->text : "<none>", c.delivered ? c.delivered : "<none>");
    for (const std::string& line :
         {refused, shortVersion, foreignReq, foreignRsp, outside, notAdmitted}) {
      EXPECT_EQ(tracedSince(*log, mark, line), line == c.traced ? 1u : 0u) << line;
    }
    // Each message was handled under the lock the query takes: the state is the one it left.
    EXPECT_EQ(links.getLinkServiceState(2, 600, 0),
              c.inService ? SdlLinkControl::InService : SdlLinkControl::OutOfService);
    EXPECT_EQ(links.stopLink(2, 600), SdlLinkControl::Ok);
    EXPECT_EQ(links.remove(2, 600), SdlLinkControl::Ok);
  }
}

std::atomic<std::uint32_t> linkTicks{0};
std::uint32_t readLinkTicks() { return linkTicks.load(); }

// A peer's name that never resolves is looked up again after 30 s, then 1, 2, 4, 8 and 16
// minutes, then every 16 minutes: the back-off factor (in 30 s) doubles while it is 31 or less.
// The runtime's clock is turned by hand from each back-off to the next.
TEST_F(SdlLinkNodesTest, ANameThatNeverResolvesIsLookedUpAgainAfterBackOffsOfUpToSixteenMinutes) {
  linkTicks = static_cast<std::uint32_t>(::times(nullptr));
  SdlTime::setTickSource(readLinkTicks);
  SdlLinkControl& links = control();
  ASSERT_TRUE(links.startAcceptor());
  ASSERT_EQ(links.add(2, 600, "nothing.invalid", 9000), SdlLinkControl::Ok);
  ASSERT_EQ(links.startLink(2, 600), SdlLinkControl::Ok);
  const std::string starting = "starting get host name timer - Remote NodeId[2]";
  std::vector<std::string> factors;
  for (std::size_t n = 1; n <= 7; ++n) {
    ASSERT_TRUE(
        runtime_test::waitUntil([&] { return log->find(starting).size() == n; }, kLoadedMachine));
    // The line is traced before its timer is armed, both under the link control's lock, which
    // the query waits for.
    EXPECT_EQ(links.getLinkServiceState(2, 600, 0), SdlLinkControl::OutOfService);
    const std::string body = log->find(starting).back().body;
    const std::size_t at = body.rfind("Timeout[");
    ASSERT_NE(at, std::string::npos);
    factors.push_back(body.substr(at));
    // A tick (10 ms) past the back-off's end: its timer fires and the look-up is made again.
    linkTicks += static_cast<std::uint32_t>(std::stoul(body.substr(at + 8))) * 3000 + 1;
  }
  SdlTime::setTickSource(nullptr);
  EXPECT_EQ(factors, (std::vector<std::string>{"Timeout[1 minutes]", "Timeout[2 minutes]",
                                               "Timeout[4 minutes]", "Timeout[8 minutes]",
                                               "Timeout[16 minutes]", "Timeout[32 minutes]",
                                               "Timeout[32 minutes]"}));
}

}  // namespace
}  // namespace net_test
