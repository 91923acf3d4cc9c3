// TLS server context set-up of a listener, peer verification and accepted connections.
#include "net/SdlSSLTCPListener.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "net/SdlSSLTCPConnection.h"
#include "net/SdlSSLTrace.h"
#include "runtime/SdlProcessControl.h"

SdlProcessType SdlSSLTCPListener::myType =
    SdlProcessControl::createProcessType("SdlSSLTCPListener", sizeof(SdlSSLTCPListener));
SdlStateMachine<SdlSSLTCPListener> SdlSSLTCPListener::FSM{myType.name(), myType.number(), 113};
bool SdlSSLTCPListener::mInitialized = false;
// One buffer shared by all listeners, because the OpenSSL password callback gets no listener
// pointer. Its last byte is never written by strncpy, so it stays a terminator.
char SdlSSLTCPListener::m_szPassphrase[512] = {};

namespace {

constexpr int kInfoMask = 0x400800;

// Clears the pass phrase when set-up ends, however it ends.
struct PassphraseCleanser {
  char* phrase;
  size_t size;
  // Runs on every exit from InitContext, early returns included.
  ~PassphraseCleanser() { OPENSSL_cleanse(phrase, size); }
};

}  // namespace

SdlSSLTCPListener::SdlSSLTCPListener(const SdlProcessId& parent, const SdlProcessId& owner)
    : SdlListenerBase(myType, parent, owner) {
  // The static FSM is built only once. Start leads to wfListenReq. Active handles close,
  // reassociation and the accept pause timer. Closing swallows every signal. WFCloseAck handles
  // CloseAck and swallows everything else.
  if (!mInitialized) {
    using L = SdlSSLTCPListener;
    FSM.state(SdlState::start);
    FSM.input(SdlStartSig::myType.id);
    FSM.transition(&L::StartTransition, 1);
    FSM.state(mWFListenReq);
    FSM.input(SdlListenReq::myType.id);
    FSM.transition(&L::wfListenReq_SSLListenReq, 1);
    FSM.state(mActive);
    FSM.input(SdlCloseReq::myType.id);
    FSM.transition(&L::active_SdlCloseReq, 1);
    FSM.input(SdlReassociateReq::myType.id);
    FSM.transition(&L::active_SdlReassociateReq, 1);
    FSM.input(SdlReassociateAck::myType.id);
    FSM.transition(&L::active_SdlReassociateAck, 1);
    FSM.input(SdlAcceptPauseTimer::myType.id);
    FSM.transition(&L::active_SdlAcceptPauseTimer, 1);
    FSM.state(mClosing);
    FSM.input(kAllSignals);
    FSM.transition(&L::consumeSignal, 1);
    FSM.state(mWFCloseAck);
    FSM.input(SdlCloseAck::myType.id);
    FSM.transition(&L::wfCloseAck_SSLCloseAck, 1);
    FSM.input(kAllSignals);
    FSM.transition(&L::consumeSignal, 1);
    FSM.definitionDone();
    mInitialized = true;
  }
  // Every construction wipes the shared pass-phrase buffer, including any phrase left behind by
  // another listener.
  OPENSSL_cleanse(m_szPassphrase, sizeof m_szPassphrase);
}

SdlSSLTCPListener::~SdlSSLTCPListener() = default;

SdlProcessId SdlSSLTCPListener::create(const SdlProcessId& parentPid,
                                       const SdlProcessId& ownerPid) {
  return createNetworkProcess<SdlSSLTCPListener>(parentPid, ownerPid);
}

// Sends the error response with code 0, stops the process and parks it in closing, where every
// later signal is consumed.
void SdlSSLTCPListener::failListen(SdlListenReq& req) {
  sendListenErrRsp(req, 0);
  stopProcess(true);
  nextState(mClosing);
}

