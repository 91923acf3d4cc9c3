// The network signals between application processes and the runtime's network processes
// (listen, connect, accept, read, write, sendfile, close, hand-over), the keep-alive record they
// carry and the dump routines of their trace lines. Each signal is used by one thread at a time,
// like every runtime signal.
#pragma once

#include <sys/socket.h>

#include <ace/INET_Addr.h>

#include <cstddef>
#include <list>
#include <sstream>
#include <string>

#include "net/FileRange.h"
#include "net/OpenedFile.h"
#include "net/SSLInfo.h"
#include "runtime/SdlDataBuffer.h"
#include "runtime/SdlDumpDataBuffer.h"
#include "runtime/SdlFields.h"
#include "runtime/SdlSignal.h"
#include "runtime/SdlSystemLog.h"

using SdlStringBufferList = std::list<SdlStringBuffer>;

// Field kinds of the network signals' images (host byte order).
void sdlPut(std::ostringstream& out, const ACE_INET_Addr& addr);
void sdlGet(std::istringstream& in, ACE_INET_Addr& addr);
// The address record travels as raw host-layout bytes of the full storage, not as a typed address.
void sdlPut(std::ostringstream& out, const sockaddr_storage& addr);
void sdlGet(std::istringstream& in, sockaddr_storage& addr);
void sdlPut(std::ostringstream& out, const SdlStringBufferList& list);
void sdlGet(std::istringstream& in, SdlStringBufferList& list);

// Keep-alive settings of a TCP socket; each count applies only when above 0.
struct SdlTCPKeepalive {
  bool enableKeepalive = false;
  bool mUseOpts = false;
  int mCNT = 0;
  int mIDLE = 0;
  int mINTVL = 0;
  void dumpData(SdlDumpDataBuffer& line) const;
  template <class F>
  void fields(F& f) {
    // The order of these arguments is the order of the fields in the image. A short-sized pad
    // follows the two flags, so changing either the order or the pad changes the image layout.
    f(enableKeepalive, mUseOpts, SdlPad<short>{}, mCNT, mIDLE, mINTVL);
  }
};

// The common part of every network signal: copy, trace flag and the type registered by name.
template <class S, unsigned kFlag>
class SdlNetSignal : public SdlSignal {
 public:
  // S is the concrete signal. Its myType gives each instance its registered type, and createCopy
  // copies it as S, so all of its members are copied, including those not in the image.
  SdlNetSignal() : SdlSignal(S::myType) {}
  SdlSignal* createCopy() const override { return new S(static_cast<const S&>(*this)); }
  unsigned traceFlag() override { return kFlag; }
  // A zero data size here; the signals without fields override it to return the base class's size.
  int dataSize() override { return 0; }
  // Both directions go through S::fields, so adding a member to fields changes what insert and
  // extract carry.
  void insert(std::ostringstream& out) override { sdlWriteImage(static_cast<S&>(*this), out); }
  void extract(std::istringstream& in) override { sdlReadImage(static_cast<S&>(*this), in); }
  using SdlSignal::dumpData;
  using SdlSignal::extract;
  using SdlSignal::insert;
};

// The trace switch a signal's traceFlag returns: connection events use kNetEvents, while reads,
// writes and sendfile use kNetData.
constexpr unsigned kNetEvents = SdlSystemLog::traceSdlNetworkServiceEvents;
constexpr unsigned kNetData = SdlSystemLog::traceSdlNetworkServiceData;

