// The per-cluster process.
#include "cluster/Cluster.h"

#include <strings.h>

#include <algorithm>
#include <type_traits>

#include "cluster/ClusterClient.h"
#include "cluster/InstalledHooks.h"
#include "cluster/StartProcess.h"
#include "net/SdlNetworkServiceSigs.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "runtime/SdlProcessControl.h"
#include "runtime/SdlStartSig.h"

namespace {

// Trace masks: routine progress goes out at detailed level, alarms, overflow and time-outs at
// error level, both under the TFTP serve component.
constexpr auto kDetail = SDI_TFTP_SERVE | SDI_LEVEL_DETAILED;
constexpr auto kError = SDI_TFTP_SERVE | SDI_LEVEL_ERROR;

// The installed hooks; a hook not installed is the real one (the client connection) or none
// (the alarm).
ClusterHooks currentHooks() {
  // When no createClient is installed, the real ClusterClient is filled in. An empty raiseNodeDown
  // stays empty, so AddtoRemotePeerDown only writes its trace line.
  return InstalledHooks<ClusterHooks>::current([](ClusterHooks& hooks) {
    if (!hooks.createClient) {
      hooks.createClient = [](const SdlProcessId& parent, const std::string& address,
                              int connectAttemptMax) {
        return ClusterClient::create(parent, address, connectAttemptMax);
      };
    }
  });
}

// "Cluster::<name>(<address>)" for the reachability scopes.
std::string scopeName(const char* function, const std::string& address) {
  return std::string("Cluster::") + function + "(" + address + ")";
}

}  // namespace

// The state machine is static and shared by every Cluster instance. mInitialized makes the first
// constructor define it, and every later instance reuses it.
SdlProcessType Cluster::myType = SdlProcessControl::createProcessType("Cluster", sizeof(Cluster));
SdlStateMachine<Cluster> Cluster::FSM{myType.name(), myType.number(), 113};
SdlState Cluster::wait{"wait"};
bool Cluster::mInitialized = false;

void Cluster::installHooks(ClusterHooks hooks) {
  InstalledHooks<ClusterHooks>::install(std::move(hooks));
}

SdlProcessId Cluster::create(const SdlProcessId& parent, const ClusterGWApiTftpPeer& tftpPeer,
                             int searchReqMax, int connectCntMax, int connectAttemptMax) {
  return startClusterProcess<Cluster>([&] {
    return new Cluster(parent, tftpPeer, searchReqMax, connectCntMax, connectAttemptMax);
  });
}

Cluster::Cluster(const SdlProcessId& parent, const ClusterGWApiTftpPeer& tftpPeer, int searchReqMax,
                 int connectCntMax, int connectAttemptMax)
    : SdlProcess(myType, parent),
      mTftpPeer(tftpPeer),
      mSearchReqMax(searchReqMax),
      mConnectCntMax(connectCntMax),
      mConnectAttemptMax(connectAttemptMax) {
  // Runs once per process type, not once per instance, because FSM is static.
  if (!mInitialized) {
    initSdlStateMachine();
    mInitialized = true;
  }
}

// Only two states exist. The start signal creates the clients and moves to "wait", and "wait"
// takes every later input. Each handler casts the signal to the type its input id names.
void Cluster::initSdlStateMachine() {
  FSM.state(SdlState::start);
  FSM.input(SdlStartSig::myType.id);
  FSM.transition(&Cluster::StartTransition, 1);
  FSM.state(wait);
  FSM.input(SearchReq::myType.id);
  FSM.transition(&Cluster::wait_SearchReq, 1);
  FSM.input(ServeReq::myType.id);
  FSM.transition(&Cluster::wait_ServeReq, 1);
  FSM.input(SearchRsp::myType.id);
  FSM.transition(&Cluster::wait_SearchRsp, 1);
  FSM.input(ServeRsp::myType.id);
  FSM.transition(&Cluster::wait_ServeRsp, 1);
  FSM.input(RemotePeerUp::myType.id);
  FSM.transition(&Cluster::wait_RemotePeerUp, 1);
  FSM.input(RemotePeerLost::myType.id);
  FSM.transition(&Cluster::wait_RemotePeerLost, 1);
  FSM.input(RemotePeerUnreachable::myType.id);
  FSM.transition(&Cluster::wait_RemotePeerUnreachable, 1);
  FSM.input(VersionRsp::myType.id);
  FSM.transition(&Cluster::wait_VersionRsp, 1);
  FSM.input(AddTftpPeer::myType.id);
  FSM.transition(&Cluster::wait_AddTftpPeer, 1);
  FSM.input(RemTftpPeer::myType.id);
  FSM.transition(&Cluster::wait_RemTftpPeer, 1);
  FSM.input(ClusterStopReq::myType.id);
  FSM.transition(&Cluster::wait_ClusterStopReq, 1);
  FSM.input(ClusterClientStopRsp::myType.id);
  FSM.transition(&Cluster::wait_ClusterClientStopRsp, 1);
  FSM.definitionDone();
}

