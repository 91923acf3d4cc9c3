// One outgoing TLS connection being opened: the connector base connects the TCP socket, then a
// client context of the connection's own is built (SRP or certificate mode, client-certificate
// callback) and handed with the socket to a new SdlSSLTCPConnection in the client role, which
// answers the owner after its handshake. Queue-reader thread.
#pragma once

#include <openssl/ssl.h>

#include "net/SdlConnectorBase.h"

class SdlSSLTCPConnector : public SdlConnectorBase {
 public:
  SdlSSLTCPConnector(const SdlProcessId& parent, const SdlProcessId& owner);
  static SdlProcessId create(const SdlProcessId& parentPid, const SdlProcessId& ownerPid);

  void fireSignal(SdlSignal& signal) override { FSM.fire(*this, mCurrentState, signal); }
  void createConnection(const ACE_INET_Addr& remoteAddr, const ACE_INET_Addr& localAddr) override;

  static int sdl_client_cert_cb(SSL* ssl, X509** x509, EVP_PKEY** pkey);
  // SRP client set-up (in SdlSSLSrp.cpp); the failure text, or null on success.
  static const char* setSRPClient(SSL_CTX* ctx, const char* user, SdlStringBuffer* pwd);

  static SdlProcessType myType;
  static SdlStateMachine<SdlSSLTCPConnector> FSM;
  static bool mInitialized;

 private:
  void fail(const char* text);
};
