// Registration of the catalog, in the catalog's order (timers first), and the behaviour of the
// classes with a payload: their marshalled payloads and trace texts. Only StartTrackReq,
// StopTrackReq and the three TFTP-connection signals marshal a payload after the header image;
// every other class crosses a link as its header alone.
#include "servicecore/RARAClusterSigs.h"

#include "net/SdlNetworkServiceSigs.h"
#include "runtime/SdlDumpDataBuffer.h"
#include "runtime/SdlService.h"
#include "runtime/SdlWire.h"
#include "servicecore/FileSignals.h"

// clang-format off
ServiceTimerType ListenTimer::myType("ListenTimer");
// Each timer type is built as a TimerEvent and its create returns null, so a timer is never
// rebuilt from its name; the signal types from AddTftpPeer on are registered by name below.
ServiceTimerType ReadReqTimer::myType("ReadReqTimer");
ServiceTimerType HBTimer::myType("HBTimer");
ServiceTimerType RetryConnectTimer::myType("RetryConnectTimer");
ServiceTimerType AuditTimer::myType("AuditTimer");
ServiceTimerType ConnectionTimer::myType("ConnectionTimer");
ServiceTimerType HTTPReadTimer::myType("HTTPReadTimer");
ServiceTimerType ConnectionCloseTimer::myType("ConnectionCloseTimer");
ServiceTimerType DBHealthTimer::myType("DBHealthTimer");
SdlSignalTypeOf<AddTftpPeer> AddTftpPeer::myType("AddTftpPeer");
SdlSignalTypeOf<RemTftpPeer> RemTftpPeer::myType("RemTftpPeer");
SdlSignalTypeOf<UpdateReqCount> UpdateReqCount::myType("UpdateReqCount");
SdlSignalTypeOf<TransferCompleteReq> TransferCompleteReq::myType("TransferCompleteReq");
SdlSignalTypeOf<ClusterGWStopReq> ClusterGWStopReq::myType("ClusterGWStopReq");
SdlSignalTypeOf<ClusterMgrStopReq> ClusterMgrStopReq::myType("ClusterMgrStopReq");
SdlSignalTypeOf<ClusterMgrStopRsp> ClusterMgrStopRsp::myType("ClusterMgrStopRsp");
SdlSignalTypeOf<ClusterStopReq> ClusterStopReq::myType("ClusterStopReq");
SdlSignalTypeOf<ClusterStopRsp> ClusterStopRsp::myType("ClusterStopRsp");
SdlSignalTypeOf<ClusterClientStopReq> ClusterClientStopReq::myType("ClusterClientStopReq");
SdlSignalTypeOf<ClusterClientStopRsp> ClusterClientStopRsp::myType("ClusterClientStopRsp");
SdlSignalTypeOf<SearchReq> SearchReq::myType("SearchReq");
SdlSignalTypeOf<ServeReq> ServeReq::myType("ServeReq");
SdlSignalTypeOf<ServeRsp> ServeRsp::myType("ServeRsp");
SdlSignalTypeOf<SearchRsp> SearchRsp::myType("SearchRsp");
SdlSignalTypeOf<WriteReq> WriteReq::myType("WriteReq");
SdlSignalTypeOf<WriterMgrStopReq> WriterMgrStopReq::myType("WriterMgrStopReq");
SdlSignalTypeOf<WriterStopReq> WriterStopReq::myType("WriterStopReq");
SdlSignalTypeOf<WriterStopRsp> WriterStopRsp::myType("WriterStopRsp");
SdlSignalTypeOf<ListenStateReq> ListenStateReq::myType("ListenStateReq");
SdlSignalTypeOf<ThrottleStateReq> ThrottleStateReq::myType("ThrottleStateReq");
SdlSignalTypeOf<WriterMgrStopRsp> WriterMgrStopRsp::myType("WriterMgrStopRsp");
SdlSignalTypeOf<WriterRsp> WriterRsp::myType("WriterRsp");
SdlSignalTypeOf<RemotePeerUp> RemotePeerUp::myType("RemotePeerUp");
SdlSignalTypeOf<RemotePeerLost> RemotePeerLost::myType("RemotePeerLost");
SdlSignalTypeOf<RemotePeerUnreachable> RemotePeerUnreachable::myType("RemotePeerUnreachable");
SdlSignalTypeOf<AuditStopReq> AuditStopReq::myType("AuditStopReq");
SdlSignalTypeOf<AuditStopRsp> AuditStopRsp::myType("AuditStopRsp");
SdlSignalTypeOf<UpdateAuditParams> UpdateAuditParams::myType("UpdateAuditParams");
SdlSignalTypeOf<VersionRsp> VersionRsp::myType("VersionRsp");
SdlSignalTypeOf<PersistentConnectionInd> PersistentConnectionInd::myType("PersistentConnectionInd");
SdlSignalTypeOf<FileRequest> FileRequest::myType("FileRequest");
SdlSignalTypeOf<FileResponse> FileResponse::myType("FileResponse");
SdlSignalTypeOf<StopServiceReq> StopServiceReq::myType("StopServiceReq");
SdlSignalTypeOf<StopServiceRsp> StopServiceRsp::myType("StopServiceRsp");
SdlSignalTypeOf<TFTPReqData> TFTPReqData::myType("TFTPReqData");
SdlSignalTypeOf<TFTPReqDataAck> TFTPReqDataAck::myType("TFTPReqDataAck");
SdlSignalTypeOf<StartTrackReq> StartTrackReq::myType("StartTrackReq");
SdlSignalTypeOf<StopTrackReq> StopTrackReq::myType("StopTrackReq");
// clang-format on