// Creates mConnectCntMax clients for the address and skips any id that comes back null. Each
// client starts marked down, so none is free until it reports RemotePeerUp. Example: 3 clients per
// address and 2 addresses give 6 clients, all down, so the connect error flag stays true until the
// first one is up.
void Cluster::createClients(const std::string& address, bool raise) {
  const ClusterHooks hooks = currentHooks();
  for (int i = 0; i < mConnectCntMax; ++i) {
    const SdlProcessId client = hooks.createClient(mkProcessId, address, mConnectAttemptMax);
    if (client.isNull()) {
      continue;
    }
    pid2ipaddrMap[client] = address;
    AddtoRemotePeerDown(client, raise);
  }
}

void Cluster::StartTransition(SdlSignal&) {
  // The initial addresses raise no alarm while their first connections are still being made.
  for (const std::string& address : mTftpPeer.ipAddrStrs) {
    createClients(address, false);
  }
  nextState(wait);
}

// Case-insensitive match on the first six characters only. "ctlkxp_a.TLV" matches, and so does
// "CTLKXPanything".
bool Cluster::isUntrustedTrustList(const std::string& name) {
  return ::strncasecmp(name.c_str(), "CTLKXP", 6) == 0;
}

// Every client being stopped is still in pid2ipaddrMap until its stop answer, so the subtraction
// stays within range. With no clients, 0 >= 0 sets the flag. Example: 4 clients, 1 stopping and 3
// down give 3 >= 3, so requests are answered ic_Error. Reconnecting clients count as up here, so
// requests queue for them.
void Cluster::updateConnectErr() {
  // Clients being stopped count neither as up nor as down: they take no more requests.
  mRemoteCluster_ConnectErr =
      RemotePeerDown.size() >= pid2ipaddrMap.size() - mStoppingClients.size();
}

// Precondition: the free set is not empty. The std::map order makes this the free client with the
// lowest process id.
SdlProcessId Cluster::takeLowestFree() {
  const SdlProcessId client = freeClusterClients.begin()->first;
  freeClusterClients.erase(freeClusterClients.begin());
  return client;
}

template <class Req>
void Cluster::dispatch(const Req& request, const SdlProcessId& client,
                       std::map<SdlProcessId, Req>& busy) {
  // The busy map keeps the request as it arrived, before ic_Searching and the client's address are
  // written into it. That stored copy is what answerError returns if the client stops without
  // answering.
  busy.insert_or_assign(client, request);
  Req out = request;
  out.mSearchMsg.mIcResult = ic_Searching;
  out.mSearchMsg.mClusterIp = pid2ipaddrMap[client];
  // The writer that stores a found static file answers from this record: it names the cluster
  // too, so that the route record of the stored file does.
  out.mSearchMsg.mClusterId = mTftpPeer.clusterId;
  output(out, client, kNormalPriority);
}

template <class Req, class Rsp>
void Cluster::admit(Req& request, std::deque<Req>& pending) {
  Rsp answer;
  answer.mSearchMsg = request.mSearchMsg;
  const std::string& name = request.mSearchMsg.mFilename;
  // A non-secure cluster refuses a trust-list name whose text from the first dot is ".tlv" in any
  // case. "CTLKXP.a.tlv" compares ".a.tlv", so it is searched like any other file.
  if (isUntrustedTrustList(name) && !mTftpPeer.isClusterSecure) {
    const auto dot = name.find('.');
    if (dot != std::string::npos && ::strcasecmp(name.c_str() + dot, ".tlv") == 0) {
      answer.mSearchMsg.mResult = FileNotFound;
      answer.mSearchMsg.mClusterId = mTftpPeer.clusterId;
      output(answer, mkParent, kNormalPriority);
      return;
    }
    // Any other name with that prefix is no trust list: it is asked for like any file, so
    // that it gets its one answer.
  }
  // Either every client that is not stopping is down, or the process is stopping, so no client
  // could take the request.
  if (mRemoteCluster_ConnectErr || mStopping) {
    answer.mSearchMsg.mIcResult = ic_Error;
    output(answer, mkParent, kNormalPriority);
    return;
  }
  if (freeClusterClients.empty()) {
    // Example: with 500 requests of this kind already queued, the 501st is answered ic_Busy
    // straight away.
    if (pending.size() < kPendingMax) {
      pending.push_back(request);
      return;
    }
    tracef(kError, "Cluster [%s]: %zu requests wait already, [%s] answered busy",
           mTftpPeer.clusterId.c_str(), pending.size(), name.c_str());
    answer.mSearchMsg.mIcResult = ic_Busy;
    answer.mSearchMsg.mClusterId = mTftpPeer.clusterId;
    output(answer, mkParent, kNormalPriority);
    return;
  }
  // Searches and serves keep separate busy maps, so a response is matched against the map of its
  // own kind.
  if constexpr (std::is_same_v<Req, SearchReq>) {
    dispatch(request, takeLowestFree(), pid2SearchReqMap);
  } else {
    dispatch(request, takeLowestFree(), pid2ServeReqMap);
  }
}

