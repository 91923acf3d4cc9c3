// Shared by the network tests: a fixture that starts the runtime with the network services as
// the daemon does (readiness signals blocked in every other thread, hooks installed before
// initService), and Owner, an application process that keeps every network signal it receives
// in an inbox the test reads with bounded waits, and sends what the test asks it to; with them
// the listen and connect answers written out whole (describe), the requests and families the
// TCP and TLS tests share, and a flood past a connection's data rate.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RawPeer.h"
#include "net/SdlConnectionBase.h"
#include "net/SdlNetworkHooksImpl.h"
#include "net/SdlNetworkServiceSigs.h"
#include "net/SdlResolverSigs.h"
#include "net/SdlSocket.h"
#include "runtime/RuntimeFixture.h"
#include "runtime/SdlProcess.h"
#include "runtime/SdlProcessControl.h"
#include "runtime/SdlProcessNE.h"
#include "runtime/SdlStartSig.h"
#include "runtime/SdlStateMachine.h"

namespace net_test {

class Owner : public SdlProcess {
 public:
  explicit Owner(const SdlProcessId& parent) : SdlProcess(myType, parent) {
    if (!mInitialized) {
      initSdlStateMachine();
      mInitialized = true;
    }
  }
  static Owner* create() {
    auto* owner = new Owner(SdlProcessId(SdlService::myNodeId, SdlService::myAppId, 2, 1));
    owner->startProcess();
    return owner;
  }

  void fireSignal(SdlSignal& s) override { FSM.fire(*this, mCurrentState, s); }
  void StartTransition(SdlSignal&) { nextState(idle); }
  void record(SdlSignal& s) {
    std::scoped_lock guard(m_lock);
    m_inbox.emplace_back(s.createCopy());
  }

