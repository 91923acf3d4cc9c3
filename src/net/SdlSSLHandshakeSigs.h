// The signals a TLS connection sends itself about its handshake: its optional time-out, its
// completion and its failure; and SdlCertificateInfo, the peer details as a signal of their own.
// Used by one thread at a time, like every signal.
#pragma once

#include "net/SSLInfo.h"
#include "net/SdlNetworkServiceSigs.h"
#include "runtime/SdlTimer.h"

class SdlHandshakeTimer : public SdlTimer {
 public:
  SdlHandshakeTimer() : SdlTimer(myType) {}
  SdlSignal* createCopy() const override { return new SdlHandshakeTimer(*this); }
  unsigned traceFlag() override { return SdlSystemLog::traceSdlNetworkServiceEvents; }
  static SdlSignalTypeOf<SdlHandshakeTimer> myType;
};

class SdlHandshakeCompleteInd : public SdlNetSignal<SdlHandshakeCompleteInd, kNetEvents> {
 public:
  static SdlSignalTypeOf<SdlHandshakeCompleteInd> myType;
};

class SdlHandshakeErrInd : public SdlNetSignal<SdlHandshakeErrInd, kNetEvents> {
 public:
  static SdlSignalTypeOf<SdlHandshakeErrInd> myType;
};

class SdlCertificateInfo : public SdlNetSignal<SdlCertificateInfo, kNetEvents> {
 public:
  void dumpData(SdlDumpDataBuffer& line) override;
  // The image carries the subject and the cipher only.
  template <class F>
  void fields(F& f) {
    f(SdlAsText{x509Name}, SdlAsText{cipher});
  }
  std::string x509Name;
  std::string cipher;
  SdlX509Certificate x509Cert;
  std::string srpUser;
  static SdlSignalTypeOf<SdlCertificateInfo> myType;
};