void Cluster::wait_SearchReq(SdlSignal& signal) {
  const SDIScope scope("Cluster::wait_SearchReq", SDI_TFTP_SERVE);
  // FSM routes only SearchReq ids here, which is what makes the static_cast valid.
  admit<SearchReq, SearchRsp>(static_cast<SearchReq&>(signal), pendingSearchReq);
}

void Cluster::wait_ServeReq(SdlSignal& signal) {
  const SDIScope scope("Cluster::wait_ServeReq", SDI_TFTP_SERVE);
  admit<ServeReq, ServeRsp>(static_cast<ServeReq&>(signal), pendingServeReq);
}

template <class Req, class Rsp>
void Cluster::receive(Rsp& answer, std::map<SdlProcessId, Req>& busy, bool serve) {
  // The sender's entry is erased first. After that, the client is no longer busy whichever way the
  // response is handled below.
  const SdlProcessId sender = answer.mSenderPid;
  busy.erase(sender);
  CSearchMsg& record = answer.mSearchMsg;
  const IntraClusterResult r = record.mIcResult;
  const bool failover =
      r == ic_ConnectionClosed || r == ic_ConnectErr || r == ic_Busy || r == ic_ReadTimeOut;
  // A response from a client being stopped is passed on as it is, whatever its result. A result
  // that is not a failover result is final. In both cases the client is offered back to the free
  // set.
  if (mStoppingClients.count(sender) != 0 || !failover) {
    release(sender);
    record.mClusterId = mTftpPeer.clusterId;
    output(answer, mkParent, kNormalPriority);
  } else {
    // A busy peer is still up, so its client is freed. Its address is still recorded in
    // searchedPeers, so getNextServerClient does not pick it again for this request.
    if (r == ic_Busy) {
      release(sender);
    } else if (r == ic_ReadTimeOut) {
      AddtoRemotePeerDown(sender, true);
      if (serve) {
        tracef(kDetail, "Received ReadTimeOut, marking Client Down");
      } else {
        tracef(kError, "Received ReadTimeOut, marking ClusterClient Down");
      }
    }
    // Only a closed connection or a connect error marks the whole address down. A read time-out
    // has already marked this one client down at the line above.
    const SdlProcessId next =
        getNextServerClient(sender, r == ic_ConnectionClosed || r == ic_ConnectErr);
    if (!next.isNull()) {
      // The retry is built from the response's record. dispatch then resets the record to
      // ic_Searching and gives it the new client's address.
      Req retry;
      retry.mSearchMsg = record;
      dispatch(retry, next, busy);
    } else {
      // No address is left to try. Clearing the searched addresses lets the next request try all
      // of them again.
      searchedPeers.clear();
      record.mClusterId = mTftpPeer.clusterId;
      output(answer, mkParent, kNormalPriority);
    }
  }
  // A client freed above can now take the oldest queued request.
  drainQueues();
}

void Cluster::wait_SearchRsp(SdlSignal& signal) {
  const SDIScope scope("Cluster::recvSearchRsp", SDI_TFTP_SERVE);
  receive<SearchReq>(static_cast<SearchRsp&>(signal), pid2SearchReqMap, false);
}

void Cluster::wait_ServeRsp(SdlSignal& signal) {
  const SDIScope scope("Cluster::recvServeRsp", SDI_TFTP_SERVE);
  receive<ServeReq>(static_cast<ServeRsp&>(signal), pid2ServeReqMap, true);
}

