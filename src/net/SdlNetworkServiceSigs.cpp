// Wire images, dump texts and type registration of the network signals.
#include "net/SdlNetworkServiceSigs.h"

#include <cstdint>
#include <cstring>

namespace {

void add(SdlDumpDataBuffer& line, const char* text) { line.addData(text); }
void addNum(SdlDumpDataBuffer& line, const char* label, long long value) {
  line.addData(label);
  line.addData(std::to_string(value));
}
void addText(SdlDumpDataBuffer& line, const char* label, const SdlDataBuffer& text) {
  line.addData(label);
  if (text.mLen > 0 && text.mBuffer != nullptr) {
    line.addData(std::string(text.mBuffer, strnlen(text.mBuffer, text.mLen)));
  }
}
void addText(SdlDumpDataBuffer& line, const char* label, const std::string& text) {
  line.addData(label);
  line.addData(text);
}
void addPid(SdlDumpDataBuffer& line, const char* label, const SdlProcessId& pid, bool close) {
  line.addData(label);
  line.addData(std::to_string(pid.mSdlAppId) + ":" + std::to_string(pid.mSdlNodeId) + ":" +
               std::to_string(pid.mSdlProcessNumber) + ":" +
               std::to_string(pid.mSdlProcessInstance) + (close ? "]" : ""));
}
void addNoDelay(SdlDumpDataBuffer& line, bool on) {
  add(line, on ? " TCP No Delay is true." : " TCP No Delay is false.");
}
void put(std::ostringstream& out, const SdlDataBuffer& b) { b.insert(out); }
void get(std::istringstream& in, SdlDataBuffer& b) { b.extract(in); }

}  // namespace

// Registration order is the order of the signal ids.
SdlSignalTypeOf<SdlListenReq> SdlListenReq::myType{"SdlListenReq"};
SdlSignalTypeOf<SdlListenRsp> SdlListenRsp::myType{"SdlListenRsp"};
SdlSignalTypeOf<SdlListenErrRsp> SdlListenErrRsp::myType{"SdlListenErrRsp"};
SdlSignalTypeOf<SdlConnectReq> SdlConnectReq::myType{"SdlConnectReq"};
SdlSignalTypeOf<SdlConnectRsp> SdlConnectRsp::myType{"SdlConnectRsp"};
SdlSignalTypeOf<SdlConnectErrRsp> SdlConnectErrRsp::myType{"SdlConnectErrRsp"};
SdlSignalTypeOf<SdlConnectionInd> SdlConnectionInd::myType{"SdlConnectionInd"};
SdlSignalTypeOf<SdlConnectionErrInd> SdlConnectionErrInd::myType{"SdlConnectionErrInd"};
SdlSignalTypeOf<SdlConnectionRej> SdlConnectionRej::myType{"SdlConnectionRej"};
SdlSignalTypeOf<SdlConnectionAck> SdlConnectionAck::myType{"SdlConnectionAck"};
SdlSignalTypeOf<SdlCloseInd> SdlCloseInd::myType{"SdlCloseInd"};
SdlSignalTypeOf<SdlCloseAck> SdlCloseAck::myType{"SdlCloseAck"};
SdlSignalTypeOf<SdlCloseRsp> SdlCloseRsp::myType{"SdlCloseRsp"};
SdlSignalTypeOf<SdlCloseReq> SdlCloseReq::myType{"SdlCloseReq"};
SdlSignalTypeOf<SdlReadRsp> SdlReadRsp::myType{"SdlReadRsp"};
SdlSignalTypeOf<SdlReadReq> SdlReadReq::myType{"SdlReadReq"};
SdlSignalTypeOf<SdlDataInd> SdlDataInd::myType{"SdlDataInd"};
SdlSignalTypeOf<SdlWriteReq> SdlWriteReq::myType{"SdlWriteReq"};
SdlSignalTypeOf<SdlTFTPWriteRsp> SdlTFTPWriteRsp::myType{"SdlTFTPWriteRsp"};
SdlSignalTypeOf<SdlSendfileReq> SdlSendfileReq::myType{"SdlSendfileReq"};
SdlSignalTypeOf<SdlSendfileUpdate> SdlSendfileUpdate::myType{"SdlSendfileUpdate"};
SdlSignalTypeOf<SdlSendfileRsp> SdlSendfileRsp::myType{"SdlSendfileRsp"};
SdlSignalTypeOf<SdlSendfileErrRsp> SdlSendfileErrRsp::myType{"SdlSendfileErrRsp"};
SdlSignalTypeOf<SdlReassociateReq> SdlReassociateReq::myType{"SdlReassociateReq"};
SdlSignalTypeOf<SdlReassociateRsp> SdlReassociateRsp::myType{"SdlReassociateRsp"};
SdlSignalTypeOf<SdlReassociateInd> SdlReassociateInd::myType{"SdlReassociateInd"};
SdlSignalTypeOf<SdlReassociateAck> SdlReassociateAck::myType{"SdlReassociateAck"};
SdlSignalTypeOf<SdlDoSInd> SdlDoSInd::myType{"SdlDoSInd"};