void SdlSSLTCPListener::wfListenReq_SSLListenReq(SdlSignal& signal) {
  auto& req = static_cast<SdlListenReq&>(signal);
  // A listener needs either certificates or a transient SRP user callback. An SRP verifier file
  // alone does not satisfy this check.
  if (req.mCerts.empty() && req.srpTransientUserCallback == nullptr) {
    netErrorTrace("Invalid certificate or key filename");
    failListen(req);
    return;
  }
  if (!InitContext(req)) {
    failListen(req);
    return;
  }
  // Only with the context ready does the base handler go on with the listen request.
  wfListenReq_SdlListenReq(signal);
}

void SdlSSLTCPListener::wfCloseAck_SSLCloseAck(SdlSignal& signal) {
  // The SRP record is keyed by process instance, the same key InitContext created it under.
  DeleteSRPRec(mkProcessId.mSdlProcessInstance);
  wfCloseAck_SdlCloseAck(signal);
}

// Copies at most 511 characters of the shared phrase, truncated to size-1, and NUL-terminates it.
// For example, size 8 with a 20-character phrase copies 7 characters and returns 7. A null buffer
// or a non-positive size returns 0.
int SdlSSLTCPListener::GetServerPrivateKeyPhrase(char* buf, int size, int, void*) {
  if (buf == nullptr || size <= 0) {
    return 0;
  }
  size_t length = strnlen(m_szPassphrase, 511);
  if (length > static_cast<size_t>(size - 1)) {
    length = static_cast<size_t>(size - 1);
  }
  std::memcpy(buf, m_szPassphrase, length);
  buf[length] = '\0';
  return static_cast<int>(length);
}

bool SdlSSLTCPListener::loadPairs(SdlListenReq& req) {
  // Works on copies, so popping pairs leaves the request's own lists intact.
  SdlStringBufferList certs = req.mCerts;
  SdlStringBufferList keys = req.mKeys;
  SdlStringBuffer cert;
  SdlStringBuffer key;
  // Certificates are loaded as DER and keys as PEM. Any key failure aborts the whole set-up at
  // that pair.
  while (SdlNetworkServiceSigs::popCertKey(certs, keys, cert, key)) {
    // The certificate's own result shows in the key check that follows.
    mSSLContext.certificate(cert.text(), SSL_FILETYPE_ASN1);
    if (mSSLContext.private_key(key.text(), SSL_FILETYPE_PEM) != 0) {
      netErrorTrace(
          "SdlSSLTCPListener::InitContext certificate/key error. Check certificate/key pair.");
      return false;
    }
  }
  return true;
}