void Cluster::release(const SdlProcessId& client) {
  // A client being stopped answers its last request and takes no other; one making a new
  // connection takes none until it reports up.
  if (pid2ipaddrMap.count(client) != 0 && mStoppingClients.count(client) == 0 &&
      mReconnecting.count(client) == 0 && RemotePeerDown.count(client) == 0) {
    // The mapped value is never read. The map is used as an ordered set of ids.
    freeClusterClients[client] = 1;
  }
}

template <class Rsp>
void Cluster::answerError(const CSearchMsg& request) {
  Rsp answer;
  answer.mSearchMsg = request;
  answer.mSearchMsg.mIcResult = ic_Error;
  output(answer, mkParent, kNormalPriority);
}

// Each call hands out at most one queued request, which matches the single client that an event
// frees. Serves are handed out before searches.
void Cluster::drainQueues() {
  // Once no client can serve, or the process is stopping, every queued request is answered
  // ic_Error at once, so none is left waiting.
  if (mRemoteCluster_ConnectErr || mStopping) {
    for (const SearchReq& queued : pendingSearchReq) {
      answerError<SearchRsp>(queued.mSearchMsg);
    }
    for (const ServeReq& queued : pendingServeReq) {
      answerError<ServeRsp>(queued.mSearchMsg);
    }
    pendingSearchReq.clear();
    pendingServeReq.clear();
    return;
  }
  if (freeClusterClients.empty()) {
    return;
  }
  if (!pendingServeReq.empty()) {
    const ServeReq next = pendingServeReq.front();
    pendingServeReq.pop_front();
    dispatch(next, takeLowestFree(), pid2ServeReqMap);
  } else if (!pendingSearchReq.empty()) {
    const SearchReq next = pendingSearchReq.front();
    pendingSearchReq.pop_front();
    dispatch(next, takeLowestFree(), pid2SearchReqMap);
  }
}

SdlProcessId Cluster::getNextServerClient(const SdlProcessId& current, bool down) {
  const SDIScope scope("Cluster::getNextServerClient", SDI_TFTP_SERVE);
  const std::string failed = pid2ipaddrMap[current];
  // The failed address is marked "Down" or "Busy" for the rest of this request's failover, so it
  // is not tried again.
  searchedPeers[failed] = down ? "Down" : "Busy";
  if (down) {
    AddtoRemotePeerDown(current, true);
  }
  SdlProcessId chosen;
  // Walks the free clients in id order and picks the first one whose address is neither the failed
  // one nor already searched. Example: a1 at address A fails with a connect error and the free set
  // is {a2 at A, b1 at B}. Then a2 is sent a close and marked down, and b1 is chosen.
  for (auto it = freeClusterClients.begin(); it != freeClusterClients.end();) {
    const SdlProcessId client = it->first;
    ++it;  // the client may leave the free set below
    const std::string& address = pid2ipaddrMap[client];
    if (address == failed) {
      if (down) {
        SdlCloseReq close;
        output(close, client, kNormalPriority);
        AddtoRemotePeerDown(client, true);
      }
      continue;
    }
    if (searchedPeers.count(address) != 0) {
      continue;
    }
    chosen = client;
    break;
  }
  // The chosen client leaves the free set here. dispatch then puts it in the busy map.
  if (!chosen.isNull()) {
    freeClusterClients.erase(chosen);
  }
  return chosen;
}

void Cluster::AddtoRemotePeerDown(const SdlProcessId& client, bool raise) {
  const std::string address = pid2ipaddrMap[client];
  const SDIScope scope(scopeName("AddtoRemotePeerDown", address).c_str(), SDI_TFTP_SERVE);
  // AlarmRemotePeer keeps each address at most once. The alarm is raised once per address until
  // that address is cleared again, however many of its clients go down.
  if (raise &&
      std::find(AlarmRemotePeer.begin(), AlarmRemotePeer.end(), address) == AlarmRemotePeer.end()) {
    AlarmRemotePeer.push_back(address);
    const ClusterHooks hooks = currentHooks();
    tracef(kError, "OFFClusternodedown: IpAddress [%s] of Cluster [%s]", address.c_str(),
           mTftpPeer.clusterId.c_str());
    if (hooks.raiseNodeDown) {
      hooks.raiseNodeDown(address);
    }
  }
  // A down client is neither free nor reconnecting. Only its RemotePeerUp brings it back.
  RemotePeerDown[client] = 1;
  freeClusterClients.erase(client);
  mReconnecting.erase(client);
  // The flag is recomputed here, so admit sees at once that the last client able to take a request
  // has gone down.
  updateConnectErr();
}

