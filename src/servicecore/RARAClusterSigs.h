// The service signal catalog: the timers and signals that the service's runtime processes (HTTP
// server and connections, file-serving router, connection manager, cluster gateway, manager,
// peer-cluster processes and clients, writers, audit) exchange, each with its type object
// registered by name in RARAClusterSigs.cpp. Every signal is sent at kNormalPriority, every
// timer built at kHighPriority; the runtime sends a copy (createCopy). A signal object belongs
// to one thread at a time; the type objects are written only during static initialisation.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include "runtime/SdlDataBuffer.h"
#include "runtime/SdlFields.h"
#include "runtime/SdlProcessId.h"
#include "runtime/SdlSignal.h"
#include "runtime/SdlSystemLog.h"
#include "runtime/SdlTimer.h"
#include "servicecore/ServiceSignalPayloads.h"

// The type class of a timer: a timer is never rebuilt from its name on a receiving node.
class ServiceTimerType : public SdlSignalType {
 public:
  explicit ServiceTimerType(const char* name) : SdlSignalType(name, TimerEvent) {}
  SdlSignal* create() override { return nullptr; }
};

// The common frame of a catalog class: default construction from the class's myType and a
// copy by the class's copy constructor (payload members copy deeply).
// A class with a field list marshals it after the header image.
template <class Self, class Base = SdlSignal>
class ServiceSignal : public Base {
 public:
  ServiceSignal() : Base(Self::myType) {}
  SdlSignal* createCopy() const override { return new Self(static_cast<const Self&>(*this)); }
  void insert(std::ostringstream& out) override {
    if constexpr (SdlHasFields<Self>) {
      sdlWriteImage(static_cast<Self&>(*this), out);
    } else {
      Base::insert(out);
    }
  }
  void extract(std::istringstream& in) override {
    if constexpr (SdlHasFields<Self>) {
      sdlReadImage(static_cast<Self&>(*this), in);
    } else {
      Base::extract(in);
    }
  }
  using SdlSignal::extract;
  using SdlSignal::insert;
};

// A process id with its name: the four numbers (16 bytes, without the name slot of the plain
// image), then the name as a text; the name is re-interned on the receiving node.
struct SdlNamedPid {
  SdlProcessId& pid;
};
void sdlPut(std::ostringstream& out, SdlNamedPid named);
void sdlGet(std::istringstream& in, SdlNamedPid named);

// The three TFTP-connection signals trace as network-service events and answer 0 to dataSize.
template <class Self>
class ServiceNetworkSignal : public ServiceSignal<Self> {
 public:
  unsigned traceFlag() override;
  int dataSize() override { return 0; }
};

// ---- Timers without payload ----
class ListenTimer : public ServiceSignal<ListenTimer, SdlTimer> {
 public:
  static ServiceTimerType myType;
};
class ReadReqTimer : public ServiceSignal<ReadReqTimer, SdlTimer> {
 public:
  static ServiceTimerType myType;
};
class HBTimer : public ServiceSignal<HBTimer, SdlTimer> {
 public:
  static ServiceTimerType myType;
};
class RetryConnectTimer : public ServiceSignal<RetryConnectTimer, SdlTimer> {
 public:
  static ServiceTimerType myType;
};
class AuditTimer : public ServiceSignal<AuditTimer, SdlTimer> {
 public:
  static ServiceTimerType myType;
};
class ConnectionTimer : public ServiceSignal<ConnectionTimer, SdlTimer> {
 public:
  static ServiceTimerType myType;
};
class ConnectionCloseTimer : public ServiceSignal<ConnectionCloseTimer, SdlTimer> {
 public:
  static ServiceTimerType myType;
};
class DBHealthTimer : public ServiceSignal<DBHealthTimer, SdlTimer> {
 public:
  static ServiceTimerType myType;
};

// The read watch of one client connection; its user key is the connection's instance number,
// so each connection has a timer of its own.
class HTTPReadTimer : public ServiceSignal<HTTPReadTimer, SdlTimer> {
 public:
  HTTPReadTimer() = default;
  explicit HTTPReadTimer(const SdlProcessId& connection);

  SdlProcessId tcpPID;

  static ServiceTimerType myType;
};