bool SdlSSLTCPListener::InitContext(SdlListenReq& req) {
  mSSLContext.set_mode(1, req.mMinTlsVersion);
  mSSLContext.ecdh_params(nullptr, 0);
  SSL_CTX* ctx = mSSLContext.context();
  if (req.allowAuthenticatedMode) {
    SSL_CTX_set_security_level(ctx, 0);
  }
  // The pass phrase lives only for the key loads: cleansed from the class buffer and from the
  // request when set-up ends.
  PassphraseCleanser cleanser{m_szPassphrase, sizeof m_szPassphrase};
  // The request's phrase is wiped straight after the copy, so only the static buffer holds it
  // until the cleanser runs.
  std::strncpy(m_szPassphrase, req.privateKeyPhrase.text(), sizeof m_szPassphrase - 1);
  if (req.privateKeyPhrase.mBuffer != nullptr && req.privateKeyPhrase.mLen > 0) {
    OPENSSL_cleanse(req.privateKeyPhrase.mBuffer, static_cast<size_t>(req.privateKeyPhrase.mLen));
  }
  // The callback is installed only around the key loads and removed even when they fail.
  SSL_CTX_set_default_passwd_cb(ctx, &SdlSSLTCPListener::GetServerPrivateKeyPhrase);
  const bool loaded = loadPairs(req);
  SSL_CTX_set_default_passwd_cb(ctx, nullptr);
  if (!loaded) {
    return false;
  }
  const std::string ciphers = req.cipherStr.text();
  if (ciphers.empty()) {
    netErrorTrace("No cipher string supplied -- using default cipher list.");
  } else if (SSL_CTX_set_cipher_list(ctx, ciphers.c_str()) != 1) {
    netErrorTrace("SdlSSLTCPListener::InitContext Setting Cipher failed");
    return false;
  }
  const std::string caFile = req.rootCACertPath.text();
  const std::string caFolder = req.certificateFolderPath.text();
  // Empty paths become null, and a load is tried only when a file or a folder is given. Its
  // failure is fatal only when peers are verified.
  if ((!caFile.empty() || !caFolder.empty()) &&
      mSSLContext.load_trusted_ca(caFile.empty() ? nullptr : caFile.c_str(),
                                  caFolder.empty() ? nullptr : caFolder.c_str()) != 0) {
    // A listener that verifies its peers cannot do without its authorities.
    netErrorTrace("SdlSSLTCPListener::InitContext SSL_CTX_load_verify_locations failed");
    if (req.mVerifyPeer) {
      return false;
    }
  }
  const std::string crl = req.rootCACRLFilePath.text();
  // A named CRL that cannot be loaded always fails the listen, whether or not peers are verified.
  if (!crl.empty() && !LoadCertificateRevocationList(ctx, crl.c_str())) {
    netErrorTrace("Loading Certificate Revocation list failed");
    return false;
  }
  if (!req.mVerifyPeer) {
    netErrorTrace("Peer verification disabled per request");
  } else {
    // Requires a client certificate and verifies it only on the first handshake, not on
    // renegotiation.
    SSL_CTX_set_verify(ctx,
                       SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT | SSL_VERIFY_CLIENT_ONCE,
                       &SdlSSLTCPListener::verify_cb);
    const std::string vfile = req.srpVerifierFilePath.text();
    const std::string salt = req.srpDefaultUserSalt.text();
    // SRP is set up only on the verifying path, and only when a verifier file, a salt or a
    // callback is given. It then turns certificate verification back off, so SRP clients are not
    // asked for certificates.
    if (!vfile.empty() || !salt.empty() || req.srpTransientUserCallback != nullptr) {
      const unsigned index = mkProcessId.mSdlProcessInstance;
      if (!CreateSRPRec(index, vfile.empty() ? nullptr : vfile.c_str(),
                        salt.empty() ? nullptr : salt.c_str(), req.srpTransientUserCallback)) {
        netErrorTrace("SRP VBASE allocation failed");
        return false;
      }
      SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, &SdlSSLTCPListener::verify_cb);
      if (!setSRPServer(ctx, index)) {
        netErrorTrace("Setting SRP callback failed");
        // The record is removed on failure so none stays behind for this instance.
        DeleteSRPRec(index);
        return false;
      }
    }
  }
  const unsigned char sessionContext[4] = {1, 0, 0, 0};
  // OpenSSL refuses session resumption under client verification unless a session id context is
  // set.
  SSL_CTX_set_session_id_context(ctx, sessionContext, sizeof sessionContext);
  // Cached sessions expire after 300 seconds.
  SSL_CTX_set_timeout(ctx, 300);
  STACK_OF(SSL_CIPHER)* list = SSL_CTX_get_ciphers(ctx);
  // Traces each cipher in the context's final list, with its index and id.
  for (int i = 0; i < sk_SSL_CIPHER_num(list); ++i) {
    const SSL_CIPHER* cipher = sk_SSL_CIPHER_value(list, i);
    sslAppTrace(nullptr, kInfoMask, kSslDetail,
                "SdlSSLTCPListener::InitContext cipher(%d):  name= %s ID= 0x%x", i,
                SSL_CIPHER_get_name(cipher), static_cast<unsigned>(SSL_CIPHER_get_id(cipher)));
  }
  netEventTrace("SdlSSLTCPListener::InitContext TLS Initializtion of Context done");
  return true;
}