  // The first received signal of class S (removed from the inbox), or null after `limit`.
  template <class S>
  std::unique_ptr<S> waitFor(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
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
  template <class S>
  bool received() {
    std::scoped_lock guard(m_lock);
    for (const auto& s : m_inbox) {
      if (s->mSignalId == S::myType.id) {
        return true;
      }
    }
    return false;
  }
  void send(SdlSignal& s, const SdlProcessId& to) { output(s, to); }

  void initSdlStateMachine();

  inline static SdlProcessType myType = SdlProcessControl::createProcessType("NetOwner", 0);
  inline static SdlStateMachine<Owner> FSM{myType.name(), myType.number(), 113};
  inline static SdlState idle{"idle"};
  inline static bool mInitialized = false;

 private:
  std::mutex m_lock;
  std::deque<std::unique_ptr<SdlSignal>> m_inbox;  // guarded by m_lock
};

inline void Owner::initSdlStateMachine() {
  FSM.state(SdlState::start);
  FSM.input(SdlStartSig::myType.id);
  FSM.transition(&Owner::StartTransition, 1);
  FSM.state(idle);
  for (SdlSignalId id : {SdlListenRsp::myType.id,        SdlListenErrRsp::myType.id,
                         SdlConnectRsp::myType.id,       SdlConnectErrRsp::myType.id,
                         SdlConnectionInd::myType.id,    SdlCloseInd::myType.id,
                         SdlCloseRsp::myType.id,         SdlReadRsp::myType.id,
                         SdlDataInd::myType.id,          SdlSendfileRsp::myType.id,
                         SdlSendfileErrRsp::myType.id,   SdlReassociateRsp::myType.id,
                         SdlReassociateInd::myType.id,   SdlDoSInd::myType.id,
                         SdlGetHostByNameRsp::myType.id, SdlGetHostByNameErr::myType.id,
                         SdlGetHostByAddrRsp::myType.id, SdlGetHostByAddrErr::myType.id,
                         SdlDnsSrvRecordRsp::myType.id,  SdlProcessNE::myType.id,
                         SdlTFTPWriteRsp::myType.id,     SdlConnectionErrInd::myType.id}) {
    FSM.input(id);
    FSM.transition(&Owner::record, 1);
  }
  FSM.definitionDone();
}

// Runs `hand` with the socket protocol of `connection` under the connection's process mutex, as
// the connection runs its owner's requests. A write that `hand` starts is completed by the
// network service only once the mutex is let go, so the writes handed after it find it still in
// progress and queue behind it, as they do behind a write the kernel is slow to take. False when
// `connection` is no socket with a protocol.
template <class F>
bool withProtocolHeld(const SdlProcessId& connection, F hand) {
  auto* socket = dynamic_cast<SdlSocket*>(SdlProcessControl::getProcessInstance(connection));
  if (socket == nullptr || socket->getProtocol() == nullptr) {
    return false;
  }
  SdlRecursiveMutexGuard guard(socket->mProcessMutex);
  hand(*socket->getProtocol());
  return true;
}

// The bytes the kernel holds for the connection's socket, -1 when it is not there.
inline int heldByKernel(const SdlProcessId& connection) {
  const auto* process =
      dynamic_cast<SdlConnectionBase*>(SdlProcessControl::getProcessInstance(connection));
  int held = -1;
  if (process == nullptr || ::ioctl(process->mHandle, FIONREAD, &held) != 0) {
    return -1;
  }
  return held;
}

// The bytes a signal carries; "" for none.
inline std::string text(const SdlDataBuffer& buffer) {
  return buffer.mLen > 0 ? std::string(buffer.mBuffer, buffer.mLen) : "";
}

// "node,app,number,instance" of a process id, as the trace lines name a process.
inline std::string idText(const SdlProcessId& id) {
  return std::to_string(id.mSdlNodeId) + "," + std::to_string(id.mSdlAppId) + "," +
         std::to_string(id.mSdlProcessNumber) + "," + std::to_string(id.mSdlProcessInstance);
}

// Every field of an answer on one line, so that a test pins the whole answer at once and a
// failure names each field.
inline std::string describe(const SdlListenRsp& s) {
  return std::string(s.ipAddress.text()) + " port " + std::to_string(s.port) + " corr " +
         std::to_string(s.appCorr) + " family " + std::to_string(s.mFamily);
}
inline std::string describe(const SdlListenErrRsp& s) {
  return std::string(s.listenAddress.text()) + " port " + std::to_string(s.listenPort) + " corr " +
         std::to_string(s.appCorr) + " family " + std::to_string(s.mFamily) + " errno " +
         std::to_string(s.mErrno);
}
inline std::string describe(const SdlConnectionInd& s) {
  return "peer " + std::string(s.peerIPAddress.text()) + " port " + std::to_string(s.peerPort) +
         " local port " + std::to_string(s.localPort) + " listener " + idText(s.listenPID) + " " +
         s.listenIPAddress.text() + " port " + std::to_string(s.listenPort) + " corr " +
         std::to_string(s.listenAppCorr) + " family " + std::to_string(s.mFamily) + " protocol " +
         std::to_string(s.mProtocol);
}
inline std::string describe(const SdlConnectRsp& s) {
  return "peer " + std::string(s.peerIPAddress.text()) + " port " + std::to_string(s.peerPort) +
         " local " + s.localIPAddress.text() + " port " + std::to_string(s.localPort) + " corr " +
         std::to_string(s.appCorr) + " family " + std::to_string(s.mFamily);
}
inline std::string describe(const SdlConnectErrRsp& s) {
  return "peer " + std::string(s.peerAddress.text()) + " port " + std::to_string(s.peerPort) +
         " local " + s.localAddress.text() + " corr " + std::to_string(s.appCorr) + " family " +
         std::to_string(s.mFamily) + " errno " + std::to_string(s.mErrno) + " TLS error " +
         std::to_string(s.mSSLError);
}

// A TCP connect request of correlation `corr` to `address`:`port`, from `from`:`localPort`
// (the system's choice where empty or 0).
inline SdlConnectReq connectRequest(const char* address, unsigned port, unsigned corr,
                                    const char* from = "", unsigned localPort = 0) {
  SdlConnectReq req;
  req.peerAddress.setBuffer(address);
  req.peerPort = port;
  req.localAddress.setBuffer(from);
  req.localPort = localPort;
  req.appCorr = corr;
  req.mProtocol = 6;
  return req;
}

// A loopback port nobody listens on: bound once by the system's choice, then let go.
inline unsigned unusedPort() { return RawListener(0).port(); }

// The two families of the tests that run on both: the address listened on, the peer's own.
struct FamilyCase {
  const char* name;
  const char* address;
  const char* from;
  int family;
};

inline void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.name; }

inline const FamilyCase kFamilies[] = {{"IPv4", "127.0.0.1", "127.0.0.2", AF_INET},
                                       {"IPv6", "::1", "::1", AF_INET6}};

// What describe() gives on the family of `c` for: a listen at `port` of correlation `corr`; the
// indication of a connection from the family's peer at `peerPort` to that listener; the answer of
// a connect from the family's peer at `localPort` to it.
inline std::string listenAnswer(const FamilyCase& c, unsigned port, unsigned corr) {
  return std::string(c.address) + " port " + std::to_string(port) + " corr " +
         std::to_string(corr) + " family " + std::to_string(c.family);
}
inline std::string indicationAnswer(const FamilyCase& c, unsigned peerPort,
                                    const SdlListenRsp& listening, unsigned corr) {
  const std::string port = std::to_string(listening.port);
  return "peer " + std::string(c.from) + " port " + std::to_string(peerPort) + " local port " +
         port + " listener " + idText(listening.mSenderPid) + " " + c.address + " port " + port +
         " corr " + std::to_string(corr) + " family " + std::to_string(c.family) + " protocol 6";
}
inline std::string connectAnswer(const FamilyCase& c, unsigned port, unsigned localPort,
                                 unsigned corr) {
  return "peer " + std::string(c.address) + " port " + std::to_string(port) + " local " + c.from +
         " port " + std::to_string(localPort) + " corr " + std::to_string(corr) + " family " +
         std::to_string(c.family);
}

// Feeds `connection`, whose data rate allows 8 bytes a minute, one chunk of 8 bytes after each
// read its owner `reader` asks: the guard's indication once a chunk oversteps the rate, or null
// when every chunk was read (or a read never answered).
template <class Write>
std::unique_ptr<SdlDoSInd> flood(Owner* reader, const SdlProcessId& connection, Write write) {
  for (const char* chunk : {"12345678", "9abcdefg", "hijklmno"}) {
    SdlReadReq read;
    read.numBytes = 8;
    reader->send(read, connection);
    if (!write(std::string(chunk)) || !runtime_test::waitUntil([&] {
          return reader->received<SdlDoSInd>() || reader->received<SdlReadRsp>();
        })) {
      return nullptr;
    }
    if (reader->received<SdlDoSInd>()) {
      return reader->waitFor<SdlDoSInd>();
    }
    reader->waitFor<SdlReadRsp>();
  }
  return nullptr;
}

// The runtime with the network services, started; tracing of network events on so that the
// net-event and net-error lines reach the captured log.
class NetTest : public runtime_test::RuntimeTest {
 protected:
  void SetUp() override {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGRTMAX);
    sigaddset(&set, SIGIO);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    SdlNetworkHooksImpl::install();
    RuntimeTest::SetUp();
    SdlService::mTraceFlag = 1;
    SdlService::mTraceDataFlags = SdlService::mTraceDataFlags | SdlSystemLog::traceSdlNetEvents;
    start();
    owner = Owner::create();
  }
  // The bodies of the first `count` net-error lines that process `by` traced from the `from`th
  // captured line on, in order: those of one request. The service's own lines (a close that
  // completes for a process already gone, an earlier request's among them) may come between
  // them at any time.
  std::vector<std::string> netErrorsFrom(std::size_t from, std::size_t count,
                                         const SdlProcessId& by) const {
    const std::string id = "(" + idText(by) + ")";
    std::vector<std::string> bodies;
    const auto lines = log->lines();
    for (std::size_t i = from; i < lines.size() && bodies.size() < count; ++i) {
      if (lines[i].type == SdlSystemLog::SdlNetErr && lines[i].process.ends_with(id)) {
        bodies.push_back(lines[i].body);
      }
    }
    return bodies;
  }
  // The owner's TCP listen on 127.0.0.1, at a port the system picks, for the socket protocol named.
  std::unique_ptr<SdlListenRsp> listenWith(const char* protocolName) {
    SdlListenReq req;
    req.listenAddress.setBuffer("127.0.0.1");
    req.protocolName.setBuffer(protocolName);
    owner->send(req, tcpService());
    return owner->waitFor<SdlListenRsp>();
  }
  // `who` asks `connection` for `bytes` bytes (or what comes of them, when `partial`).
  void read(Owner* who, const SdlProcessId& connection, int bytes, unsigned corr = 1,
            bool partial = false) {
    SdlReadReq req;
    req.numBytes = bytes;
    req.appReadCorr = corr;
    req.allowPartialRead = partial;
    who->send(req, connection);
  }
  void write(Owner* who, const SdlProcessId& connection, const std::string& bytes) {
    SdlWriteReq req(bytes.data(), static_cast<int>(bytes.size()));
    who->send(req, connection);
  }
  SdlProcessId tcpService() const { return SdlService::getSdlTCPService(); }
  SdlProcessId udpService() const { return SdlService::getSdlUDPService(); }
  SdlProcessId sslService() const { return SdlService::getSdlSSLTCPService(); }

  Owner* owner = nullptr;
};

}  // namespace net_test