// --- keep-alive and dump routines

void SdlTCPKeepalive::dumpData(SdlDumpDataBuffer& line) const {
  add(line, enableKeepalive ? " Keepalive: Y" : " Keepalive: N");
  if (mUseOpts) {
    addNum(line, " (CNT: ", mCNT);
    addNum(line, " IDLE: ", mIDLE);
    addNum(line, " INTVL: ", mINTVL);
    add(line, ")");
  }
}

void SdlTCPKeepalive::insert(std::ostringstream& out) const {
  SdlSignal::insert(out, enableKeepalive);
  SdlSignal::insert(out, mUseOpts);
  SdlSignal::insert(out, static_cast<short>(0));
  SdlSignal::insert(out, mCNT);
  SdlSignal::insert(out, mIDLE);
  SdlSignal::insert(out, mINTVL);
}

void SdlTCPKeepalive::extract(std::istringstream& in) {
  short filler = 0;
  SdlSignal::extract(in, enableKeepalive);
  SdlSignal::extract(in, mUseOpts);
  SdlSignal::extract(in, filler);
  SdlSignal::extract(in, mCNT);
  SdlSignal::extract(in, mIDLE);
  SdlSignal::extract(in, mINTVL);
}

void SdlNetworkServiceSigs::dumpFamily(SdlDumpDataBuffer& line, int family) {
  add(line, " Family: ");
  if (family == 2) {
    add(line, "IPV4");
  } else if (family == 10) {
    add(line, "IPV6");
  } else {
    addNum(line, "Unknown (", family);
    add(line, ")");
  }
}

void SdlNetworkServiceSigs::dumpProtocol(SdlDumpDataBuffer& line, int protocol) {
  add(line, " Protocol: ");
  if (protocol == 6) {
    add(line, "TCP");
  } else if (protocol == 17) {
    add(line, "UDP");
  } else {
    addNum(line, "Unknown (", protocol);
    add(line, ")");
  }
}

void SdlNetworkServiceSigs::dumpAddr(SdlDumpDataBuffer& line, const ACE_INET_Addr& addr) {
  char text[64] = "";
  addr.get_host_addr(text, sizeof text);
  add(line, " Addr: ");
  add(line, text);
  add(line, " Port: ");
  char port[16];
  std::snprintf(port, sizeof port, line.mHex ? "%x" : "%u", addr.get_port_number());
  add(line, port);
}

void SdlNetworkServiceSigs::dumpBuffer(SdlDumpDataBuffer& line, const SdlDataBuffer& buffer) {
  add(line, " [");
  const int shown = buffer.mLen < 64 ? buffer.mLen : 64;
  std::string hex;
  for (int i = 0; i < shown; ++i) {
    char pair[4];
    if (i > 0 && i % 4 == 0) {
      hex += ' ';
    }
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(buffer.mBuffer[i]));
    hex += pair;
  }
  add(line, hex.c_str());
  if (buffer.mLen > 64) {
    add(line, " ...");
  }
  add(line, "]");
}

void SdlNetworkServiceSigs::dumpDataRateLimit(SdlDumpDataBuffer& line, unsigned interval,
                                              unsigned allowed) {
  if (interval == 0) {
    return;
  }
  addNum(line, " Data Rate: ", allowed);
  addNum(line, "b/", interval);
  add(line, "ms");
}

void SdlNetworkServiceSigs::dumpCertsKeys(SdlDumpDataBuffer& line, const SdlStringBufferList& certs,
                                          const SdlStringBufferList& keys) {
  int n = 1;
  auto key = keys.begin();
  for (auto cert = certs.begin(); cert != certs.end(); ++cert, ++n) {
    addNum(line, " Cert #", n);
    addText(line, ": ", *cert);
    addNum(line, " Key #", n);
    addText(line, ": ", key != keys.end() ? *key++ : SdlStringBuffer());
  }
}

void SdlNetworkServiceSigs::pushCertKey(SdlStringBufferList& certs, SdlStringBufferList& keys,
                                        const char* cert, const char* key) {
  certs.emplace_back(cert != nullptr ? cert : "");
  keys.emplace_back(key != nullptr ? key : "");
}