class SdlNetworkServiceSigs {
 public:
  static void dumpFamily(SdlDumpDataBuffer& line, int family);
  static void dumpProtocol(SdlDumpDataBuffer& line, int protocol);
  static void dumpAddr(SdlDumpDataBuffer& line, const ACE_INET_Addr& addr);
  static void dumpBuffer(SdlDumpDataBuffer& line, const SdlDataBuffer& buffer);
  static void dumpDataRateLimit(SdlDumpDataBuffer& line, unsigned interval, unsigned allowed);
  static void dumpCertsKeys(SdlDumpDataBuffer& line, const SdlStringBufferList& certs,
                            const SdlStringBufferList& keys);
  static void pushCertKey(SdlStringBufferList& certs, SdlStringBufferList& keys, const char* cert,
                          const char* key);
  static bool popCertKey(SdlStringBufferList& certs, SdlStringBufferList& keys,
                         SdlStringBuffer& cert, SdlStringBuffer& key);
};

// Listening.
class SdlListenReq : public SdlNetSignal<SdlListenReq, kNetEvents> {
 public:
  // Members not named in fields, such as the certificates, SRP settings, verify flag, data-rate
  // limit and TLS options, are absent from the image. They survive createCopy but are lost through
  // insert and extract.
  void dumpData(SdlDumpDataBuffer& line) override;
  template <class F>
  void fields(F& f) {
    f(listenAddress, protocolName, portTag, listenPort, appCorr, listenBacklog, tos, tcpNoDelay,
      mTCPKeepalive, sdlLocal(privateKeyPhrase), cipherStr, rootCACertPath, rootCACRLFilePath,
      certificateFolderPath, mDoSInterval, mDoSConnsAllowed, mDoSReset, mFamily, mProtocol);
  }

  SdlStringBuffer portTag;
  SdlStringBuffer listenAddress;
  SdlStringBuffer protocolName;
  unsigned listenPort = 0;
  unsigned appCorr = 0;
  // The defaults are a backlog of 5, and a family and protocol that dumpFamily and dumpProtocol
  // print as IPV4 and TCP.
  int listenBacklog = 5;
  int tos = 0;
  bool tcpNoDelay = true;
  SdlStringBufferList mCerts;
  SdlStringBufferList mKeys;
  SdlStringBuffer privateKeyPhrase;
  SdlStringBuffer cipherStr;
  SdlStringBuffer rootCACertPath;
  SdlStringBuffer rootCACRLFilePath;
  SdlStringBuffer certificateFolderPath;
  bool mVerifyPeer = true;
  SdlStringBuffer srpVerifierFilePath;
  SdlStringBuffer srpDefaultUserSalt;
  // Fills `password` (room for `size` bytes) for a known login; false for an unknown one.
  bool (*srpTransientUserCallback)(const char* login, char* password, size_t size) = nullptr;
  unsigned mDoSInterval = 0;
  // Together with a non-zero mDoSInterval, this sets how many connections are allowed per
  // interval; a zero interval is dumped as is.
  unsigned mDoSConnsAllowed = 1;
  bool mDoSReset = false;
  int mFamily = 2;
  int mProtocol = 6;
  unsigned mDataRateInterval = 0;
  unsigned mDataRateAllowed = 1;
  SdlTCPKeepalive mTCPKeepalive;
  unsigned mMinTlsVersion = 0;
  bool allowAuthenticatedMode = false;
  static SdlSignalTypeOf<SdlListenReq> myType;
};

class SdlListenRsp : public SdlNetSignal<SdlListenRsp, kNetEvents> {
 public:
  SdlListenRsp() = default;
  SdlListenRsp(const char* ipAddress, unsigned port, unsigned appCorr, int family);
  void dumpData(SdlDumpDataBuffer& line) override;
  template <class F>
  void fields(F& f) {
    f(ipAddress, port, appCorr, mFamily);
  }
  SdlStringBuffer ipAddress;
  unsigned port = 0;
  unsigned appCorr = 0;
  int mFamily = 0;
  static SdlSignalTypeOf<SdlListenRsp> myType;
};

