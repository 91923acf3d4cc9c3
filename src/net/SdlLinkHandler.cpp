// Connection, polling, marshalling and closing of one link.
#include "net/SdlLinkHandler.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

#include "net/SdlLink.h"
#include "net/SdlLinkSigs.h"
#include "net/SdlLinkTrace.h"
#include "runtime/SdlLinkCompletor.h"
#include "runtime/SdlProcessBase.h"
#include "runtime/SdlRouter.h"
#include "runtime/SdlService.h"
#include "runtime/SdlStream.h"

namespace {

constexpr unsigned kReconnectMillis = 10000;

// Only an IPv4 dotted address counts. Anything else, such as a host name or an IPv6 text, is sent
// to the resolver by start.
bool isDotted(const std::string& text) {
  in_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

void putName(std::string& out, const std::string& name) {
  // Each name is written as a 32-bit length followed by its bytes, with no terminator. getName
  // reads this format back.
  sdl_link::put32(out, static_cast<std::uint32_t>(name.size()));
  out += name;
}

enum class NameRead { Ok, TooLong, PastTheEnd };

// Reads a name of at most 254 bytes.
NameRead getName(const char* data, size_t size, size_t& pos, std::string& name) {
  std::uint32_t length = 0;
  if (!sdl_link::get32(data, size, pos, length)) {
    return NameRead::PastTheEnd;
  }
  // The length limit is checked before the bounds. A long name is reported as TooLong even when
  // the data is also truncated.
  if (length > SdlStream::kMaxNameLength) {
    return NameRead::TooLong;
  }
  // A successful get32 leaves pos at most size, so size - pos cannot wrap.
  if (length > size - pos) {
    return NameRead::PastTheEnd;
  }
  name.assign(data + pos, length);
  pos += length;
  return NameRead::Ok;
}

}  // namespace

// The poll, connection-attempt and version messages carry this node's own ids and are built once.
// remoteIPAddr starts as the configured host name and is replaced by the resolved address.
SdlLinkHandler::SdlLinkHandler(SdlLink* link, SdlNodeId node, SdlAppId app, const char* hostName,
                               int port, bool server, SdlProcessBase* parent)
    : pollReqMsg(sdl_link::idMessage(PollReq, SdlService::myNodeId, SdlService::myAppId)),
      pollRspMsg(sdl_link::idMessage(PollRsp, SdlService::myNodeId, SdlService::myAppId)),
      connectionAttemptMsg(
          sdl_link::idMessage(ConnectionAttempt, SdlService::myNodeId, SdlService::myAppId)),
      versionInfoMsg(sdl_link::versionMessage(SdlService::myNodeId, SdlService::myAppId,
                                              SdlService::myAppVersion,
                                              SdlService::myAppProtocolVersion)),
      sdlLink(link),
      remoteNodeId(node),
      remoteAppId(app),
      remoteHostName(std::string(hostName != nullptr ? hostName : "").substr(0, 254)),
      remoteIPAddr(remoteHostName),
      remotePortNumber(port),
      serverFlag(server),
      mParent(parent) {}

// --- connecting

void SdlLinkHandler::start() {
  // Until the name is resolved, start only sends a resolver request. The reply comes back through
  // the control by correlation and calls start again, which then goes on with the dotted address.
  if (!isDotted(remoteIPAddr)) {
    SdlGetHostByNameReq req;
    req.hostname.setBuffer(remoteIPAddr.c_str());
    req.appCorr = sdlLink->correlation();
    req.reqType = 0;
    req.mFamily = AF_INET;
    req.mProtocol = 0;
    mParent->output(req, SdlProcessId("SdlResolverService"));
    return;
  }
  if (serverFlag) {
    waitForConnection();
  } else {
    connectToPeer();
  }
}

void SdlLinkHandler::process(SdlGetHostByNameRsp& rsp) {
  // Only the first returned address is used, and it must be dotted IPv4. An empty answer counts as
  // a failure and starts the backoff.
  const std::string first = rsp.hostaddrs.empty() ? "" : rsp.hostaddrs.front().text();
  if (!isDotted(first)) {
    resolveFailed();
    return;
  }
  remoteIPAddr = first;
  linkStateTrace(
      "<SdlLinkHandler> - remoteHostName resolved - Remote NodeId[%u], Remote AppId[%u] "
      "Remote Hostname[%s], Remote IPAddr[%s]",
      remoteNodeId, remoteAppId, remoteHostName.c_str(), remoteIPAddr.c_str());
  start();
}

void SdlLinkHandler::process(SdlGetHostByNameErr&) { resolveFailed(); }

void SdlLinkHandler::resolveFailed() {
  linkErrorTrace(
      "<SdlLinkHandler> - remoteHostName failed to resolved - Remote NodeId[%u], Remote "
      "AppId[%u] Remote Hostname[%s], Remote IPAddr[%s]",
      remoteNodeId, remoteAppId, remoteHostName.c_str(), remoteIPAddr.c_str());
  startBackoffTimer();
}

void SdlLinkHandler::startBackoffTimer() {
  linkErrorTrace(
      "<SdlLinkHandler> - starting get host name timer - Remote NodeId[%u], Remote "
      "AppId[%u] Remote Hostname[%s], Remote IPAddr[%s] Timeout[%u minutes]",
      remoteNodeId, remoteAppId, remoteHostName.c_str(), remoteIPAddr.c_str(),
      mGetHostByNameBackoffTimer);
  SdlGetHostByNameTimer timer;
  timer.setTimerParm(sdlLink->correlation());
  // The multiplier is in units of 30 s. With a value of 32, for example, the timer runs 960000 ms
  // and the doubling stops, because 32 is not at most 31.
  mParent->startTimer(timer, mGetHostByNameBackoffTimer * 30000);
  // 30 s, then 1, 2, 4, 8 and 16 minutes, then 16 minutes each time.
  if (mGetHostByNameBackoffTimer <= 31) {
    mGetHostByNameBackoffTimer *= 2;
  }
}

void SdlLinkHandler::processGetHostByNameTimer() {
  linkErrorTrace(
      "<SdlLinkHandler> - get host by name timer expired - Remote NodeId[%u], Remote "
      "AppId[%u] Remote Hostname[%s], Remote IPAddr[%s]",
      remoteNodeId, remoteAppId, remoteHostName.c_str(), remoteIPAddr.c_str());
  // remoteIPAddr still holds the unresolved name here, so start sends a new resolver request.
  start();
}

void SdlLinkHandler::waitForConnection() {
  linkStateTrace("<SdlLinkHandler: - Waiting for connection> NodeId: %u, AppId: %u, TCPAddr[%s:%d]",
                 remoteNodeId, remoteAppId, remoteIPAddr.c_str(), remotePortNumber);
  // The server side only marks itself as connecting. The connection arrives through the control's
  // first-message check and acceptConnectionAttempt.
  linkState = Connecting;
}

void SdlLinkHandler::connectToPeer() {
  linkStateTrace("<Attempting Connection> Remote NodeId: %u, AppId: %u, TCPAddr[%s:%d]",
                 remoteNodeId, remoteAppId, remoteIPAddr.c_str(), remotePortNumber);
  linkState = Connecting;
  SdlConnectReq req;
  req.peerAddress.setBuffer(remoteIPAddr.c_str());
  req.peerPort = static_cast<unsigned>(remotePortNumber);
  req.appCorr = sdlLink->correlation();
  req.tos = SdlService::mSdlLinkTOS;
  req.tcpNoDelay = true;
  req.protocolName.setBuffer("SdlLinkProtocol");
  req.mFamily = AF_INET;
  req.mProtocol = 6;
  mParent->output(req, SdlProcessId("SdlTCPService"));
}

bool SdlLinkHandler::process(SdlConnectRsp& rsp) {
  // Only a client that is still connecting takes the connection. A false result makes the control
  // close it.
  if (serverFlag || linkState != Connecting) {
    return false;
  }
  peerIPAddress = rsp.peerIPAddress.text();
  peerPort = rsp.peerPort;
  localPort = rsp.localPort;
  enterConnected(rsp.mSenderPid);
  return true;
}

void SdlLinkHandler::process(SdlConnectErrRsp&) {
  linkErrorTrace(
      "<Connection Error> - Unable to connect to peer. Remote NodeId: %u, Remote AppId: "
      "%u, Configured Host Address: %s",
      remoteNodeId, remoteAppId, remoteHostName.c_str());
  // A failed connect on the client side goes to CloseComplete and retries 10 s later, through the
  // reconnect timer.
  enterConnecting();
}

void SdlLinkHandler::processReconnectTimer() {
  // The timer acts only on a client in CloseComplete. In any other state the firing is ignored.
  if (!serverFlag && linkState == CloseComplete) {
    connectToPeer();
  }
}

bool SdlLinkHandler::acceptConnectionAttempt(SdlConnectionInd& ind) {
  if (!serverFlag || linkState != Connecting) {
    linkErrorTrace(
        "<SdlLinkHandler - acceptConnectionAttempt Failed.> !(isServer() && linkState = "
        "Connecting)");
    return false;
  }
  // The configured peer only: its ids came in the first message, its address must match too.
  if (remoteIPAddr != ind.peerIPAddress.text()) {
    linkErrorTrace(
        "<SdlLinkHandler - acceptConnectionAttempt Failed.> peer address %s is not the "
        "configured %s",
        ind.peerIPAddress.text(), remoteIPAddr.c_str());
    return false;
  }
  peerIPAddress = ind.peerIPAddress.text();
  peerPort = ind.peerPort;
  localPort = ind.localPort;
  enterConnected(ind.mSenderPid);
  return true;
}

void SdlLinkHandler::enterConnected(const SdlProcessId& tcpPid) {
  // The state is set to Connected before sending, because sendBytes drops anything sent while the
  // link is not connected. The counters restart so the new connection's polls start from zero.
  linkState = Connected;
  mTCPPid = tcpPid;
  pollReqSent = 0;
  pollRspReceived = 0;
  initialLocalPollCompleted = false;
  initialRemotePollCompleted = false;
  activeSinceLastPoll = true;
  if (!serverFlag) {
    linkStateTrace(
        "<SdlLinkHandler::receivedThread - Sending LinkConnectionAttempt Message> NodeId: "
        "%u, AppId %u, TCPAddr[%s:%d]",
        remoteNodeId, remoteAppId, remoteIPAddr.c_str(), remotePortNumber);
    // The client sends the 16-byte identification that the server's control checks first. Both
    // sides then exchange version information, and the version check is what starts polling.
    sendBytes(connectionAttemptMsg);
  }
  sendBytes(versionInfoMsg);
}

void SdlLinkHandler::enterConnecting() {
  // The server simply waits again, with no timer. The client goes to CloseComplete and arms the
  // reconnect timer.
  if (serverFlag) {
    waitForConnection();
    return;
  }
  linkStateTrace(
      "<SdlLinkHandler:: - Going to CloseComplete> NodeId: %u, AppId: %u, TCPAddr[%s:%d]",
      remoteNodeId, remoteAppId, remoteIPAddr.c_str(), remotePortNumber);
  linkState = CloseComplete;
  SdlReConnectTimer timer;
  timer.setTimerParm(sdlLink->correlation());
  mParent->startTimer(timer, kReconnectMillis);
}

// --- receiving

bool SdlLinkHandler::fromPeer(const char* data, size_t size) const {
  // The peer's ids follow directly after the header. Short data fails get32 and counts as not from
  // the peer.
  size_t pos = sdl_link::kHeaderSize;
  std::uint32_t node = 0;
  std::uint32_t app = 0;
  return sdl_link::get32(data, size, pos, node) && sdl_link::get32(data, size, pos, app) &&
         node == remoteNodeId && app == remoteAppId;
}

void SdlLinkHandler::process(SdlDataInd& ind) {
  // Any data, even data dropped because the link is not connected, marks the link active, so the
  // next poll tick sends no poll.
  activeSinceLastPoll = true;
  if (linkState != Connected && linkState != InService) {
    return;
  }
  const char* data = ind.sdlDataBuffer.mBuffer;
  const size_t size = ind.sdlDataBuffer.mLen > 0 ? static_cast<size_t>(ind.sdlDataBuffer.mLen) : 0;
  MsgHeader header;
  if (!sdl_link::readHeader(data, size, header) ||
      header.totalSize != static_cast<std::int32_t>(size)) {
    closeConnection("SdlLinkHandler::receiveThread - malformed message.", false);
    return;
  }
  switch (header.msgType) {
    case PollReq:
      if (!fromPeer(data, size)) {
        linkErrorTrace("Illegal Poll Request received. Database out of sync?");
        closeConnection("Poll request from another node.", false);
        return;
      }
      sendBytes(pollRspMsg);
      // In-service requires both directions to have completed a poll. Answering the peer's request
      // covers the remote direction, and receiving a response to our own covers the local
      // direction.
      initialRemotePollCompleted = true;
      attemptToSetLinkInService();
      return;
    case PollRsp:
      if (!fromPeer(data, size)) {
        linkErrorTrace("Illegal Poll Response received. Database out of sync?");
        closeConnection("Poll response from another node.", false);
        return;
      }
      ++pollRspReceived;
      initialLocalPollCompleted = true;
      attemptToSetLinkInService();
      return;
    case VersionInfo:
      receiveVersion(data, size);
      return;
    case SdlSig:
      if (header.totalSize - sdl_link::kHeaderSize > sdl_link::kMaxBody) {
        linkErrorTrace(
            "SdlLinkHandler::receiveThread - SdlDataSize > bufferSize. Link Going Down. "
            "MsgDataSize %d bufferSize: %d This Error should NEVER happen.",
            header.totalSize - sdl_link::kHeaderSize, sdl_link::kMaxMessage);
        closeConnection("SdlLinkHandler::receiveThread - SdlDataSize Error.", false);
        return;
      }
      receiveSignal(data + sdl_link::kHeaderSize, header.totalSize - sdl_link::kHeaderSize);
      return;
    default:
      linkErrorTrace(
          "SdlLinkHandler::receiveThread - Message received with illegal message type of "
          "value: %d - This Error should NEVER happen.",
          header.msgType);
      closeConnection("SdlLinkHandler::receiveThread - illegal message type.", false);
      return;
  }
}

void SdlLinkHandler::receiveVersion(const char* data, size_t size) {
  constexpr size_t kBody = 8 + 2 * sdl_link::kVersionField;
  // The version body holds two 32-bit ids and two fixed-size version fields. The get32 results
  // that follow are not checked, because the size was checked here.
  if (size - sdl_link::kHeaderSize < kBody) {
    linkErrorTrace(
        "SdlLinkHandler::receiveThread - bytesReceived != sizeof(LinkVersionInfo). Link "
        "Going Down. MsgDataSize %d bufferSize: %d This Error should NEVER happen.",
        static_cast<int>(size - sdl_link::kHeaderSize), static_cast<int>(kBody));
    closeConnection("SdlLinkHandler::receiveThread - SdlDataSize Error.", false);
    return;
  }
  size_t pos = sdl_link::kHeaderSize;
  std::uint32_t node = 0;
  std::uint32_t app = 0;
  sdl_link::get32(data, size, pos, node);
  sdl_link::get32(data, size, pos, app);
  // Each version is read as a text of at most 255 characters, whatever the field holds.
  const std::string version(data + pos, strnlen(data + pos, sdl_link::kVersionField - 1));
  pos += sdl_link::kVersionField;
  const std::string protocol(data + pos, strnlen(data + pos, sdl_link::kVersionField - 1));
  if (SdlService::mSdlLinkCompletor == nullptr) {
    // Without a completor of the application's, every peer version is allowed.
    static SdlLinkCompletor allowAll;
    SdlService::mSdlLinkCompletor = &allowAll;
  }
  // The version message must also carry the configured peer's ids, not just pass the completor.
  // Acceptance sends the first poll request.
  if (node != remoteNodeId || app != remoteAppId ||
      !SdlService::mSdlLinkCompletor->allowLinkConnection(node, app, version.c_str(),
                                                          protocol.c_str())) {
    linkErrorTrace(
        "SdlLinkHandler::receiveThread - This application refused the link connection in "
        "the SdlLinkCompletor. SdlNodeId: %u SdlAppId: %u, SdlAppVersion: %s, "
        "SdlAppProtocolVersion: %s",
        node, app, version.c_str(), protocol.c_str());
    closeConnection(
        "SdlLinkHandler::receiveThread - This application refused this link "
        "connection attempt.",
        false);
    return;
  }
  sendPollRequest();
}

void SdlLinkHandler::receiveSignal(const char* body, int size) {
  std::unique_ptr<SdlSignal> signal(fromByteStream(body, size));
  if (!signal) {
    closeConnection("SdlSignal marshalling error.", false);
    return;
  }
  const char* name = SdlSignalType::getSignalName(signal->mSignalId);
  // Only the signal types registered for the link, only from the peer it was made for, and
  // only for processes of this node.
  if (mAllowedSignals.count(name != nullptr ? name : "") == 0) {
    linkErrorTrace(
        "<SdlLinkHandler> - signal %s is not registered for the link to NodeId: %u, "
        "AppId: %u: dropped",
        name != nullptr ? name : "?", remoteNodeId, remoteAppId);
    return;
  }
  if (signal->mSenderPid.mSdlNodeId != remoteNodeId ||
      signal->mSenderPid.mSdlAppId != remoteAppId || !signal->mDestinationPid.isLocal()) {
    linkErrorTrace(
        "<SdlLinkHandler> - signal %s with a sender or destination outside the link to "
        "NodeId: %u, AppId: %u: dropped",
        name, remoteNodeId, remoteAppId);
    return;
  }
  // The signal is stamped with the link's current incarnation, and the router takes ownership on
  // release.
  signal->mLinkInstance = sdlLink->instance();
  SdlService::sdlRouter->enqueueSignal(signal.release());
}

// --- polling

void SdlLinkHandler::sendPollRequest() {
  // A poll request that is still unanswered when the next one is due closes the link. For example,
  // with 3 sent and 2 received, the link closes with "Poll timeout". After connecting, both
  // counters are 0, so the first request goes out and the sent count becomes 1.
  if (pollReqSent != pollRspReceived) {
    linkErrorTrace(
        "SdlLinkHandler::sendPollRequest - Did not receive PollRsp. NodeId: %u, AppId: %u",
        remoteNodeId, remoteAppId);
    closeConnection("Poll timeout.", false);
    return;
  }
  ++pollReqSent;
  sendBytes(pollReqMsg);
}

void SdlLinkHandler::processPollTick() {
  // A poll is sent only after a tick with no traffic. An unanswered poll is therefore noticed at
  // the next idle tick, about 10 s later, because no response arrives to mark the link active in
  // between.
  if ((linkState == Connected || linkState == InService) && !activeSinceLastPoll) {
    sendPollRequest();
  }
  activeSinceLastPoll = false;
}

void SdlLinkHandler::attemptToSetLinkInService() {
  // Only the move from Connected to InService sends SdlLinkISV, so it is sent once per connection.
  if (linkState == Connected && initialLocalPollCompleted && initialRemotePollCompleted) {
    linkState = InService;
    sdlLink->sendLinkISV();
  }
}

// --- sending

void SdlLinkHandler::sendBytes(const std::string& bytes) {
  // Bytes are dropped silently, with nothing counted, when the link is not connected or has no TCP
  // connection process.
  if ((linkState != Connected && linkState != InService) || mTCPPid.isNull()) {
    return;
  }
  SdlWriteReq req(bytes.data(), static_cast<int>(bytes.size()));
  mParent->output(req, mTCPPid);
  totalBytesSent += static_cast<long>(bytes.size());
  ++messagesSent;
  sdlLink->countSent();
}

bool SdlLinkHandler::enqueue(SdlSignal* signal) {
  // When the link is not in service, the signal is refused, and it stays with the caller.
  // Otherwise this function takes ownership of it from here on.
  if (linkState != InService) {
    return false;
  }
  // Marshalled at once into a buffer of our own: no reference to the signal leaves the node.
  std::unique_ptr<SdlSignal> owned(signal);
  // The image is written after space left for the header. The header then holds the total size,
  // image plus header, followed by the SdlSig type, and the buffer is trimmed to that size.
  std::string message(sdl_link::kMaxMessage, '\0');
  const int length =
      toByteStream(signal, message.data() + sdl_link::kHeaderSize, sdl_link::kMaxSignalImage);
  // An image too large for the buffer gives a length of 0. The signal is then dropped, yet the
  // call still returns true.
  if (length == 0) {
    return true;
  }
  std::string header;
  sdl_link::put32(header, static_cast<std::uint32_t>(length + sdl_link::kHeaderSize));
  sdl_link::put32(header, SdlSig);
  message.replace(0, sdl_link::kHeaderSize, header);
  message.resize(static_cast<size_t>(length + sdl_link::kHeaderSize));
  sendBytes(message);
  return true;
}

int SdlLinkHandler::toByteStream(SdlSignal* signal, char* buffer, int bufferSize) {
  const char* typeName = SdlSignalType::getSignalName(signal->mSignalId);
  std::string image;
  putName(image, typeName != nullptr ? typeName : "");
  const SdlProcessId& d = signal->mDestinationPid;
  putName(image, d.mSdlProcessName != nullptr ? d.mSdlProcessName->substr(0, 254) : "");
  const SdlProcessId& s = signal->mSenderPid;
  // The sender's process name is sent only when the destination is in another application.
  // Otherwise an empty name is sent.
  const bool sendSource = d.mSdlAppId != SdlService::myAppId && s.mSdlProcessName != nullptr;
  putName(image, sendSource ? s.mSdlProcessName->substr(0, 254) : "");
  std::ostringstream data;
  signal->insert(data);
  image += data.str();
  // The image must be strictly smaller than bufferSize. One of exactly bufferSize bytes is
  // rejected.
  if (static_cast<int>(image.size()) >= bufferSize) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "!!!! Marshalled data size >= Marshal buffer size. MsgName: %s, MsgSize: %d, "
                  "MarshallDataBuffer: %d",
                  typeName != nullptr ? typeName : "", static_cast<int>(image.size()), bufferSize);
    if (SdlService::sdlSystemLog != nullptr) {
      SdlService::sdlSystemLog->sdlErrorTrace(line, nullptr, nullptr);
      SdlService::sdlSystemLog->errAlarmEvent("AlarmClass", "AlarmName", "Error", line);
    }
    return 0;
  }
  std::memcpy(buffer, image.data(), image.size());
  return static_cast<int>(image.size());
}