bool SdlNetworkServiceSigs::popCertKey(SdlStringBufferList& certs, SdlStringBufferList& keys,
                                       SdlStringBuffer& cert, SdlStringBuffer& key) {
  if (certs.empty()) {
    return false;
  }
  cert = certs.front();
  certs.pop_front();
  if (!keys.empty()) {
    key = keys.front();
    keys.pop_front();
  } else {
    key = SdlStringBuffer();
  }
  return true;
}

// addr40: a process-local word (written 0, never read back), type, size, 28 address bytes.
void SdlNetworkServiceSigs::insertAddr(std::ostringstream& out, const ACE_INET_Addr& addr) {
  char image[28] = {};
  const int size = addr.get_size();
  std::memcpy(image, addr.get_addr(), size > 28 ? 28 : size);
  SdlSignal::insert(out, 0);
  SdlSignal::insert(out, addr.get_type());
  SdlSignal::insert(out, size);
  SdlSignal::insert(out, image, 28);
}

void SdlNetworkServiceSigs::extractAddr(std::istringstream& in, ACE_INET_Addr& addr) {
  int word = 0;
  int type = 0;
  int size = 0;
  char image[28] = {};
  SdlSignal::extract(in, word);
  SdlSignal::extract(in, type);
  SdlSignal::extract(in, size);
  SdlSignal::extract(in, image, 28);
  if ((type == AF_INET || type == AF_INET6) && size > 0 && size <= 28) {
    addr.set_addr(image, size);
  }
}

void SdlNetworkServiceSigs::insertStorage(std::ostringstream& out, const sockaddr_storage& addr) {
  SdlSignal::insert(out, reinterpret_cast<const char*>(&addr), sizeof addr);
}

void SdlNetworkServiceSigs::extractStorage(std::istringstream& in, sockaddr_storage& addr) {
  SdlSignal::extract(in, reinterpret_cast<char*>(&addr), sizeof addr);
}

using Sigs = SdlNetworkServiceSigs;

// --- listening

void SdlListenReq::dumpData(SdlDumpDataBuffer& line) {
  addText(line, " Listening Address: ", listenAddress);
  addNum(line, " Listen Port: ", listenPort);
  addText(line, " ProtocolName: ", protocolName);
  addNum(line, " Appl Corr Info: ", appCorr);
  addText(line, " Port Tag: ", portTag);
  addNum(line, " Socket Type of Service Option: ", tos);
  if (mProtocol == 6) {
    addNum(line, " TCP listen backlog: ", listenBacklog);
    addNoDelay(line, tcpNoDelay);
    mTCPKeepalive.dumpData(line);
    if (srpVerifierFilePath.mLen > 0 || srpDefaultUserSalt.mLen > 0 ||
        srpTransientUserCallback != nullptr) {
      add(line, mVerifyPeer ? " Verify Peer:T" : " Verify Peer:F");
      addText(line, " CipherStr: ", cipherStr);
      addText(line, " SRP Verifier File: ", srpVerifierFilePath);
      addText(line, " SRP Default User: ", srpDefaultUserSalt);
      add(line, srpTransientUserCallback != nullptr ? " SRP Transient Users: T"
                                                    : " SRP Transient Users: F");
    } else if (!mCerts.empty()) {
      add(line, mVerifyPeer ? " Verify Peer:T" : " Verify Peer:F");
      Sigs::dumpCertsKeys(line, mCerts, mKeys);
      addText(line, " CipherStr: ", cipherStr);
      addText(line, " RootCACertPath: ", rootCACertPath);
      addText(line, " RootCACRLFilePath: ", rootCACRLFilePath);
      addText(line, " CertificateFolderPath: ", certificateFolderPath);
    }
  } else {
    addNum(line, " UDP listen backlog: ", listenBacklog);
  }
  addNum(line, " DoS Protection Interval: ", mDoSInterval);
  addNum(line, " Connections Allowed: ", mDoSConnsAllowed);
  Sigs::dumpFamily(line, mFamily);
  Sigs::dumpProtocol(line, mProtocol);
  Sigs::dumpDataRateLimit(line, mDataRateInterval, mDataRateAllowed);
}