class SdlListenErrRsp : public SdlNetSignal<SdlListenErrRsp, kNetEvents> {
 public:
  void dumpData(SdlDumpDataBuffer& line) override;
  template <class F>
  void fields(F& f) {
    f(listenAddress, listenPort, appCorr, mFamily);
  }
  SdlStringBuffer listenAddress;
  unsigned listenPort = 0;
  unsigned appCorr = 0;
  int mFamily = 0;
  int mErrno = 0;
  static SdlSignalTypeOf<SdlListenErrRsp> myType;
};

// Connecting and accepting.
class SdlConnectReq : public SdlNetSignal<SdlConnectReq, kNetEvents> {
 public:
  void dumpData(SdlDumpDataBuffer& line) override;
  template <class F>
  void fields(F& f) {
    // As with the listen request, the certificates, SRP login, peer hostname, timeout, data-rate
    // and TLS settings are not in the image, and only createCopy carries them.
    f(localAddress, peerAddress, protocolName, peerPort, localPort, appCorr, tos, tcpNoDelay,
      mTCPKeepalive, certificateFolderPath, cipherStr, mFamily, mProtocol);
  }
  SdlStringBuffer peerAddress;
  unsigned peerPort = 0;
  unsigned appCorr = 0;
  SdlStringBuffer localAddress;
  unsigned localPort = 0;
  int tos = 0;
  bool tcpNoDelay = false;
  SdlStringBuffer protocolName;
  SdlStringBuffer peerHostname;
  SdlStringBufferList mCerts;
  SdlStringBufferList mKeys;
  SdlStringBuffer certificateFolderPath;
  SdlStringBuffer cipherStr;
  SdlStringBuffer srpuser;
  SdlStringBuffer srppwd;
  int mFamily = 0;
  int mProtocol = 0;
  unsigned mTimeout = 0;
  unsigned mDataRateInterval = 0;
  unsigned mDataRateAllowed = 1;
  SdlTCPKeepalive mTCPKeepalive;
  unsigned mMinTlsVersion = 0;
  bool allowAuthenticatedMode = false;
  static SdlSignalTypeOf<SdlConnectReq> myType;
};

class SdlConnectRsp : public SdlNetSignal<SdlConnectRsp, kNetEvents> {
 public:
  void dumpData(SdlDumpDataBuffer& line) override;
  template <class F>
  void fields(F& f) {
    f(peerIPAddress, peerPort, localIPAddress, localPort, appCorr, mFamily);
  }
  SdlStringBuffer peerIPAddress;
  unsigned peerPort = 0;
  SdlStringBuffer localIPAddress;
  unsigned localPort = 0;
  unsigned appCorr = 0;
  int mFamily = 0;
  SSLInfo sslInfo;
  static SdlSignalTypeOf<SdlConnectRsp> myType;
};

class SdlConnectErrRsp : public SdlNetSignal<SdlConnectErrRsp, kNetEvents> {
 public:
  void dumpData(SdlDumpDataBuffer& line) override;
  template <class F>
  void fields(F& f) {
    f(localAddress, peerAddress, peerPort, appCorr, mFamily);
  }
  SdlStringBuffer localAddress;
  SdlStringBuffer peerAddress;
  unsigned peerPort = 0;
  unsigned appCorr = 0;
  int mFamily = 0;
  int mErrno = 0;
  int mSSLError = 0;
  SdlX509Certificate mPeerCert;
  static SdlSignalTypeOf<SdlConnectErrRsp> myType;
};

class SdlConnectionInd : public SdlNetSignal<SdlConnectionInd, kNetEvents> {
 public:
  void dumpData(SdlDumpDataBuffer& line) override;
  template <class F>
  void fields(F& f) {
    // listenPID comes last in the image; sslInfo is not in the image at all.
    f(peerIPAddress, peerPort, localPort, listenIPAddress, listenPort, listenAppCorr, mFamily,
      mProtocol, listenPID);
  }
  SdlStringBuffer peerIPAddress;
  unsigned peerPort = 0;
  unsigned localPort = 0;
  SdlProcessId listenPID;
  SdlStringBuffer listenIPAddress;
  unsigned listenPort = 0;
  unsigned listenAppCorr = 0;
  int mFamily = 0;
  int mProtocol = 0;
  SSLInfo sslInfo;
  static SdlSignalTypeOf<SdlConnectionInd> myType;
};

