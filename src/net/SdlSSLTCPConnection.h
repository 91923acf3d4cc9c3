// One TLS connection over an open TCP socket, client or server: the OpenSSL session runs its
// handshake and records through the "SDL_Asynch_BIO" bridge onto the connection base's
// asynchronous reads and writes; plain-text reads, writes and file chunks of the owner pass
// through the session. Answers the requester once the handshake has ended (SSLInfo filled, or
// SdlConnectErrRsp / SdlConnectionErrInd). Network service queue-reader thread only.
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>
#include <vector>

#include "net/SdlConnectionBase.h"
#include "net/SdlSSLContext.h"

class SdlSSLTCPConnection : public SdlConnectionBase {
 public:
  enum ConnectionBehavior { Client = 1, Server = 2 };
  static constexpr size_t kFileChunkBytes = 32000;

  SdlSSLTCPConnection(const SdlProcessId& parentPid, const SdlProcessId& ownerPid, int handle,
                      const char* peerIPAddress, unsigned peerPort, const char* localIPAddress,
                      unsigned localPort, unsigned appCorr, const SdlStringBuffer& protocolName,
                      ConnectionBehavior behavior, SdlSSLContext* sslContext, bool myContext,
                      SdlStringBuffer* srpPwd, int family, int protocol,
                      const SdlDoSConnectionsMap* pDoSConnectionsMap, unsigned dataRateInterval,
                      unsigned dataRateAllowed, const char* peerHostname);
  ~SdlSSLTCPConnection() override;

  static SdlProcessId create(const SdlProcessId& parentId, const SdlProcessId& ownerPid, int handle,
                             const char* peerIPAddress, unsigned peerPort,
                             const char* localIPAddress, unsigned localPort, unsigned appCorr,
                             const SdlStringBuffer& protocolName, ConnectionBehavior behavior,
                             SdlSSLContext* sslContext, bool myContext, SdlStringBuffer* srpPwd,
                             int family, int protocol,
                             const SdlDoSConnectionsMap* pDoSConnectionsMap,
                             unsigned dataRateInterval, unsigned dataRateAllowed,
                             const char* peerHostname);

  void fireSignal(SdlSignal& signal) override { FSM.fire(*this, mCurrentState, signal); }

  // SdlSocket / SdlConnectionBase
  void initiateClose(int error) override;
  bool writeIt(const char* buffer, int size) override;
  bool readIt(int numBytes, bool allowPartialRead) override;
  bool sendIt(bool needsTracking) override;
  void handleWriteComplete(int fd) override;
  void handleReadComplete(int fd, const char* data, int size) override;
  void handleReadComplete(int, const char*, int, const sockaddr_storage*, unsigned) override {}
  void handleCloseComplete(int fd, int error) override;
  void outputSdlConnectionRsp() override;

  // The BIO bridge's record I/O.
  int sslBIORead(char* buffer, int length, bool& retryIt);
  int sslBIOWrite(const char* buffer, int length, bool& retryIt);

  // Peer details.
  bool getPeerX509Cert(SdlX509Certificate& cert);
  const char* getPeerX509Name();
  const char* getSRPUser();
  const char* getCipherStr();

  void HandleSSLError(SSL* ssl, unsigned long e);
  void drainSSLError();

  // SRP callbacks of the TLS library (installed by the listener and the connector).
  static int srp_server_cb(SSL* s, int* ad, void* arg);
  static char* srp_client_cb(SSL* s, void* arg);

  // Handlers.
  void SSLStartTransition(SdlSignal& signal);
  void handshaking_SdlHandshakeCompleteInd(SdlSignal& signal);
  void handshaking_SdlHandshakeErrInd(SdlSignal& signal);
  void handshaking_save(SdlSignal& signal);
  void any_SdlHandshakeTimer(SdlSignal& signal);
  void handshakeErr_SdlConnectReq(SdlSignal& signal);
  void handshakeErr_SdlConnectionInd(SdlSignal& signal);
  void initing_SSLConnectionInd(SdlSignal& signal);
  void initSdlStateMachine();

  static SdlProcessType myType;
  static SdlStateMachine<SdlSSLTCPConnection> FSM;
  static SdlState handshaking;
  static SdlState handshakeErr;
  static bool mInitialized;

 private:
  void doSSLStateMachine();
  bool handshakeInProgress();
  void doSSLRead();
  void doSSLWrite();
  // What a read and a write do alike once the record layer did not simply succeed or ask to
  // wait: the peer's close alert, a fatal error, or a system-call result that only asks for a
  // retry. The texts are the caller's trace lines.
  struct SSLTransferTexts {
    const char* closed;
    const char* retry;
    const char* operation;  // named in the line of an unexpected status
  };
  void endSSLTransfer(int status, int result, const SSLTransferTexts& texts);
  void failHandshakeOrClose();
  void fillSSLInfo(SSLInfo& info);
  void traceSSL(int mask, const char* format, ...) __attribute__((format(printf, 3, 4)));

  std::unique_ptr<SdlSSLContext> mSdlSSLContext;  // owned only in the client role
  ConnectionBehavior mBehavior;
  SSL* mSSL = nullptr;
  BIO* mBIO = nullptr;  // owned by mSSL
  std::string mX509Name;
  std::string mSRPUser;
  std::string mCipher;
  std::unique_ptr<SdlStringBuffer> mSRPPwd;
  bool mShutdown = false;
  bool mAllowPartialRead = false;
  std::vector<char> mCurReadBlock;
  size_t mReadFill = 0;
  std::string mCurWriteBlock;
  std::string mBIOReadMsg;
  size_t mBIOReadPos = 0;
  bool mBIOReadInProgress = false;
  bool mBIOWriteInProgress = false;
  bool mFileInProgress = false;
  unsigned long mErr = 0;
  bool mHandshakeFailed = false;
  // The TLS file transfer's own position within its range (the base's mSendfileOffset is the
  // file offset of the range's start).
  size_t mFileSent = 0;
  std::string mPeerHostname;
};