void Cluster::clearAlarmFor(const std::string& address) {
  // Erase-remove deletes every copy of the address, so a later failure at that address raises the
  // alarm again.
  AlarmRemotePeer.erase(std::remove(AlarmRemotePeer.begin(), AlarmRemotePeer.end(), address),
                        AlarmRemotePeer.end());
}

void Cluster::RemoveFromRemotePeerDown(const SdlProcessId& client) {
  const std::string address = pid2ipaddrMap[client];
  const SDIScope scope(scopeName("RemoveFromRemotePeerDown", address).c_str(), SDI_TFTP_SERVE);
  // One client of an address coming up clears that address's alarm. If another client of the
  // address fails later, the alarm is raised again.
  clearAlarmFor(address);
  RemotePeerDown.erase(client);
  // A busy client stays busy: its answer frees it.
  if (pid2SearchReqMap.count(client) == 0 && pid2ServeReqMap.count(client) == 0) {
    freeClusterClients[client] = 1;
  }
  updateConnectErr();
}

void Cluster::wait_RemotePeerUp(SdlSignal& signal) {
  const SdlProcessId client = signal.mSenderPid;
  // Reports from unknown clients or from clients being stopped change nothing.
  if (pid2ipaddrMap.count(client) == 0 || mStoppingClients.count(client) != 0) {
    return;
  }
  mReconnecting.erase(client);
  RemoveFromRemotePeerDown(client);
  // The oldest waiting request need not wait for some other answer.
  drainQueues();
}

void Cluster::wait_RemotePeerLost(SdlSignal& signal) {
  const SdlProcessId client = signal.mSenderPid;
  // A client marked down stays down (its address failed; its up report brings it back).
  if (pid2ipaddrMap.count(client) == 0 || mStoppingClients.count(client) != 0 ||
      RemotePeerDown.count(client) != 0) {
    return;
  }
  // Not down: a peer that closed its idle connections still has the files, so no alarm, the
  // other clients of the address keep theirs, and requests wait in the queue for this one.
  tracef(kDetail, "Cluster [%s]: a client of [%s] is connecting again", mTftpPeer.clusterId.c_str(),
         pid2ipaddrMap[client].c_str());
  // The error flag is not recomputed here. A reconnecting client counts as up, so new requests
  // queue rather than fail.
  freeClusterClients.erase(client);
  mReconnecting.insert(client);
}

void Cluster::wait_RemotePeerUnreachable(SdlSignal& signal) {
  const SdlProcessId client = signal.mSenderPid;
  // A client that is not reconnecting is already down or free, so this report is ignored.
  if (mReconnecting.count(client) == 0) {
    return;
  }
  // As a failed connect: the address is down, and when no client is left the queued requests
  // are answered rather than left waiting for the next attempt a minute away.
  AddtoRemotePeerDown(client, true);
  drainQueues();
}

void Cluster::wait_VersionRsp(SdlSignal& signal) {
  const SDIScope scope("Cluster::wait_VersionRsp", SDI_TFTP_SERVE);
  auto& rsp = static_cast<VersionRsp&>(signal);
  tracef(kDetail, "In Cluster:wait_VersionRsp received verInfo from clusterclient is %s",
         rsp.VersionInfo.versionInfo.c_str());
  tracef(kDetail, "In Cluster:wait_VersionRsp : clusterId from mTftpPeer is %s",
         mTftpPeer.clusterId.c_str());
  // The client sends the version without a cluster id. The id is added here, and the same signal
  // object is passed on to the manager.
  rsp.ClusterId.clusterId = mTftpPeer.clusterId;
  tracef(kDetail, "Cluster::wait_VersionRsp :Now getting Cluster Id from VersionRsp Signal is [%s]",
         rsp.ClusterId.clusterId.c_str());
  output(signal, mkParent, kNormalPriority);
}

void Cluster::wait_AddTftpPeer(SdlSignal& signal) {
  const SDIScope scope("Cluster::wait_AddTftpPeer", SDI_TFTP_SERVE);
  const ClusterGWApiTftpPeer& peer = static_cast<AddTftpPeer&>(signal).mTftpPeerMsg;
  // Each added address gets its own set of clients. Those clients raise the node-down alarm until
  // they connect.
  for (const std::string& address : peer.ipAddrStrs) {
    tracef(kDetail, "Adding [%s] to Cluster List", address.c_str());
    mTftpPeer.ipAddrStrs.push_back(address);
    createClients(address, true);
  }
  // The security setting of the latest added peer replaces the earlier one.
  mTftpPeer.isClusterSecure = peer.isClusterSecure;
}