class SdlConnectionErrInd : public SdlNetSignal<SdlConnectionErrInd, kNetEvents> {
 public:
  void dumpData(SdlDumpDataBuffer& line) override;
  template <class F>
  void fields(F& f) {
    f(peerIPAddress, peerPort, listenPort);
  }
  SdlStringBuffer peerIPAddress;
  unsigned listenPort = 0;
  unsigned peerPort = 0;
  // mSSLError is neither in the image nor in the dump.
  int mSSLError = 0;
  static SdlSignalTypeOf<SdlConnectionErrInd> myType;
};

class SdlConnectionRej : public SdlNetSignal<SdlConnectionRej, kNetEvents> {
 public:
  // Carries no fields, so its size is the base signal's size.
  int dataSize() override { return SdlSignal::dataSize(); }
  static SdlSignalTypeOf<SdlConnectionRej> myType;
};

class SdlConnectionAck : public SdlNetSignal<SdlConnectionAck, kNetEvents> {
 public:
  void dumpData(SdlDumpDataBuffer& line) override;
  template <class F>
  void fields(F& f) {
    f(appCorr);
  }
  unsigned appCorr = 0;
  // mDoSIgnore is not in the image, so only a process-local copy carries it.
  bool mDoSIgnore = false;
  static SdlSignalTypeOf<SdlConnectionAck> myType;
};

// Closing.
class SdlCloseReq : public SdlNetSignal<SdlCloseReq, kNetEvents> {
 public:
  int dataSize() override { return SdlSignal::dataSize(); }
  static SdlSignalTypeOf<SdlCloseReq> myType;
};

class SdlCloseRsp : public SdlNetSignal<SdlCloseRsp, kNetEvents> {
 public:
  void dumpData(SdlDumpDataBuffer& line) override;
  template <class F>
  void fields(F& f) {
    f(appCorr);
  }
  unsigned appCorr = 0;
  static SdlSignalTypeOf<SdlCloseRsp> myType;
};

class SdlCloseInd : public SdlNetSignal<SdlCloseInd, kNetEvents> {
 public:
  void dumpData(SdlDumpDataBuffer& line) override;
  template <class F>
  void fields(F& f) {
    f(appCorr);
  }
  unsigned appCorr = 0;
  // mErrno is dumped when non-zero but is not in the image.
  int mErrno = 0;
  static SdlSignalTypeOf<SdlCloseInd> myType;
};

// Marshalled as the header like SdlCloseReq (an image of nothing cannot be told apart).
class SdlCloseAck : public SdlNetSignal<SdlCloseAck, kNetEvents> {
 public:
  int dataSize() override { return SdlSignal::dataSize(); }
  static SdlSignalTypeOf<SdlCloseAck> myType;
};

// Data.
class SdlReadReq : public SdlNetSignal<SdlReadReq, kNetData> {
 public:
  void dumpData(SdlDumpDataBuffer& line) override;
  template <class F>
  void fields(F& f) {
    // numBytes goes first in the image, ahead of the correlation id, unlike the order of
    // declaration.
    f(numBytes, appReadCorr, allowPartialRead);
  }
  unsigned appReadCorr = 0;
  int numBytes = 0;
  bool allowPartialRead = false;
  static SdlSignalTypeOf<SdlReadReq> myType;
};

