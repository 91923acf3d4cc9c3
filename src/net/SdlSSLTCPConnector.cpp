// Client contexts, client-certificate choice and the hand-over to the TLS connection.
#include "net/SdlSSLTCPConnector.h"

#include <unistd.h>

#include <memory>

#include "net/SdlNetworkService.h"
#include "net/SdlSSLContext.h"
#include "net/SdlSSLTCPCerts.h"
#include "net/SdlSSLTCPConnection.h"
#include "net/SdlSSLTrace.h"
#include "platform/tls/TlsPlatform.h"
#include "runtime/SdlProcessControl.h"

// Registers the process type under its name with the object size, so the runtime can allocate each
// connector.
SdlProcessType SdlSSLTCPConnector::myType =
    SdlProcessControl::createProcessType("SdlSSLTCPConnector", sizeof(SdlSSLTCPConnector));
SdlStateMachine<SdlSSLTCPConnector> SdlSSLTCPConnector::FSM{myType.name(), myType.number(), 113};
// Shared by every connector: set by the first one constructed, so the static FSM rows are declared
// only once.
bool SdlSSLTCPConnector::mInitialized = false;

namespace {

// Writes to the system log only when one exists; otherwise the text is dropped.
void netError(const char* text) {
  if (SdlService::sdlSystemLog != nullptr) {
    SdlService::sdlSystemLog->traceSdlNetErr(SdlProcessId(), text);
  }
}

void detail(const char* text) { sslAppTrace(nullptr, kSslAppMask, kSslDetail, "%s", text); }

}  // namespace

SdlSSLTCPConnector::SdlSSLTCPConnector(const SdlProcessId& parent, const SdlProcessId& owner)
    : SdlConnectorBase(parent, owner, myType) {
  if (!mInitialized) {
    declareRows<SdlStateMachine<SdlSSLTCPConnector>, SdlSSLTCPConnector>(FSM);
    mInitialized = true;
  }
}

SdlProcessId SdlSSLTCPConnector::create(const SdlProcessId& parentPid,
                                        const SdlProcessId& ownerPid) {
  return createNetworkProcess<SdlSSLTCPConnector>(parentPid, ownerPid);
}

// Removes the socket from the network service before closing it, so no more events arrive for it.
// Then it answers the owner with SdlConnectErrRsp, copying the request's addresses, port,
// correlation and family so the owner can match the failure to its request.
void SdlSSLTCPConnector::fail(const char* text) {
  netError(text);
  if (mSocketHandle != -1) {
    SdlNetworkService::instance()->dropSocket(mSocketHandle, mkProcessId);
    close(mSocketHandle);
  }
  SdlConnectErrRsp rsp;
  rsp.localAddress.setBuffer(mSdlConnectReq.localAddress.text());
  rsp.peerAddress.setBuffer(mSdlConnectReq.peerAddress.text());
  rsp.peerPort = mSdlConnectReq.peerPort;
  rsp.appCorr = mSdlConnectReq.appCorr;
  rsp.mFamily = mFamily;
  output(rsp, mOwnerPid);
}