// The client keeps its entry in pid2ipaddrMap and any busy entry until it answers the stop.
// Meanwhile it counts as neither up nor down.
void Cluster::stopClient(const SdlProcessId& client) {
  ClusterClientStopReq stop;
  output(stop, client, kNormalPriority);
  mStoppingClients.insert(client);
  freeClusterClients.erase(client);
  RemotePeerDown.erase(client);
  mReconnecting.erase(client);
}

void Cluster::wait_RemTftpPeer(SdlSignal& signal) {
  const SDIScope scope("Cluster::wait_RemTftpPeer", SDI_TFTP_SERVE);
  const ClusterGWApiTftpPeer& peer = static_cast<RemTftpPeer&>(signal).mTftpPeerMsg;
  // Addresses that are not listed are skipped. Only the first listing of each address is erased.
  for (const std::string& address : peer.ipAddrStrs) {
    // Addresses compare whole: 10.0.0.1 is not 10.0.0.10.
    auto listed = std::find(mTftpPeer.ipAddrStrs.begin(), mTftpPeer.ipAddrStrs.end(), address);
    if (listed == mTftpPeer.ipAddrStrs.end()) {
      continue;
    }
    // stopClient never touches pid2ipaddrMap, so this loop's iterators stay valid.
    for (const auto& [client, clientAddress] : pid2ipaddrMap) {
      if (clientAddress == address && mStoppingClients.count(client) == 0) {
        stopClient(client);
      }
    }
    tracef(kDetail, "Removing [%s] from Cluster List", address.c_str());
    mTftpPeer.ipAddrStrs.erase(listed);
  }
  // If every remaining client is now down or stopping, the requests in the queue are answered
  // ic_Error.
  updateConnectErr();
  drainQueues();
}

void Cluster::wait_ClusterStopReq(SdlSignal&) {
  const SDIScope scope("Cluster::wait_ClusterStopReq", SDI_TFTP_SERVE);
  // From here on, admit and drainQueues answer every request ic_Error.
  mStopping = true;
  std::vector<SdlProcessId> clients;
  for (const auto& [client, address] : pid2ipaddrMap) {
    if (mStoppingClients.count(client) == 0) {
      clients.push_back(client);
    }
  }
  for (const SdlProcessId& client : clients) {
    stopClient(client);
  }
  // Queued requests would wait for clients that are going: each gets its answer now.
  drainQueues();
  // With no clients at all, no stop answer will come, so the manager is answered here. Otherwise
  // the last ClusterClientStopRsp answers it.
  if (pid2ipaddrMap.empty()) {
    ClusterStopRsp done;
    output(done, mkParent, kNormalPriority);
    stopProcess(true);
  }
}

void Cluster::wait_ClusterClientStopRsp(SdlSignal& signal) {
  const SdlProcessId client = signal.mSenderPid;
  // A request the client still held (it confirmed its stop without answering) gets its answer.
  if (auto busy = pid2SearchReqMap.find(client); busy != pid2SearchReqMap.end()) {
    answerError<SearchRsp>(busy->second.mSearchMsg);
    pid2SearchReqMap.erase(busy);
  }
  if (auto busy = pid2ServeReqMap.find(client); busy != pid2ServeReqMap.end()) {
    answerError<ServeRsp>(busy->second.mSearchMsg);
    pid2ServeReqMap.erase(busy);
  }
  // Every trace of the client is removed, so the error flag below is computed over the remaining
  // clients only.
  freeClusterClients.erase(client);
  RemotePeerDown.erase(client);
  mReconnecting.erase(client);
  // Any alarm raised for the client's address is cleared.
  if (auto known = pid2ipaddrMap.find(client); known != pid2ipaddrMap.end()) {
    clearAlarmFor(known->second);
    pid2ipaddrMap.erase(known);
  }
  mStoppingClients.erase(client);
  updateConnectErr();
  drainQueues();
  // This runs even when no ClusterStopReq came: removing every address also ends the process. The
  // stopped() check keeps the manager from being answered twice.
  if (pid2ipaddrMap.empty() && !stopped()) {
    ClusterStopRsp done;
    output(done, mkParent, kNormalPriority);
    stopProcess(true);
  }
}