class SdlReadRsp : public SdlNetSignal<SdlReadRsp, kNetData> {
 public:
  SdlReadRsp();
  void dumpData(SdlDumpDataBuffer& line) override;
  template <class F>
  void fields(F& f) {
    // addrLen is written as a 32-bit word whatever the width of socklen_t, and appCorr comes
    // before appReadCorr in the image.
    f(sdlDataBuffer, appCorr, appReadCorr, addr, sdlAs<std::uint32_t>(addrLen));
  }
  // A received address length never reaches beyond the address storage.
  void afterRead();
  SdlDataBuffer sdlDataBuffer;
  unsigned appReadCorr = 0;
  unsigned appCorr = 0;
  sockaddr_storage addr;
  socklen_t addrLen = 0;
  static SdlSignalTypeOf<SdlReadRsp> myType;
};

class SdlDataInd : public SdlNetSignal<SdlDataInd, kNetData> {
 public:
  void dumpData(SdlDumpDataBuffer& line) override;
  template <class F>
  void fields(F& f) {
    f(sdlDataBuffer, appCorr, appReadCorr, addr);
  }
  unsigned appCorr = 0;
  unsigned appReadCorr = 0;
  SdlDataBuffer sdlDataBuffer;
  ACE_INET_Addr addr;
  static SdlSignalTypeOf<SdlDataInd> myType;
};

// Derives from SdlSignal directly instead of through SdlNetSignal, so SdlSendfileReq can derive
// from it with its own type through the protected constructor.
class SdlWriteReq : public SdlSignal {
 public:
  SdlWriteReq();
  SdlWriteReq(const char* data, int length);
  explicit SdlWriteReq(const SdlDataBuffer& buffer);
  SdlSignal* createCopy() const override { return new SdlWriteReq(*this); }
  unsigned traceFlag() override { return kNetData; }
  int dataSize() override { return 0; }
  void dumpData(SdlDumpDataBuffer& line) override;
  void insert(std::ostringstream& out) override;
  void extract(std::istringstream& in) override;
  template <class F>
  void fields(F& f) {
    f(sdlDataBuffer, appCorr, flags, addr);
  }
  using SdlSignal::dumpData;
  using SdlSignal::extract;
  using SdlSignal::insert;
  unsigned appCorr = 0;
  int flags = 0;
  SdlDataBuffer sdlDataBuffer;
  ACE_INET_Addr addr;
  static SdlSignalTypeOf<SdlWriteReq> myType;

 protected:
  explicit SdlWriteReq(const SdlSignalType& type) : SdlSignal(type) {}
};

class SdlSendfileReq : public SdlWriteReq {
 public:
  SdlSendfileReq();
  SdlSendfileReq(const char* header, int length, const char* filePath, const FileRange& range,
                 off_t offset);
  // Overridden so a copy keeps the file, range and opened-file members; SdlWriteReq's createCopy
  // would keep only the write fields.
  SdlSignal* createCopy() const override { return new SdlSendfileReq(*this); }
  void dumpData(SdlDumpDataBuffer& line) override;
  using SdlWriteReq::dumpData;
  unsigned appSendCorr = 0;
  SdlStringBuffer mFilePath;
  // 64-bit: files and ranges beyond 4 GiB are sent whole.
  off_t mOffset = 0;
  bool mHeaderFlag = false;
  FileRange mFileRange;
  std::string mClientIPAddress;
  // The file already opened for the answer; null: the send opens mFilePath. Not on the wire.
  SharedOpenedFile mOpenedFile;
  static SdlSignalTypeOf<SdlSendfileReq> myType;
};

class SdlSendfileUpdate : public SdlNetSignal<SdlSendfileUpdate, kNetData> {
 public:
  // Has no fields list, so its size is the base signal's size, like the other sendfile answers.
  int dataSize() override { return SdlSignal::dataSize(); }
  void dumpData(SdlDumpDataBuffer& line) override;
  unsigned appSendCorr = 0;
  size_t fileBytes = 0;
  static SdlSignalTypeOf<SdlSendfileUpdate> myType;
};