// Passes OpenSSL's verdict through with two exceptions. A missing CRL is accepted, and so is an
// invalid-purpose failure on a certificate that lacks a client-auth extended key usage. For
// example, a certificate whose extended key usage lists only server auth has the extension flag
// set but not XKU_SSL_CLIENT, so it returns 1. A certificate that lists client auth and still
// fails the purpose check returns preverified, rejecting it.
int SdlSSLTCPListener::verify_cb(int preverified, X509_STORE_CTX* ctx) {
  const int error = X509_STORE_CTX_get_error(ctx);
  const int depth = X509_STORE_CTX_get_error_depth(ctx);
  sslAppTrace(nullptr, kInfoMask, kSslDetail,
              "SdlSSLTCPListener::verify_cb pre-verified=%d,cert verification errno=%d,depth=%d",
              preverified, error, depth);
  if (error != X509_V_ERR_INVALID_PURPOSE || preverified > 0) {
    // Revocation is soft-fail: a missing list never rejects a peer.
    return error == X509_V_ERR_UNABLE_TO_GET_CRL ? 1 : preverified;
  }
  X509* cert = X509_STORE_CTX_get_current_cert(ctx);
  if (cert != nullptr && (X509_get_extension_flags(cert) & EXFLAG_XKUSAGE) != 0 &&
      (X509_get_extended_key_usage(cert) & XKU_SSL_CLIENT) != 0) {
    return preverified;
  }
  sslAppTrace(nullptr, kInfoMask, kSslDetail,
              "SdlSSLTCPListener::verify_cb XKU_SSL_CLIENT not present and "
              "X509_V_ERR_INVALID_PURPOSE.. Ignore the purpose check as it could be CAPF cert "
              "created prior to 14");
  return 1;
}

// Reads only the first PEM CRL in the file into the context's store, which keeps its own
// reference. The BIO and the local CRL are freed on every path. A null path, an unopenable file,
// an unreadable CRL or a store rejection each returns false.
bool SdlSSLTCPListener::LoadCertificateRevocationList(SSL_CTX* ctx, const char* file) {
  if (file == nullptr) {
    return false;
  }
  std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_file(file, "r"), &BIO_free);
  if (!in) {
    netErrorTrace("Error while opening  CRL file:%s\n", file);
    return false;
  }
  std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)> crl(
      PEM_read_bio_X509_CRL(in.get(), nullptr, nullptr, nullptr), &X509_CRL_free);
  if (!crl) {
    netErrorTrace("Error while reading CRL file:%s\n", file);
    return false;
  }
  return X509_STORE_add_crl(SSL_CTX_get_cert_store(ctx), crl.get()) == 1;
}

void SdlSSLTCPListener::createConnection(const int& handle, const ACE_INET_Addr& remoteAddr,
                                         const ACE_INET_Addr& localAddr) {
  char peer[64] = "";
  char local[64] = "";
  remoteAddr.get_host_addr(peer, sizeof peer);
  localAddr.get_host_addr(local, sizeof local);
  // Server-role connection sharing the listener's context without owning it (myContext false). It
  // gets correlation 0, no SRP password, no peer hostname, and the listener's DoS map and
  // data-rate limits.
  const SdlProcessId connection = SdlSSLTCPConnection::create(
      mkProcessId, mOwnerPid, handle, peer, remoteAddr.get_port_number(), local,
      localAddr.get_port_number(), 0, mProtocolName, SdlSSLTCPConnection::Server, &mSSLContext,
      false, nullptr, mFamily, mProtocol, &mDoSConnectionsMap, mDataRateInterval, mDataRateAllowed,
      "");
  // The handle is closed here because no connection took it over.
  if (connection.isNull()) {
    close(handle);
    return;
  }
  // The indication goes to the new connection, not to the owner. It carries the listener's
  // identity, address, port and correlation alongside the peer's details.
  SdlConnectionInd ind;
  ind.peerIPAddress.setBuffer(peer);
  ind.peerPort = remoteAddr.get_port_number();
  ind.localPort = localAddr.get_port_number();
  ind.listenPID = mkProcessId;
  ind.listenIPAddress.setBuffer(mIPAddress.c_str());
  ind.listenPort = mPort;
  ind.listenAppCorr = mAppCorr;
  ind.mFamily = mFamily;
  ind.mProtocol = mProtocol;
  output(ind, connection);
}