void SdlListenReq::insert(std::ostringstream& out) {
  SdlSignal::insert(out);
  put(out, listenAddress);
  put(out, protocolName);
  put(out, portTag);
  SdlSignal::insert(out, listenPort);
  SdlSignal::insert(out, appCorr);
  SdlSignal::insert(out, listenBacklog);
  SdlSignal::insert(out, tos);
  SdlSignal::insert(out, tcpNoDelay);
  mTCPKeepalive.insert(out);
  // The key pass phrase never leaves the node: an empty text stands in its place.
  put(out, SdlStringBuffer());
  put(out, cipherStr);
  put(out, rootCACertPath);
  put(out, rootCACRLFilePath);
  put(out, certificateFolderPath);
  SdlSignal::insert(out, mDoSInterval);
  SdlSignal::insert(out, mDoSConnsAllowed);
  SdlSignal::insert(out, mDoSReset);
  SdlSignal::insert(out, mFamily);
  SdlSignal::insert(out, mProtocol);
}

void SdlListenReq::extract(std::istringstream& in) {
  SdlSignal::extract(in);
  get(in, listenAddress);
  get(in, protocolName);
  get(in, portTag);
  SdlSignal::extract(in, listenPort);
  SdlSignal::extract(in, appCorr);
  SdlSignal::extract(in, listenBacklog);
  SdlSignal::extract(in, tos);
  SdlSignal::extract(in, tcpNoDelay);
  mTCPKeepalive.extract(in);
  get(in, privateKeyPhrase);
  get(in, cipherStr);
  get(in, rootCACertPath);
  get(in, rootCACRLFilePath);
  get(in, certificateFolderPath);
  SdlSignal::extract(in, mDoSInterval);
  SdlSignal::extract(in, mDoSConnsAllowed);
  SdlSignal::extract(in, mDoSReset);
  SdlSignal::extract(in, mFamily);
  SdlSignal::extract(in, mProtocol);
}

SdlListenRsp::SdlListenRsp(const char* ip, unsigned p, unsigned corr, int family)
    : port(p), appCorr(corr), mFamily(family) {
  ipAddress.setBuffer(ip);
}

void SdlListenRsp::dumpData(SdlDumpDataBuffer& line) {
  addNum(line, " AppCorr: ", appCorr);
  addText(line, " ListenIPAddr: ", ipAddress);
  addNum(line, " ListenPort: ", port);
  Sigs::dumpFamily(line, mFamily);
}

void SdlListenRsp::insert(std::ostringstream& out) {
  SdlSignal::insert(out);
  put(out, ipAddress);
  SdlSignal::insert(out, port);
  SdlSignal::insert(out, appCorr);
  SdlSignal::insert(out, mFamily);
}

void SdlListenRsp::extract(std::istringstream& in) {
  SdlSignal::extract(in);
  get(in, ipAddress);
  SdlSignal::extract(in, port);
  SdlSignal::extract(in, appCorr);
  SdlSignal::extract(in, mFamily);
}

void SdlListenErrRsp::dumpData(SdlDumpDataBuffer& line) {
  addText(line, " Listening Address: ", listenAddress);
  addNum(line, " Listen Port: ", listenPort);
  addNum(line, " Appl Corr Info: ", appCorr);
  Sigs::dumpFamily(line, mFamily);
  if (mErrno != 0) {
    addNum(line, " errno: ", mErrno);
  }
}

void SdlListenErrRsp::insert(std::ostringstream& out) {
  SdlSignal::insert(out);
  put(out, listenAddress);
  SdlSignal::insert(out, listenPort);
  SdlSignal::insert(out, appCorr);
  SdlSignal::insert(out, mFamily);
}

void SdlListenErrRsp::extract(std::istringstream& in) {
  SdlSignal::extract(in);
  get(in, listenAddress);
  SdlSignal::extract(in, listenPort);
  SdlSignal::extract(in, appCorr);
  SdlSignal::extract(in, mFamily);
}

// --- connecting

void SdlConnectReq::dumpData(SdlDumpDataBuffer& line) {
  addText(line, " PeerAddress: ", peerAddress);
  addNum(line, " PeerPort: ", peerPort);
  addText(line, " LocalAddress: ", localAddress);
  addText(line, " ProtocolName: ", protocolName);
  addNum(line, " appCorr: ", appCorr);
  addNum(line, " Socket type of Service: ", tos);
  if (mProtocol == 6) {
    addNoDelay(line, tcpNoDelay);
    mTCPKeepalive.dumpData(line);
    if (srpuser.mLen <= 1 && !mCerts.empty()) {
      Sigs::dumpCertsKeys(line, mCerts, mKeys);
      addText(line, " CertificateFolderPath: ", certificateFolderPath);
      addText(line, " CipherStr: ", cipherStr);
    } else if (srpuser.mLen > 1) {
      // docs/design.md §7: the password never reaches a trace.
      addText(line, " SRP User: ", srpuser);
      add(line, " SRP Password: ****");
    }
  }
  Sigs::dumpFamily(line, mFamily);
  Sigs::dumpProtocol(line, mProtocol);
  if (mTimeout != 0) {
    addNum(line, " Timeout: ", mTimeout);
  }
  Sigs::dumpDataRateLimit(line, mDataRateInterval, mDataRateAllowed);
}