class SdlSendfileRsp : public SdlNetSignal<SdlSendfileRsp, kNetData> {
 public:
  int dataSize() override { return SdlSignal::dataSize(); }
  void dumpData(SdlDumpDataBuffer& line) override;
  unsigned appCorr = 0;
  unsigned appSendCorr = 0;
  SdlStringBuffer mFilePath;
  std::string mClientIPAddress;
  static SdlSignalTypeOf<SdlSendfileRsp> myType;
};

class SdlSendfileErrRsp : public SdlNetSignal<SdlSendfileErrRsp, kNetData> {
 public:
  int dataSize() override { return SdlSignal::dataSize(); }
  void dumpData(SdlDumpDataBuffer& line) override;
  unsigned appCorr = 0;
  unsigned appSendCorr = 0;
  SdlStringBuffer mFilePath;
  unsigned mErrno = 0;
  static SdlSignalTypeOf<SdlSendfileErrRsp> myType;
};

// Handing a socket to another process.
class SdlReassociateReq : public SdlNetSignal<SdlReassociateReq, kNetEvents> {
 public:
  void dumpData(SdlDumpDataBuffer& line) override;
  template <class F>
  void fields(F& f) {
    f(newHandlePID);
  }
  SdlProcessId newHandlePID;
  static SdlSignalTypeOf<SdlReassociateReq> myType;
};

class SdlReassociateRsp : public SdlNetSignal<SdlReassociateRsp, kNetEvents> {
 public:
  void dumpData(SdlDumpDataBuffer& line) override;
  template <class F>
  void fields(F& f) {
    f(newOwnerPid, origOwnerPid);
  }
  SdlProcessId origOwnerPid;
  SdlProcessId newOwnerPid;
  static SdlSignalTypeOf<SdlReassociateRsp> myType;
};

class SdlReassociateInd : public SdlNetSignal<SdlReassociateInd, kNetEvents> {
 public:
  void dumpData(SdlDumpDataBuffer& line) override;
  template <class F>
  void fields(F& f) {
    f(peerIPAddress, peerPort, localIPAddress, localPort, appCorr, mFamily);
  }
  SdlStringBuffer peerIPAddress;
  unsigned peerPort = 0;
  SdlStringBuffer localIPAddress;
  unsigned localPort = 0;
  unsigned appCorr = 0;
  int mFamily = 0;
  static SdlSignalTypeOf<SdlReassociateInd> myType;
};

class SdlReassociateAck : public SdlNetSignal<SdlReassociateAck, kNetEvents> {
 public:
  void dumpData(SdlDumpDataBuffer& line) override;
  template <class F>
  void fields(F& f) {
    // The bool travels wrapped as a flag word instead of as a bare bool.
    f(appCorr, SdlFlagWord{mModifyAppCorr});
  }
  unsigned appCorr = 0;
  bool mModifyAppCorr = false;
  static SdlSignalTypeOf<SdlReassociateAck> myType;
};

// A listener or connection refused a peer for its connection rate or data rate.
class SdlDoSInd : public SdlNetSignal<SdlDoSInd, kNetEvents> {
 public:
  int dataSize() override { return SdlSignal::dataSize(); }
  void dumpData(SdlDumpDataBuffer& line) override;
  unsigned appCorr = 0;
  SdlStringBuffer peerIPAddress;
  static SdlSignalTypeOf<SdlDoSInd> myType;
};

enum Write_Req_Status { WRITESUCCESS = 0, WRITEFAILURE = 1 };

class SdlTFTPWriteRsp : public SdlNetSignal<SdlTFTPWriteRsp, kNetEvents> {
 public:
  void dumpData(SdlDumpDataBuffer& line) override;
  template <class F>
  void fields(F& f) {
    f(appCorr);
  }
  unsigned appCorr = 0;
  // Starts as WRITEFAILURE, so a response whose status is never set reports failure.
  Write_Req_Status writeReqStatus = WRITEFAILURE;
  static SdlSignalTypeOf<SdlTFTPWriteRsp> myType;
};