// ---- Signals without payload: their meaning is their name ----
class ClusterGWStopReq : public ServiceSignal<ClusterGWStopReq> {
 public:
  static SdlSignalTypeOf<ClusterGWStopReq> myType;
};
class ClusterMgrStopReq : public ServiceSignal<ClusterMgrStopReq> {
 public:
  static SdlSignalTypeOf<ClusterMgrStopReq> myType;
};
class ClusterMgrStopRsp : public ServiceSignal<ClusterMgrStopRsp> {
 public:
  static SdlSignalTypeOf<ClusterMgrStopRsp> myType;
};
class ClusterStopReq : public ServiceSignal<ClusterStopReq> {
 public:
  static SdlSignalTypeOf<ClusterStopReq> myType;
};
class ClusterStopRsp : public ServiceSignal<ClusterStopRsp> {
 public:
  static SdlSignalTypeOf<ClusterStopRsp> myType;
};
class ClusterClientStopReq : public ServiceSignal<ClusterClientStopReq> {
 public:
  static SdlSignalTypeOf<ClusterClientStopReq> myType;
};
class ClusterClientStopRsp : public ServiceSignal<ClusterClientStopRsp> {
 public:
  static SdlSignalTypeOf<ClusterClientStopRsp> myType;
};
class WriterMgrStopReq : public ServiceSignal<WriterMgrStopReq> {
 public:
  static SdlSignalTypeOf<WriterMgrStopReq> myType;
};
class WriterStopReq : public ServiceSignal<WriterStopReq> {
 public:
  static SdlSignalTypeOf<WriterStopReq> myType;
};
class WriterStopRsp : public ServiceSignal<WriterStopRsp> {
 public:
  static SdlSignalTypeOf<WriterStopRsp> myType;
};
class ListenStateReq : public ServiceSignal<ListenStateReq> {
 public:
  static SdlSignalTypeOf<ListenStateReq> myType;
};
class ThrottleStateReq : public ServiceSignal<ThrottleStateReq> {
 public:
  static SdlSignalTypeOf<ThrottleStateReq> myType;
};
class WriterMgrStopRsp : public ServiceSignal<WriterMgrStopRsp> {
 public:
  static SdlSignalTypeOf<WriterMgrStopRsp> myType;
};
class RemotePeerUp : public ServiceSignal<RemotePeerUp> {
 public:
  static SdlSignalTypeOf<RemotePeerUp> myType;
};
// A client of a peer-cluster process lost its connection and is making a new one: it takes no
// request until it reports up again.
class RemotePeerLost : public ServiceSignal<RemotePeerLost> {
 public:
  static SdlSignalTypeOf<RemotePeerLost> myType;
};
// A client that lost its connection could not make a new one; it tries again later.
class RemotePeerUnreachable : public ServiceSignal<RemotePeerUnreachable> {
 public:
  static SdlSignalTypeOf<RemotePeerUnreachable> myType;
};
class AuditStopReq : public ServiceSignal<AuditStopReq> {
 public:
  static SdlSignalTypeOf<AuditStopReq> myType;
};
class AuditStopRsp : public ServiceSignal<AuditStopRsp> {
 public:
  static SdlSignalTypeOf<AuditStopRsp> myType;
};
class PersistentConnectionInd : public ServiceSignal<PersistentConnectionInd> {
 public:
  static SdlSignalTypeOf<PersistentConnectionInd> myType;
};
class StopServiceReq : public ServiceSignal<StopServiceReq> {
 public:
  static SdlSignalTypeOf<StopServiceReq> myType;
};
class StopServiceRsp : public ServiceSignal<StopServiceRsp> {
 public:
  static SdlSignalTypeOf<StopServiceRsp> myType;
};

// ---- Signals with a payload ----
class AddTftpPeer : public ServiceSignal<AddTftpPeer> {
 public:
  DOdudPeerMsg mTftpPeerMsg;

  static SdlSignalTypeOf<AddTftpPeer> myType;
};
class RemTftpPeer : public ServiceSignal<RemTftpPeer> {
 public:
  DOdudPeerMsg mTftpPeerMsg;

  static SdlSignalTypeOf<RemTftpPeer> myType;
};

class UpdateReqCount : public ServiceSignal<UpdateReqCount> {
 public:
  ConnectionInfo connectionInfo;

  static SdlSignalTypeOf<UpdateReqCount> myType;
};