SdlSignal* SdlLinkHandler::fromByteStream(const char* buffer, int length) {
  const size_t size = length > 0 ? static_cast<size_t>(length) : 0;
  size_t pos = 0;
  std::string typeName;
  std::string destination;
  std::string source;
  // A length above 254 says which name it was; an image that ends inside its names is only
  // malformed, which the caller reports as it closes the link.
  const struct {
    std::string* name;
    const char* tooLong;
  } names[] = {
      {&typeName, "SdlLinkHandler::fromByteStream - signal name len error. SHOULD NEVER HAPPEN."},
      {&destination,
       "SdlLinkHandler::fromByteStream - Destination Process Name len error. SHOULD NEVER "
       "HAPPEN."},
      {&source,
       "SdlLinkHandler::fromByteStream - Source Process Name len error. SHOULD NEVER HAPPEN."},
  };
  for (const auto& n : names) {
    const NameRead read = getName(buffer, size, pos, *n.name);
    if (read == NameRead::TooLong && SdlService::sdlSystemLog != nullptr) {
      SdlService::sdlSystemLog->sdlErrorTrace(n.tooLong, nullptr, nullptr);
    }
    if (read != NameRead::Ok) {
      return nullptr;
    }
  }
  // The three names are read in order: type, destination, source. The type is created from its
  // name, and the remaining bytes go to the signal's own extract.
  std::unique_ptr<SdlSignal> signal(SdlSignalType::create(typeName.c_str()));
  if (!signal) {
    char line[128];
    std::snprintf(line, sizeof line, "Signal not supported by this node. SignalName: %-30s",
                  typeName.c_str());
    if (SdlService::sdlSystemLog != nullptr) {
      SdlService::sdlSystemLog->sdlErrorTrace(line, nullptr, nullptr);
    }
    return nullptr;
  }
  std::istringstream in(std::string(buffer + pos, size - pos));
  signal->extract(in);
  if (in.fail()) {
    return nullptr;
  }
  // The destination and source names read from the image are passed to SdlSignal::resolve.
  SdlSignal::resolve(signal.get(), destination.c_str(), source.c_str());
  return signal.release();
}

