// Wire images, dump texts and type registration of the network signals.
#include "net/SdlNetworkServiceSigs.h"

#include <cstdint>
#include <cstring>

namespace {

// Appends the text unchanged; every dump routine below builds its line from these helpers, so each
// part it adds carries its own leading space and label.
void add(SdlDumpDataBuffer& line, const char* text) { line.addData(text); }
// Writes the label and then the value in decimal through std::to_string, whatever the line's hex
// setting; only dumpAddr's port follows mHex.
void addNum(SdlDumpDataBuffer& line, const char* label, long long value) {
  line.addData(label);
  line.addData(std::to_string(value));
}
// Prints up to the first NUL byte or mLen bytes, whichever comes first, so trailing NULs are not
// shown and nothing past mLen is read; for example, mLen 8 holding "abc\0\0\0\0\0" shows "abc". An
// empty or null buffer leaves just the label.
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
// Joins the four parts of the id with colons, for example "1:2:30:4". The caller's label supplies
// the opening bracket, and `close` adds the closing "]"; the hand-over dumps pass false, so their
// ids stay open.
void addPid(SdlDumpDataBuffer& line, const char* label, const SdlProcessId& pid, bool close) {
  line.addData(label);
  line.addData(std::to_string(pid.mSdlAppId) + ":" + std::to_string(pid.mSdlNodeId) + ":" +
               std::to_string(pid.mSdlProcessNumber) + ":" +
               std::to_string(pid.mSdlProcessInstance) + (close ? "]" : ""));
}
void addNoDelay(SdlDumpDataBuffer& line, bool on) {
  add(line, on ? " TCP No Delay is true." : " TCP No Delay is false.");
}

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

// Only 2 and 10 get names; any other value is printed as a number, for example "Unknown (1)".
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

// Only 6 and 17 get names; any other value is printed as a number in the same "Unknown (n)" form
// as dumpFamily.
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

// The host text is cut to the 64-byte buffer, which starts empty so an address that yields no text
// still prints as an empty string. When line.mHex is set the port is printed in hex, so port 80
// shows as "50".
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

// Shows at most the first 64 bytes, two hex digits each, with a space after every fourth byte. For
// example, bytes 01 02 03 04 05 06 give " [01020304 0506]". A buffer longer than 64 bytes gets "
// ..." before the bracket, and an empty one gives " []".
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

// A zero interval means no limit, and nothing is written. Otherwise, allowed 1000 and interval 100
// give " Data Rate: 1000b/100ms".
void SdlNetworkServiceSigs::dumpDataRateLimit(SdlDumpDataBuffer& line, unsigned interval,
                                              unsigned allowed) {
  if (interval == 0) {
    return;
  }
  addNum(line, " Data Rate: ", allowed);
  addNum(line, "b/", interval);
  add(line, "ms");
}

// Pairs the n-th certificate with the n-th key and numbers them from 1. A certificate without a
// matching key shows an empty key; for example, two certificates and one key print "Key #2: " with
// nothing after it. Keys beyond the last certificate are not shown.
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

// A null cert or key is stored as an empty string, so each call grows both lists by one. This
// keeps them the same length, so popCertKey and dumpCertsKeys pair them by position.
void SdlNetworkServiceSigs::pushCertKey(SdlStringBufferList& certs, SdlStringBufferList& keys,
                                        const char* cert, const char* key) {
  certs.emplace_back(cert != nullptr ? cert : "");
  keys.emplace_back(key != nullptr ? key : "");
}

// Returns false, leaving cert and key untouched, when no certificate is left. When the key list
// ran out first, the key comes back empty rather than failing.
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
void sdlPut(std::ostringstream& out, const ACE_INET_Addr& addr) {
  // The image is always 28 bytes: a shorter address is padded with zeros and a longer one is cut
  // to 28 bytes, while `size` still records the full length.
  char image[28] = {};
  const int size = addr.get_size();
  std::memcpy(image, addr.get_addr(), size > 28 ? 28 : size);
  SdlSignal::insert(out, 0);
  SdlSignal::insert(out, addr.get_type());
  SdlSignal::insert(out, size);
  SdlSignal::insert(out, image, 28);
}

// The leading word is read only to move past it. The address is set only for AF_INET or AF_INET6
// with a size of 1 to 28 bytes; any other image leaves `addr` as it was.
void sdlGet(std::istringstream& in, ACE_INET_Addr& addr) {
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

// Copies the whole storage as raw bytes in host layout, whatever its family, so sdlGet must read
// exactly sizeof(sockaddr_storage) bytes.
void sdlPut(std::ostringstream& out, const sockaddr_storage& addr) {
  SdlSignal::insert(out, reinterpret_cast<const char*>(&addr), sizeof addr);
}

void sdlGet(std::istringstream& in, sockaddr_storage& addr) {
  SdlSignal::extract(in, reinterpret_cast<char*>(&addr), sizeof addr);
}

// The count goes first as an unsigned word, followed by each string in list order; sdlGet reads
// them back in the same order.
void sdlPut(std::ostringstream& out, const SdlStringBufferList& list) {
  SdlSignal::insert(out, static_cast<unsigned>(list.size()));
  for (const SdlStringBuffer& item : list) {
    item.insert(out);
  }
}

// At most as many addresses as the image can hold: a damaged count cannot allocate without end.
void sdlGet(std::istringstream& in, SdlStringBufferList& list) {
  // The list is cleared first, so a failed read leaves only the strings read before the failure.
  // An item whose read reached the end of the stream is still kept, and then the loop stops.
  unsigned count = 0;
  SdlSignal::extract(in, count);
  list.clear();
  for (unsigned i = 0; i < count && in.good(); ++i) {
    SdlStringBuffer item;
    item.extract(in);
    if (!in.good() && !in.eof()) {
      break;
    }
    list.push_back(item);
  }
}

using Sigs = SdlNetworkServiceSigs;

// --- listening

void SdlListenReq::dumpData(SdlDumpDataBuffer& line) {
  // The private key phrase is never written to the line. Only TCP requests show the certificate,
  // SRP and keep-alive settings.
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
    // Any SRP setting takes precedence: when one is present, the certificates and CA paths are
    // left out of the line even if mCerts is filled.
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
    // A request whose protocol is not TCP reports the same backlog field under a UDP label.
    addNum(line, " UDP listen backlog: ", listenBacklog);
  }
  addNum(line, " DoS Protection Interval: ", mDoSInterval);
  addNum(line, " Connections Allowed: ", mDoSConnsAllowed);
  Sigs::dumpFamily(line, mFamily);
  Sigs::dumpProtocol(line, mProtocol);
  Sigs::dumpDataRateLimit(line, mDataRateInterval, mDataRateAllowed);
}

// The address is copied into ipAddress, so the caller's string need not outlive the signal.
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

void SdlListenErrRsp::dumpData(SdlDumpDataBuffer& line) {
  addText(line, " Listening Address: ", listenAddress);
  addNum(line, " Listen Port: ", listenPort);
  addNum(line, " Appl Corr Info: ", appCorr);
  Sigs::dumpFamily(line, mFamily);
  // A zero errno is left out, so lines for failures without a system error stay short.
  if (mErrno != 0) {
    addNum(line, " errno: ", mErrno);
  }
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
    // Certificates are shown only while srpuser holds at most one byte. Once it holds more, the
    // SRP branch is taken, and srppwd is never read: the fixed stars stand in for it.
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
  // A zero timeout is left out of the line.
  if (mTimeout != 0) {
    addNum(line, " Timeout: ", mTimeout);
  }
  Sigs::dumpDataRateLimit(line, mDataRateInterval, mDataRateAllowed);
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

void SdlConnectErrRsp::dumpData(SdlDumpDataBuffer& line) {
  addText(line, " PeerAddress: ", peerAddress);
  addNum(line, " PeerPort: ", peerPort);
  addText(line, " LocalAddress: ", localAddress);
  addNum(line, " appCorr: ", appCorr);
  Sigs::dumpFamily(line, mFamily);
  // When either code is non-zero, both are printed, so a zero errno can appear beside an SSL
  // error.
  if (mErrno != 0 || mSSLError != 0) {
    addNum(line, " errno: ", mErrno);
    addNum(line, " SSL error: ", mSSLError);
  }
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
  // The label opens the bracket and `true` closes it, giving for example " Listen PID:
  // [1:2:30:4]".
  addPid(line, " Listen PID: [", listenPID, true);
  sslInfo.dumpData(line);
}

void SdlConnectionErrInd::dumpData(SdlDumpDataBuffer& line) {
  addText(line, " PeerIPAddress: ", peerIPAddress);
  addNum(line, " PeerPort: ", peerPort);
  addNum(line, " ListenPort: ", listenPort);
}

void SdlConnectionAck::dumpData(SdlDumpDataBuffer& line) { addNum(line, " AppCorr: ", appCorr); }

// --- closing

void SdlCloseRsp::dumpData(SdlDumpDataBuffer& line) { addNum(line, " AppCorr: ", appCorr); }

void SdlCloseInd::dumpData(SdlDumpDataBuffer& line) {
  addNum(line, " AppCorr: ", appCorr);
  if (mErrno != 0) {
    addNum(line, " errno: ", mErrno);
  }
}

// --- data

void SdlReadReq::dumpData(SdlDumpDataBuffer& line) {
  addNum(line, " AppReadCorr: ", appReadCorr);
  addNum(line, " NumBytesToRead: ", numBytes);
  add(line, allowPartialRead ? " AllowPartialRead: Yes" : " AllowPartialRead: No");
}

// The address is zeroed so that a response whose address is never set copies and writes zeros
// rather than whatever the memory held.
SdlReadRsp::SdlReadRsp() { std::memset(&addr, 0, sizeof addr); }

void SdlReadRsp::afterRead() {
  // For example, a received length above sizeof addr is cut to sizeof addr, so later copies from
  // `addr` by addrLen stay inside the storage.
  if (addrLen > sizeof addr) {
    addrLen = sizeof addr;
  }
}

void SdlReadRsp::dumpData(SdlDumpDataBuffer& line) {
  addNum(line, " AppReadCorr: ", appReadCorr);
  addNum(line, " - Read - Len: ", sdlDataBuffer.mLen);
  Sigs::dumpBuffer(line, sdlDataBuffer);
}

void SdlDataInd::dumpData(SdlDumpDataBuffer& line) {
  addNum(line, " AppCorr: ", appCorr);
  Sigs::dumpAddr(line, addr);
  addNum(line, " - Write - Len: ", sdlDataBuffer.mLen);
  Sigs::dumpBuffer(line, sdlDataBuffer);
}

SdlWriteReq::SdlWriteReq() : SdlSignal(myType) {}

// A null pointer or a length of zero or less leaves the buffer empty instead of copying.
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

// The image holds only SdlWriteReq's own fields. SdlSendfileReq does not override these, so its
// file path, offset and range are not carried in an image.
void SdlWriteReq::insert(std::ostringstream& out) { sdlWriteImage(*this, out); }
void SdlWriteReq::extract(std::istringstream& in) { sdlReadImage(*this, in); }
// Passes SdlSendfileReq's own type through the protected constructor, so the request is not typed
// as a plain write.
SdlSendfileReq::SdlSendfileReq() : SdlWriteReq(myType) {}

SdlSendfileReq::SdlSendfileReq(const char* header, int length, const char* filePath,
                               const FileRange& range, off_t offset)
    : SdlWriteReq(myType), mOffset(offset), mFileRange(range) {
  // A header is optional: without one the buffer stays empty and dumpData leaves out the header
  // length.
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
  // A zero mRangeBytes means no byte range was asked for, so the line shows the offset; otherwise
  // it shows the range fields instead.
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
  // Passes false, so the id is left without its closing bracket.
  addPid(line, " New Handler PID: [", newHandlePID, false);
}

void SdlReassociateRsp::dumpData(SdlDumpDataBuffer& line) {
  addPid(line, " Original Owner PID: [", origOwnerPid, false);
  addPid(line, " New Owner PID: [", newOwnerPid, false);
}

void SdlReassociateInd::dumpData(SdlDumpDataBuffer& line) {
  addNum(line, " AppCorr: ", appCorr);
  addText(line, " PeerIPAddr: ", peerIPAddress);
  addNum(line, " PeerPort: ", peerPort);
  addText(line, " LocalIPAddr: ", localIPAddress);
  addNum(line, " LocalPort: ", localPort);
  Sigs::dumpFamily(line, mFamily);
}

void SdlReassociateAck::dumpData(SdlDumpDataBuffer& line) {
  // When the flag is clear the appCorr value is not shown, because the original correlation id
  // stays in use.
  if (mModifyAppCorr) {
    addNum(line, " AppCorr: ", appCorr);
  } else {
    add(line, " Using Original Application Network Correlation Id.");
  }
}

void SdlDoSInd::dumpData(SdlDumpDataBuffer& line) {
  addNum(line, "AppCorr: ", appCorr);
  addText(line, " PeerIPAddr: ", peerIPAddress);
}

void SdlTFTPWriteRsp::dumpData(SdlDumpDataBuffer& line) {
  addNum(line, " AppCorr: ", appCorr);
  // writeReqStatus is not in this signal's image, so it is dumped but not carried by
  // insert/extract.
  addNum(line, " WriteReqStatus: ", writeReqStatus);
}