class TransferCompleteReq : public ServiceNetworkSignal<TransferCompleteReq> {
 public:
  void dumpData(SdlDumpDataBuffer& line) override;
  using SdlSignal::dumpData;
  template <class F>
  void fields(F& f) {
    f(connectionPID);
  }

  SdlProcessId connectionPID;

  static SdlSignalTypeOf<TransferCompleteReq> myType;
};

// The search and serve requests and answers: the search record travels as a value.
template <class Self>
class SearchSignal : public ServiceSignal<Self> {
 public:
  void dumpData(SdlDumpDataBuffer& line) override { mSearchMsg.dumpData(line); }
  using SdlSignal::dumpData;

  CSearchMsg mSearchMsg;
};
class SearchReq : public SearchSignal<SearchReq> {
 public:
  static SdlSignalTypeOf<SearchReq> myType;
};
class ServeReq : public SearchSignal<ServeReq> {
 public:
  static SdlSignalTypeOf<ServeReq> myType;
};
class ServeRsp : public SearchSignal<ServeRsp> {
 public:
  static SdlSignalTypeOf<ServeRsp> myType;
};
class SearchRsp : public SearchSignal<SearchRsp> {
 public:
  static SdlSignalTypeOf<SearchRsp> myType;
};

// One piece of a fetched file for a writer; only the search record is traced.
class WriteReq : public ServiceSignal<WriteReq> {
 public:
  void dumpData(SdlDumpDataBuffer& line) override { SearchMsg.dumpData(line); }
  using SdlSignal::dumpData;

  CWriterMsg WriterMsg;
  CSearchMsg SearchMsg;

  static SdlSignalTypeOf<WriteReq> myType;
};

class WriterRsp : public ServiceSignal<WriterRsp> {
 public:
  CWriterMsg WriterMsg;

  static SdlSignalTypeOf<WriterRsp> myType;
};

class UpdateAuditParams : public ServiceSignal<UpdateAuditParams> {
 public:
  AuditParams auditParams;

  static SdlSignalTypeOf<UpdateAuditParams> myType;
};

class VersionRsp : public ServiceSignal<VersionRsp> {
 public:
  VersionRsp() = default;
  VersionRsp(const CVersionInfo& version, const CClusterInfo& cluster);

  CVersionInfo VersionInfo;
  CClusterInfo ClusterId;

  static SdlSignalTypeOf<VersionRsp> myType;
};

class TFTPReqData : public ServiceNetworkSignal<TFTPReqData> {
 public:
  void dumpData(SdlDumpDataBuffer& line) override;
  using SdlSignal::dumpData;
  template <class F>
  void fields(F& f) {
    f(sdlDataBuffer, appCorr, connPID);
  }
  // A length of 0 or less is a buffer without bytes.
  void afterRead();

  std::uint32_t appCorr = 0;
  SdlDataBuffer sdlDataBuffer;
  SdlProcessId connPID;

  static SdlSignalTypeOf<TFTPReqData> myType;
};

class TFTPReqDataAck : public ServiceNetworkSignal<TFTPReqDataAck> {
 public:
  void dumpData(SdlDumpDataBuffer& line) override;
  using SdlSignal::dumpData;
  template <class F>
  void fields(F& f) {
    f(appCorr, connPID);
  }

  std::uint32_t appCorr = 0;
  SdlProcessId connPID;

  static SdlSignalTypeOf<TFTPReqDataAck> myType;
};

// Start and end of one large transfer; mDumps selects what the trace shows (bit 0 downloadID,
// bit 1 tcpPID).
class StartTrackReq : public ServiceSignal<StartTrackReq> {
 public:
  StartTrackReq() = default;
  StartTrackReq(const std::string& downloadID, const SdlProcessId& tcpPID);
  void dumpData(SdlDumpDataBuffer& line) override;
  using SdlSignal::dumpData;
  template <class F>
  void fields(F& f) {
    f(mDumps, downloadID, SdlNamedPid{tcpPID});
  }

  std::uint32_t mDumps = 0xFFFFFFFF;
  std::string downloadID;
  SdlProcessId tcpPID;

  static SdlSignalTypeOf<StartTrackReq> myType;
};