// --- closing

void SdlLinkHandler::closeConnection(const char* reason, bool adminClose) {
  // Clearing the activity flag means the next poll tick on a connection that remains open is not
  // skipped.
  activeSinceLastPoll = false;
  if (linkState != Connected && linkState != InService) {
    return;
  }
  linkStateTrace("<Closing Connection> Reason: %s, NodeId: %u, AppId: %u, TCPAddr[%s:%d]", reason,
                 remoteNodeId, remoteAppId, remoteIPAddr.c_str(), remotePortNumber);
  if (linkState == InService) {
    // SdlLinkOOS is sent only when the link was in service. A connection that never reached
    // InService closes without it.
    linkState = Closing;
    sdlLink->sendLinkOOS();
  }
  if (!mTCPPid.isNull()) {
    // The link passes the connection to the control, which unbinds it and sends the close request.
    // The process id is then cleared so this is not repeated.
    sdlLink->closeConnection(mTCPPid);
    mTCPPid.reset();
  }
  if (adminClose) {
    // An administrative close stops at CloseComplete. Any other close goes back to connecting: a
    // server waits again and a client retries 10 s later.
    linkState = CloseComplete;
  } else {
    enterConnecting();
  }
}

void SdlLinkHandler::process(SdlCloseInd&) {
  // The connection is already closed by the peer, so its process id is cleared first.
  // closeConnection then sends no close request back.
  mTCPPid.reset();
  closeConnection("recv'd SdlCloseInd", false);
}

void SdlLinkHandler::deleteLink() { closeConnection("Admin Close", true); }