void SdlConnectReq::insert(std::ostringstream& out) {
  SdlSignal::insert(out);
  put(out, localAddress);
  put(out, peerAddress);
  put(out, protocolName);
  SdlSignal::insert(out, peerPort);
  SdlSignal::insert(out, localPort);
  SdlSignal::insert(out, appCorr);
  SdlSignal::insert(out, tos);
  SdlSignal::insert(out, tcpNoDelay);
  mTCPKeepalive.insert(out);
  put(out, certificateFolderPath);
  put(out, cipherStr);
  SdlSignal::insert(out, mFamily);
  SdlSignal::insert(out, mProtocol);
}

void SdlConnectReq::extract(std::istringstream& in) {
  SdlSignal::extract(in);
  get(in, localAddress);
  get(in, peerAddress);
  get(in, protocolName);
  SdlSignal::extract(in, peerPort);
  SdlSignal::extract(in, localPort);
  SdlSignal::extract(in, appCorr);
  SdlSignal::extract(in, tos);
  SdlSignal::extract(in, tcpNoDelay);
  mTCPKeepalive.extract(in);
  get(in, certificateFolderPath);
  get(in, cipherStr);
  SdlSignal::extract(in, mFamily);
  SdlSignal::extract(in, mProtocol);
}

void SdlConnectRsp::dumpData(SdlDumpDataBuffer& line) {
  addNum(line, " AppCorr: ", appCorr);
  addText(line, " PeerIPAddr: ", peerIPAddress);
  addNum(line, " PeerPort: ", peerPort);
  addText(line, " LocalIPAddr: ", localIPAddress);
  addNum(line, " LocalPort: ", localPort);
  Sigs::dumpFamily(line, mFamily);
  sslInfo.dumpData(line);
}

void SdlConnectRsp::insert(std::ostringstream& out) {
  SdlSignal::insert(out);
  put(out, peerIPAddress);
  SdlSignal::insert(out, peerPort);
  put(out, localIPAddress);
  SdlSignal::insert(out, localPort);
  SdlSignal::insert(out, appCorr);
  SdlSignal::insert(out, mFamily);
}

void SdlConnectRsp::extract(std::istringstream& in) {
  SdlSignal::extract(in);
  get(in, peerIPAddress);
  SdlSignal::extract(in, peerPort);
  get(in, localIPAddress);
  SdlSignal::extract(in, localPort);
  SdlSignal::extract(in, appCorr);
  SdlSignal::extract(in, mFamily);
}

void SdlConnectErrRsp::dumpData(SdlDumpDataBuffer& line) {
  addText(line, " PeerAddress: ", peerAddress);
  addNum(line, " PeerPort: ", peerPort);
  addText(line, " LocalAddress: ", localAddress);
  addNum(line, " appCorr: ", appCorr);
  Sigs::dumpFamily(line, mFamily);
  if (mErrno != 0 || mSSLError != 0) {
    addNum(line, " errno: ", mErrno);
    addNum(line, " SSL error: ", mSSLError);
  }
}

void SdlConnectErrRsp::insert(std::ostringstream& out) {
  SdlSignal::insert(out);
  put(out, localAddress);
  put(out, peerAddress);
  SdlSignal::insert(out, peerPort);
  SdlSignal::insert(out, appCorr);
  SdlSignal::insert(out, mFamily);
}

void SdlConnectErrRsp::extract(std::istringstream& in) {
  SdlSignal::extract(in);
  get(in, localAddress);
  get(in, peerAddress);
  SdlSignal::extract(in, peerPort);
  SdlSignal::extract(in, appCorr);
  SdlSignal::extract(in, mFamily);
}

void SdlConnectionInd::dumpData(SdlDumpDataBuffer& line) {
  addNum(line, " ListenAppCorr: ", listenAppCorr);
  addText(line, " PeerIPAddr: ", peerIPAddress);
  addNum(line, " PeerPort: ", peerPort);
  addNum(line, " LocalPort: ", localPort);
  addText(line, " ListenIPAddr: ", listenIPAddress);
  addNum(line, " ListenPort: ", listenPort);
  Sigs::dumpFamily(line, mFamily);
  Sigs::dumpProtocol(line, mProtocol);
  addPid(line, " Listen PID: [", listenPID, true);
  sslInfo.dumpData(line);
}