void SdlSSLTCPConnector::createConnection(const ACE_INET_Addr& remoteAddr,
                                          const ACE_INET_Addr& localAddr) {
  // Each outgoing connection gets a context of its own. The unique_ptr frees it on any early
  // return, until it is released to the connection.
  auto context = std::make_unique<SdlSSLContext>();
  context->set_mode(1, mSdlConnectReq.mMinTlsVersion);
  SSL_CTX* ctx = context->context();
  detail("SdlSSLTCPConnector::createConnection --> Setting the sdl_client_cert_cb Callback");
  // OpenSSL calls this back when the server asks for a client certificate during the handshake.
  SSL_CTX_set_client_cert_cb(ctx, &SdlSSLTCPConnector::sdl_client_cert_cb);
  if (mSdlConnectReq.allowAuthenticatedMode) {
    // Security level 0 lifts OpenSSL's minimum-strength restrictions on keys and ciphers for this
    // context.
    SSL_CTX_set_security_level(ctx, 0);
  }
  std::unique_ptr<SdlStringBuffer> password;
  const std::string srpUser = mSdlConnectReq.srpuser.text();
  // A non-empty SRP user selects SRP mode, which skips the trust store and the cipher string
  // entirely.
  if (!srpUser.empty()) {
    password = std::make_unique<SdlStringBuffer>(mSdlConnectReq.srppwd.text());
    // setSRPClient returns null on success, or the failure text passed to fail.
    if (const char* failed = setSRPClient(ctx, srpUser.c_str(), password.get())) {
      fail(failed);
      return;
    }
  } else {
    // Missing certificates are only logged; the connection still proceeds and verifies the server.
    if (mSdlConnectReq.mCerts.empty()) {
      netError("No client certificate supplied -- server validation only.");
    }
    context->set_verify_peer(1, 0, 0);
    const std::string folder = mSdlConnectReq.certificateFolderPath.text();
    // An empty folder fails the connect just as a failed load does; only a folder, never a file,
    // is loaded here.
    if (folder.empty() || context->load_trusted_ca(nullptr, folder.c_str()) != 0) {
      fail("Invalid certificate store path.");
      return;
    }
    const std::string ciphers = mSdlConnectReq.cipherStr.text();
    // An empty string keeps OpenSSL's default list. A rejected list is only logged, and the
    // handshake goes on with whatever list the context holds.
    if (ciphers.empty()) {
      netError("No cipher string supplied -- using default cipher list.");
    } else if (SSL_CTX_set_cipher_list(ctx, ciphers.c_str()) != 1) {
      netError("cipher setting failed for ssl connection.");
    }
  }
  // The buffers start empty, so an address that cannot be formatted gives an empty string rather
  // than garbage.
  char peer[64] = "";
  char local[64] = "";
  remoteAddr.get_host_addr(peer, sizeof peer);
  localAddr.get_host_addr(local, sizeof local);
  // The connection owns the context and the password from here on.
  const SdlProcessId connection = SdlSSLTCPConnection::create(
      SdlProcessId(), mOwnerPid, mSocketHandle, peer, remoteAddr.get_port_number(), local,
      localAddr.get_port_number(), mSdlConnectReq.appCorr, mSdlConnectReq.protocolName,
      SdlSSLTCPConnection::Client, context.release(), true, password.release(), mFamily, 6, nullptr,
      0, 0, mSdlConnectReq.peerHostname.text());
  // No connection took the socket over, so it is closed here.
  if (connection.isNull()) {
    close(mSocketHandle);
    return;
  }
  // The original connect request goes to the new connection instead of a response to the owner.
  output(mSdlConnectReq, connection);
}

// Traces the server certificate, then fills x509/pkey from the shared certificate store. It uses
// the RSA pair when the negotiated authentication is RSA, otherwise the ECDSA pair; when neither
// is in use it copies nothing.
int SdlSSLTCPConnector::sdl_client_cert_cb(SSL* ssl, X509** x509, EVP_PKEY** pkey) {
  detail("Entered SdlSSLTCPConnector::sdl_client_cert_cb");
  // The get1 variant returns a new reference, which is why X509_free follows.
  X509* server = SSL_get1_peer_certificate(ssl);
  detail("sdl_client_cert_cb Invoked SSL_get_peer_certificate");
  if (server != nullptr) {
    char name[1024];
    detail("sdl_client_cert_cb Server certificates received");
    X509_NAME_oneline(X509_get_subject_name(server), name, sizeof name);
    sslAppTrace(nullptr, kSslAppMask, kSslDetail, "sdl_client_cert_cb Server Cert Subject: %s",
                name);
    X509_NAME_oneline(X509_get_issuer_name(server), name, sizeof name);
    sslAppTrace(nullptr, kSslAppMask, kSslDetail, "sdl_client_cert_cb Server Cert Issuer: %s",
                name);
    X509_free(server);
  } else {
    detail("No server certificates were offered.");
  }
  const long rsa = SSL_get_ssl_auth_rsa_method(ssl);
  const long ecdsa = SSL_get_ssl_auth_ecdsa_method(ssl);
  sslAppTrace(nullptr, kSslAppMask, kSslDetail, "cert_callback - alg_rsa = %ld, alg_ecdsa = %ld",
              rsa, ecdsa);
  SdlSSLTCPCerts* store = SdlSSLTCPCerts::GetInstance();
  detail("GetInstance of SdlSSLTCPCerts");
  if (rsa != 0) {
    if (store->copyPair(true, x509, pkey)) {
      detail("sdl_client_cert_cb  instancePtr->getRSACert() != NULL");
      detail("Client certificate to return");
    }
    // This trace is printed even when copyPair found no RSA pair.
    detail("sdl_client_cert_cb respond with RSA cert");
  } else if (ecdsa != 0) {
    store->copyPair(false, x509, pkey);
    detail("cert_callback - alg_ecdsa... respond with ECDSA cert");
  }
  detail("Exiting SdlSSLTCPConnector::sdl_client_cert_cb");
  // 1 with nothing supplied would make OpenSSL fail; 0 sends no certificate.
  return *x509 != nullptr && *pkey != nullptr ? 1 : 0;
}