class StopTrackReq : public ServiceSignal<StopTrackReq> {
 public:
  StopTrackReq() = default;
  explicit StopTrackReq(const std::string& downloadID);
  void dumpData(SdlDumpDataBuffer& line) override;
  using SdlSignal::dumpData;
  template <class F>
  void fields(F& f) {
    f(mDumps, downloadID);
  }

  std::uint32_t mDumps = 0xFFFFFFFF;
  std::string downloadID;

  static SdlSignalTypeOf<StopTrackReq> myType;
};

// The type classes, named after their signal classes.
using ListenTimerType = ServiceTimerType;
using ReadReqTimerType = ServiceTimerType;
using HBTimerType = ServiceTimerType;
using RetryConnectTimerType = ServiceTimerType;
using AuditTimerType = ServiceTimerType;
using ConnectionTimerType = ServiceTimerType;
using HTTPReadTimerType = ServiceTimerType;
using ConnectionCloseTimerType = ServiceTimerType;
using DBHealthTimerType = ServiceTimerType;
using AddTftpPeerType = SdlSignalTypeOf<AddTftpPeer>;
using RemTftpPeerType = SdlSignalTypeOf<RemTftpPeer>;
using UpdateReqCountType = SdlSignalTypeOf<UpdateReqCount>;
using TransferCompleteReqType = SdlSignalTypeOf<TransferCompleteReq>;
using ClusterGWStopReqType = SdlSignalTypeOf<ClusterGWStopReq>;
using ClusterMgrStopReqType = SdlSignalTypeOf<ClusterMgrStopReq>;
using ClusterMgrStopRspType = SdlSignalTypeOf<ClusterMgrStopRsp>;
using ClusterStopReqType = SdlSignalTypeOf<ClusterStopReq>;
using ClusterStopRspType = SdlSignalTypeOf<ClusterStopRsp>;
using ClusterClientStopReqType = SdlSignalTypeOf<ClusterClientStopReq>;
using ClusterClientStopRspType = SdlSignalTypeOf<ClusterClientStopRsp>;
using SearchReqType = SdlSignalTypeOf<SearchReq>;
using ServeReqType = SdlSignalTypeOf<ServeReq>;
using ServeRspType = SdlSignalTypeOf<ServeRsp>;
using SearchRspType = SdlSignalTypeOf<SearchRsp>;
using WriteReqType = SdlSignalTypeOf<WriteReq>;
using WriterMgrStopReqType = SdlSignalTypeOf<WriterMgrStopReq>;
using WriterStopReqType = SdlSignalTypeOf<WriterStopReq>;
using WriterStopRspType = SdlSignalTypeOf<WriterStopRsp>;
using ListenStateReqType = SdlSignalTypeOf<ListenStateReq>;
using ThrottleStateReqType = SdlSignalTypeOf<ThrottleStateReq>;
using WriterMgrStopRspType = SdlSignalTypeOf<WriterMgrStopRsp>;
using WriterRspType = SdlSignalTypeOf<WriterRsp>;
using RemotePeerUpType = SdlSignalTypeOf<RemotePeerUp>;
using RemotePeerLostType = SdlSignalTypeOf<RemotePeerLost>;
using RemotePeerUnreachableType = SdlSignalTypeOf<RemotePeerUnreachable>;
using AuditStopReqType = SdlSignalTypeOf<AuditStopReq>;
using AuditStopRspType = SdlSignalTypeOf<AuditStopRsp>;
using UpdateAuditParamsType = SdlSignalTypeOf<UpdateAuditParams>;
using VersionRspType = SdlSignalTypeOf<VersionRsp>;
using PersistentConnectionIndType = SdlSignalTypeOf<PersistentConnectionInd>;
using StopServiceReqType = SdlSignalTypeOf<StopServiceReq>;
using StopServiceRspType = SdlSignalTypeOf<StopServiceRsp>;
using TFTPReqDataType = SdlSignalTypeOf<TFTPReqData>;
using TFTPReqDataAckType = SdlSignalTypeOf<TFTPReqDataAck>;
using StartTrackReqType = SdlSignalTypeOf<StartTrackReq>;
using StopTrackReqType = SdlSignalTypeOf<StopTrackReq>;

template <class Self>
unsigned ServiceNetworkSignal<Self>::traceFlag() {
  return SdlSystemLog::traceSdlNetworkServiceEvents;
}