void SdlConnectionInd::insert(std::ostringstream& out) {
  SdlSignal::insert(out);
  put(out, peerIPAddress);
  SdlSignal::insert(out, peerPort);
  SdlSignal::insert(out, localPort);
  put(out, listenIPAddress);
  SdlSignal::insert(out, listenPort);
  SdlSignal::insert(out, listenAppCorr);
  SdlSignal::insert(out, mFamily);
  SdlSignal::insert(out, mProtocol);
  SdlSignal::insert(out, listenPID);
}

void SdlConnectionInd::extract(std::istringstream& in) {
  SdlSignal::extract(in);
  get(in, peerIPAddress);
  SdlSignal::extract(in, peerPort);
  SdlSignal::extract(in, localPort);
  get(in, listenIPAddress);
  SdlSignal::extract(in, listenPort);
  SdlSignal::extract(in, listenAppCorr);
  SdlSignal::extract(in, mFamily);
  SdlSignal::extract(in, mProtocol);
  SdlSignal::extract(in, listenPID);
}

void SdlConnectionErrInd::dumpData(SdlDumpDataBuffer& line) {
  addText(line, " PeerIPAddress: ", peerIPAddress);
  addNum(line, " PeerPort: ", peerPort);
  addNum(line, " ListenPort: ", listenPort);
}

void SdlConnectionErrInd::insert(std::ostringstream& out) {
  SdlSignal::insert(out);
  put(out, peerIPAddress);
  SdlSignal::insert(out, peerPort);
  SdlSignal::insert(out, listenPort);
}

void SdlConnectionErrInd::extract(std::istringstream& in) {
  SdlSignal::extract(in);
  get(in, peerIPAddress);
  SdlSignal::extract(in, peerPort);
  SdlSignal::extract(in, listenPort);
}

void SdlConnectionAck::dumpData(SdlDumpDataBuffer& line) { addNum(line, " AppCorr: ", appCorr); }

void SdlConnectionAck::insert(std::ostringstream& out) {
  SdlSignal::insert(out);
  SdlSignal::insert(out, appCorr);
}

void SdlConnectionAck::extract(std::istringstream& in) {
  SdlSignal::extract(in);
  SdlSignal::extract(in, appCorr);
}

// --- closing

void SdlCloseRsp::dumpData(SdlDumpDataBuffer& line) { addNum(line, " AppCorr: ", appCorr); }

void SdlCloseRsp::insert(std::ostringstream& out) {
  SdlSignal::insert(out);
  SdlSignal::insert(out, appCorr);
}

void SdlCloseRsp::extract(std::istringstream& in) {
  SdlSignal::extract(in);
  SdlSignal::extract(in, appCorr);
}

void SdlCloseInd::dumpData(SdlDumpDataBuffer& line) {
  addNum(line, " AppCorr: ", appCorr);
  if (mErrno != 0) {
    addNum(line, " errno: ", mErrno);
  }
}

void SdlCloseInd::insert(std::ostringstream& out) {
  SdlSignal::insert(out);
  SdlSignal::insert(out, appCorr);
}

void SdlCloseInd::extract(std::istringstream& in) {
  SdlSignal::extract(in);
  SdlSignal::extract(in, appCorr);
}

// --- data

void SdlReadReq::dumpData(SdlDumpDataBuffer& line) {
  addNum(line, " AppReadCorr: ", appReadCorr);
  addNum(line, " NumBytesToRead: ", numBytes);
  add(line, allowPartialRead ? " AllowPartialRead: Yes" : " AllowPartialRead: No");
}

void SdlReadReq::insert(std::ostringstream& out) {
  SdlSignal::insert(out);
  SdlSignal::insert(out, numBytes);
  SdlSignal::insert(out, appReadCorr);
  SdlSignal::insert(out, allowPartialRead);
}

void SdlReadReq::extract(std::istringstream& in) {
  SdlSignal::extract(in);
  SdlSignal::extract(in, numBytes);
  SdlSignal::extract(in, appReadCorr);
  SdlSignal::extract(in, allowPartialRead);
}

SdlReadRsp::SdlReadRsp() { std::memset(&addr, 0, sizeof addr); }

void SdlReadRsp::dumpData(SdlDumpDataBuffer& line) {
  addNum(line, " AppReadCorr: ", appReadCorr);
  addNum(line, " - Read - Len: ", sdlDataBuffer.mLen);
  Sigs::dumpBuffer(line, sdlDataBuffer);
}