namespace {

// The four numbers of a process id separated by ":", application id first.
void pidNumbers(SdlDumpDataBuffer& line, const SdlProcessId& pid) {
  // Trace order is application id first, then node, then process number and instance, so a pid
  // with app 3, node 7, number 12, instance 1 prints as 3:7:12:1; sdlPut writes node before app,
  // so the trace text and the wire image differ in order.
  line.addData(pid.mSdlAppId);
  line.addData(":");
  line.addData(pid.mSdlNodeId);
  line.addData(":");
  line.addData(pid.mSdlProcessNumber);
  line.addData(":");
  line.addData(pid.mSdlProcessInstance);
}

// A dump bit shows its field when it is set in the signal's mask or when the service forces all
// trace on; with mDumps 2, bit value 2 shows and bit value 1 does not, unless forced.
bool shows(std::uint32_t dumps, std::uint32_t bit) {
  return (dumps & bit) != 0 || SdlService::mForceAllTrace.load();
}

// A hidden id prints as "####", so the trace keeps its layout without the id's text.
void dumpDownloadId(SdlDumpDataBuffer& line, std::uint32_t dumps, const std::string& id) {
  line.addData(" downloadID: ");
  line.addData(shows(dumps, 1) ? id : std::string("####"));
}

}  // namespace

// Four 32-bit numbers, node first, then the process name as a text; a pid with no name pointer
// sends an empty text, which sdlGet reads back as a nameless pid.
void sdlPut(std::ostringstream& out, SdlNamedPid named) {
  const SdlProcessId& pid = named.pid;
  sdl_wire::put<std::uint32_t>(out, pid.mSdlNodeId);
  sdl_wire::put<std::uint32_t>(out, pid.mSdlAppId);
  sdl_wire::put<std::uint32_t>(out, pid.mSdlProcessNumber);
  sdl_wire::put<std::uint32_t>(out, pid.mSdlProcessInstance);
  sdl_wire::putString(out, pid.mSdlProcessName != nullptr ? *pid.mSdlProcessName : "");
}

void sdlGet(std::istringstream& in, SdlNamedPid named) {
  std::uint32_t node = 0;
  std::uint32_t app = 0;
  std::uint32_t number = 0;
  std::uint32_t instance = 0;
  std::string name;
  sdl_wire::get<std::uint32_t>(in, node);
  sdl_wire::get<std::uint32_t>(in, app);
  sdl_wire::get<std::uint32_t>(in, number);
  sdl_wire::get<std::uint32_t>(in, instance);
  sdl_wire::getString(in, name);
  // Resetting first drops whatever the target pid held, so only the received values remain.
  named.pid.reset();
  // A non-empty name goes through the named setProcessId, which interns it on this node; an empty
  // one, which is also what a nameless sender produced, takes the four-number form.
  if (!name.empty()) {
    named.pid.setProcessId(node, app, name.c_str(), number, instance);
  } else {
    named.pid.setProcessId(node, app, number, instance);
  }
}

void TFTPReqData::afterRead() {
  // Only a negative received length is changed; for example -1 becomes 0, so the trace prints Len:
  // 0 and the buffer reads as empty.
  if (sdlDataBuffer.mLen < 0) {
    sdlDataBuffer.mLen = 0;
  }
}

HTTPReadTimer::HTTPReadTimer(const SdlProcessId& connection) : tcpPID(connection) {
  mUserDefinedTimerKey = connection.mSdlProcessInstance;
}

VersionRsp::VersionRsp(const CVersionInfo& version, const CClusterInfo& cluster)
    : VersionInfo(version), ClusterId(cluster) {}

StartTrackReq::StartTrackReq(const std::string& id, const SdlProcessId& pid)
    : downloadID(id), tcpPID(pid) {}

StopTrackReq::StopTrackReq(const std::string& id) : downloadID(id) {}

void TransferCompleteReq::dumpData(SdlDumpDataBuffer& line) {
  // Traces as " Connection PID: [3:7:12:1]" in pidNumbers' order.
  line.addData(" Connection PID: [");
  pidNumbers(line, connectionPID);
  line.addData("]");
}

void TFTPReqData::dumpData(SdlDumpDataBuffer& line) {
  // The trace line holds the correlation, the length and the UDP pid, then the buffer's bytes
  // through the network-service dumper; appCorr 9 with length 512 gives " AppCorr: 9 - Write -
  // Len: 512 UDP connection PID: [...]" followed by the data.
  line.addData(" AppCorr: ");
  line.addData(appCorr);
  line.addData(" - Write - Len: ");
  line.addData(sdlDataBuffer.mLen);
  line.addData(" UDP connection PID: [");
  pidNumbers(line, connPID);
  line.addData("]");
  SdlNetworkServiceSigs::dumpBuffer(line, sdlDataBuffer);
}

void TFTPReqDataAck::dumpData(SdlDumpDataBuffer& line) {
  // Same as the data trace but without a length or bytes, since the acknowledgement carries no
  // buffer.
  line.addData(" AppCorr: ");
  line.addData(appCorr);
  line.addData(" UDP Conn PID: [");
  pidNumbers(line, connPID);
  line.addData("]");
}

void StartTrackReq::dumpData(SdlDumpDataBuffer& line) {
  // Each field is masked on its own bit: mDumps 1 shows the downloadID and prints "####" for
  // tcpPID, mDumps 0 hides both unless forced, and the default all-ones mask shows both.
  dumpDownloadId(line, mDumps, downloadID);
  line.addData(" tcpPID: ");
  if (shows(mDumps, 2)) {
    line.addData(tcpPID);
  } else {
    line.addData("####");
  }
}

// Only bit value 1 matters here, as the stop request carries no pid.
void StopTrackReq::dumpData(SdlDumpDataBuffer& line) { dumpDownloadId(line, mDumps, downloadID); }