void SdlReadRsp::insert(std::ostringstream& out) {
  SdlSignal::insert(out);
  put(out, sdlDataBuffer);
  SdlSignal::insert(out, appCorr);
  SdlSignal::insert(out, appReadCorr);
  Sigs::insertStorage(out, addr);
  SdlSignal::insert(out, static_cast<unsigned>(addrLen));
}

void SdlReadRsp::extract(std::istringstream& in) {
  unsigned len = 0;
  SdlSignal::extract(in);
  get(in, sdlDataBuffer);
  SdlSignal::extract(in, appCorr);
  SdlSignal::extract(in, appReadCorr);
  Sigs::extractStorage(in, addr);
  SdlSignal::extract(in, len);
  addrLen = len > sizeof addr ? sizeof addr : len;
}

void SdlDataInd::dumpData(SdlDumpDataBuffer& line) {
  addNum(line, " AppCorr: ", appCorr);
  Sigs::dumpAddr(line, addr);
  addNum(line, " - Write - Len: ", sdlDataBuffer.mLen);
  Sigs::dumpBuffer(line, sdlDataBuffer);
}

void SdlDataInd::insert(std::ostringstream& out) {
  SdlSignal::insert(out);
  put(out, sdlDataBuffer);
  SdlSignal::insert(out, appCorr);
  SdlSignal::insert(out, appReadCorr);
  Sigs::insertAddr(out, addr);
}

void SdlDataInd::extract(std::istringstream& in) {
  SdlSignal::extract(in);
  get(in, sdlDataBuffer);
  SdlSignal::extract(in, appCorr);
  SdlSignal::extract(in, appReadCorr);
  Sigs::extractAddr(in, addr);
}

SdlWriteReq::SdlWriteReq() : SdlSignal(myType) {}

SdlWriteReq::SdlWriteReq(const char* data, int length) : SdlSignal(myType) {
  if (length > 0 && data != nullptr) {
    sdlDataBuffer.setBuffer(data, length);
  }
}

SdlWriteReq::SdlWriteReq(const SdlDataBuffer& buffer) : SdlSignal(myType), sdlDataBuffer(buffer) {}

void SdlWriteReq::dumpData(SdlDumpDataBuffer& line) {
  addNum(line, " AppCorr: ", appCorr);
  addNum(line, " Flags: ", flags);
  Sigs::dumpAddr(line, addr);
  addNum(line, " - Write - Len: ", sdlDataBuffer.mLen);
  Sigs::dumpBuffer(line, sdlDataBuffer);
}

void SdlWriteReq::insert(std::ostringstream& out) {
  SdlSignal::insert(out);
  put(out, sdlDataBuffer);
  SdlSignal::insert(out, appCorr);
  SdlSignal::insert(out, flags);
  Sigs::insertAddr(out, addr);
}

void SdlWriteReq::extract(std::istringstream& in) {
  SdlSignal::extract(in);
  get(in, sdlDataBuffer);
  SdlSignal::extract(in, appCorr);
  SdlSignal::extract(in, flags);
  Sigs::extractAddr(in, addr);
}

SdlSendfileReq::SdlSendfileReq() : SdlWriteReq(myType) {}

SdlSendfileReq::SdlSendfileReq(const char* header, int length, const char* filePath,
                               const FileRange& range, off_t offset)
    : SdlWriteReq(myType), mOffset(offset), mFileRange(range) {
  if (length > 0 && header != nullptr) {
    sdlDataBuffer.setBuffer(header, length);
  }
  mFilePath.setBuffer(filePath);
}

void SdlSendfileReq::dumpData(SdlDumpDataBuffer& line) {
  addNum(line, " AppCorr: ", appCorr);
  addNum(line, " AppSendCorr: ", appSendCorr);
  Sigs::dumpAddr(line, addr);
  if (sdlDataBuffer.mLen > 0) {
    addNum(line, " Header Len: ", sdlDataBuffer.mLen);
  }
  addText(line, " ClientIP: ", mClientIPAddress);
  addText(line, " File: ", mFilePath);
  if (mFileRange.mRangeBytes == 0) {
    addNum(line, " Offset: ", mOffset);
  } else {
    add(line, mFileRange.mRangeHeaderPresent ? " RangeHeaderPresent: T" : " RangeHeaderPresent: F");
    addNum(line, " StartRange: ", mFileRange.mStartRange);
    addNum(line, " EndRange: ", mFileRange.mEndRange);
    addNum(line, " RangeBytes: ", static_cast<long long>(mFileRange.mRangeBytes));
  }
}

void SdlSendfileUpdate::dumpData(SdlDumpDataBuffer& line) {
  addNum(line, " AppSendCorr: ", appSendCorr);
  addNum(line, " FileBytes: ", static_cast<long long>(fileBytes));
}

void SdlSendfileRsp::dumpData(SdlDumpDataBuffer& line) {
  addNum(line, " AppCorr: ", appCorr);
  addNum(line, " AppSendCorr: ", appSendCorr);
  addText(line, " ClientIP: ", mClientIPAddress);
  addText(line, " File: ", mFilePath);
}

void SdlSendfileErrRsp::dumpData(SdlDumpDataBuffer& line) {
  addNum(line, " AppCorr: ", appCorr);
  addNum(line, " AppSendCorr: ", appSendCorr);
  addText(line, " File: ", mFilePath);
  addNum(line, " Errno: ", mErrno);
}

// --- hand-over

void SdlReassociateReq::dumpData(SdlDumpDataBuffer& line) {
  addPid(line, " New Handler PID: [", newHandlePID, false);
}

void SdlReassociateReq::insert(std::ostringstream& out) {
  SdlSignal::insert(out);
  SdlSignal::insert(out, newHandlePID);
}

void SdlReassociateReq::extract(std::istringstream& in) {
  SdlSignal::extract(in);
  SdlSignal::extract(in, newHandlePID);
}

void SdlReassociateRsp::dumpData(SdlDumpDataBuffer& line) {
  addPid(line, " Original Owner PID: [", origOwnerPid, false);
  addPid(line, " New Owner PID: [", newOwnerPid, false);
}

void SdlReassociateRsp::insert(std::ostringstream& out) {
  SdlSignal::insert(out);
  SdlSignal::insert(out, newOwnerPid);
  SdlSignal::insert(out, origOwnerPid);
}

void SdlReassociateRsp::extract(std::istringstream& in) {
  SdlSignal::extract(in);
  SdlSignal::extract(in, newOwnerPid);
  SdlSignal::extract(in, origOwnerPid);
}

void SdlReassociateInd::dumpData(SdlDumpDataBuffer& line) {
  addNum(line, " AppCorr: ", appCorr);
  addText(line, " PeerIPAddr: ", peerIPAddress);
  addNum(line, " PeerPort: ", peerPort);
  addText(line, " LocalIPAddr: ", localIPAddress);
  addNum(line, " LocalPort: ", localPort);
  Sigs::dumpFamily(line, mFamily);
}

void SdlReassociateInd::insert(std::ostringstream& out) {
  SdlSignal::insert(out);
  put(out, peerIPAddress);
  SdlSignal::insert(out, peerPort);
  put(out, localIPAddress);
  SdlSignal::insert(out, localPort);
  SdlSignal::insert(out, appCorr);
  SdlSignal::insert(out, mFamily);
}

void SdlReassociateInd::extract(std::istringstream& in) {
  SdlSignal::extract(in);
  get(in, peerIPAddress);
  SdlSignal::extract(in, peerPort);
  get(in, localIPAddress);
  SdlSignal::extract(in, localPort);
  SdlSignal::extract(in, appCorr);
  SdlSignal::extract(in, mFamily);
}

void SdlReassociateAck::dumpData(SdlDumpDataBuffer& line) {
  if (mModifyAppCorr) {
    addNum(line, " AppCorr: ", appCorr);
  } else {
    add(line, " Using Original Application Network Correlation Id.");
  }
}

void SdlReassociateAck::insert(std::ostringstream& out) {
  SdlSignal::insert(out);
  SdlSignal::insert(out, appCorr);
  const char flag[4] = {static_cast<char>(mModifyAppCorr ? 1 : 0), 0, 0, 0};
  SdlSignal::insert(out, flag, 4);
}

void SdlReassociateAck::extract(std::istringstream& in) {
  char flag[4] = {};
  SdlSignal::extract(in);
  SdlSignal::extract(in, appCorr);
  SdlSignal::extract(in, flag, 4);
  mModifyAppCorr = flag[0] != 0;
}

void SdlDoSInd::dumpData(SdlDumpDataBuffer& line) {
  addNum(line, "AppCorr: ", appCorr);
  addText(line, " PeerIPAddr: ", peerIPAddress);
}

void SdlTFTPWriteRsp::dumpData(SdlDumpDataBuffer& line) {
  addNum(line, " AppCorr: ", appCorr);
  addNum(line, " WriteReqStatus: ", writeReqStatus);
}

void SdlTFTPWriteRsp::insert(std::ostringstream& out) {
  SdlSignal::insert(out);
  SdlSignal::insert(out, appCorr);
}

void SdlTFTPWriteRsp::extract(std::istringstream& in) {
  SdlSignal::extract(in);
  SdlSignal::extract(in, appCorr);
}
