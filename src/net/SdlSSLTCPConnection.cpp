// Handshake, record bridge and plain-text data path of one TLS connection.
#include "net/SdlSSLTCPConnection.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "net/SdlNetworkService.h"
#include "net/SdlSSLBIO.h"
#include "net/SdlSSLHandshakeSigs.h"
#include "net/SdlSSLTrace.h"
#include "platform/tls/TlsPlatform.h"
#include "runtime/SdlProcessControl.h"

// The process type is registered with the object's size; FSM below is keyed by its name and
// number.
SdlProcessType SdlSSLTCPConnection::myType =
    SdlProcessControl::createProcessType("SdlSSLTCPConnection", sizeof(SdlSSLTCPConnection));
SdlStateMachine<SdlSSLTCPConnection> SdlSSLTCPConnection::FSM{myType.name(), myType.number(), 113};
SdlState SdlSSLTCPConnection::handshaking{"handshaking"};
SdlState SdlSSLTCPConnection::handshakeErr{"handshakeErr"};
// Shared by every instance, so the first constructor builds the transition table once for all
// connections.
bool SdlSSLTCPConnection::mInitialized = false;

namespace {

constexpr int kErrMask = 0x10800;
constexpr int kInfoMask = 0x400800;

std::string brief(const SdlProcessId& id) {
  std::string text;
  id.printBrief(text);
  return text;
}

// The subject comes back as one line, truncated to 1023 characters.
std::string peerSubject(X509* cert) {
  char name[1024] = "";
  X509_NAME_oneline(X509_get_subject_name(cert), name, sizeof name);
  return name;
}

}  // namespace

SdlSSLTCPConnection::SdlSSLTCPConnection(
    const SdlProcessId& parentPid, const SdlProcessId& ownerPid, int handle,
    const char* peerIPAddress, unsigned peerPort, const char* localIPAddress, unsigned localPort,
    unsigned appCorr, const SdlStringBuffer& protocolName, ConnectionBehavior behavior,
    SdlSSLContext* sslContext, bool myContext, SdlStringBuffer* srpPwd, int family, int protocol,
    const SdlDoSConnectionsMap* pDoSConnectionsMap, unsigned dataRateInterval,
    unsigned dataRateAllowed, const char* peerHostname)
    : SdlConnectionBase(parentPid, ownerPid, handle, peerIPAddress, peerPort, localIPAddress,
                        localPort, appCorr, protocolName, myType, family, protocol,
                        pDoSConnectionsMap, dataRateInterval, dataRateAllowed),
      mBehavior(behavior),
      mPeerHostname(peerHostname != nullptr ? peerHostname : "") {
  if (!mInitialized) {
    initSdlStateMachine();
    mInitialized = true;
  }
  // When myContext is set, this connection owns and frees the context and the SRP password;
  // otherwise they are borrowed, as from a listener.
  if (myContext) {
    mSdlSSLContext.reset(sslContext);
    mSRPPwd.reset(srpPwd);
  }
  SSL_CTX* ctx = sslContext->context();
  // These settings change the context itself, so they apply to every later session made from a
  // shared context, not only this one.
  SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  mSSL = SSL_new(ctx);
  // If SSL_new fails, mSSL stays null; the pump and the peer getters then return early.
  if (mSSL != nullptr) {
    mBIO = sdlSSLBIONew(this);
    // One BIO serves both directions. With the same BIO for reading and writing, SSL_set_bio takes
    // a single reference, and SSL_free releases it.
    SSL_set_bio(mSSL, mBIO, mBIO);
    if (mBehavior == Client) {
      SSL_set_connect_state(mSSL);
      // The server's certificate must name the host the client asked for, whenever one was
      // given (not only in common-criteria mode).
      if (!mPeerHostname.empty()) {
        // Hostname checking, and the name sent in the client hello, are set only for clients given
        // a peer hostname. An empty name leaves the peer's certificate name unchecked.
        SSL_set_hostflags(mSSL, X509_CHECK_FLAG_SINGLE_LABEL_SUBDOMAINS);
        SSL_set1_host(mSSL, mPeerHostname.c_str());
        SSL_set_tlsext_host_name(mSSL, mPeerHostname.c_str());
      }
    } else {
      SSL_set_accept_state(mSSL);
    }
  }
  netEventTrace("TLSSDL SdlSSLTCPConnection started");
}

SdlSSLTCPConnection::~SdlSSLTCPConnection() {
  if (mSSL != nullptr) {
    // The socket is gone by now: no close-notify can be sent any more.
    SSL_set_quiet_shutdown(mSSL, 1);
    // Quiet shutdown marks the session as closed without writing, so SSL_shutdown produces no
    // record for the BIO.
    SSL_shutdown(mSSL);
    SSL_free(mSSL);
  }
  ERR_clear_error();
  netEventTrace("TLSSDL SdlSSLTCPConnection stopped");
}

SdlProcessId SdlSSLTCPConnection::create(
    const SdlProcessId& parentId, const SdlProcessId& ownerPid, int handle,
    const char* peerIPAddress, unsigned peerPort, const char* localIPAddress, unsigned localPort,
    unsigned appCorr, const SdlStringBuffer& protocolName, ConnectionBehavior behavior,
    SdlSSLContext* sslContext, bool myContext, SdlStringBuffer* srpPwd, int family, int protocol,
    const SdlDoSConnectionsMap* pDoSConnectionsMap, unsigned dataRateInterval,
    unsigned dataRateAllowed, const char* peerHostname) {
  return createNetworkProcess<SdlSSLTCPConnection>(
      parentId, ownerPid, handle, peerIPAddress, peerPort, localIPAddress, localPort, appCorr,
      protocolName, behavior, sslContext, myContext, srpPwd, family, protocol, pDoSConnectionsMap,
      dataRateInterval, dataRateAllowed, peerHostname);
}

// During handshaking, connect requests and connection indications are saved, to be taken up again
// after the state changes. closing and wfCloseAck consume every signal they do not handle.
void SdlSSLTCPConnection::initSdlStateMachine() {
  using C = SdlSSLTCPConnection;
  FSM.state(SdlState::start);
  FSM.input(SdlStartSig::myType.id);
  FSM.transition(&C::SSLStartTransition, 1);
  FSM.state(handshaking);
  FSM.input(SdlHandshakeCompleteInd::myType.id);
  FSM.transition(&C::handshaking_SdlHandshakeCompleteInd, 1);
  FSM.input(SdlHandshakeErrInd::myType.id);
  FSM.transition(&C::handshaking_SdlHandshakeErrInd, 1);
  FSM.input(SdlConnectReq::myType.id);
  FSM.transition(&C::handshaking_save, 1);
  FSM.input(SdlConnectionInd::myType.id);
  FSM.transition(&C::handshaking_save, 1);
  FSM.input(SdlHandshakeTimer::myType.id);
  FSM.transition(&C::any_SdlHandshakeTimer, 1);
  FSM.state(handshakeErr);
  FSM.input(SdlConnectReq::myType.id);
  FSM.transition(&C::handshakeErr_SdlConnectReq, 1);
  FSM.input(SdlConnectionInd::myType.id);
  FSM.transition(&C::handshakeErr_SdlConnectionInd, 1);
  FSM.input(SdlHandshakeTimer::myType.id);
  FSM.transition(&C::any_SdlHandshakeTimer, 1);
  FSM.state(initing);
  FSM.input(SdlConnectReq::myType.id);
  FSM.transition(&C::initing_SdlConnectReq, 1);
  FSM.input(SdlConnectionInd::myType.id);
  FSM.transition(&C::initing_SSLConnectionInd, 1);
  FSM.input(SdlHandshakeTimer::myType.id);
  FSM.transition(&C::any_SdlHandshakeTimer, 1);
  FSM.state(wfConnAck);
  FSM.input(SdlConnectionAck::myType.id);
  FSM.transition(&C::wfConnAck_SdlConnectionAck, 1);
  FSM.input(SdlConnectionRej::myType.id);
  FSM.transition(&C::wfConnAck_SdlConnectionRej, 1);
  FSM.state(active);
  FSM.input(SdlCloseReq::myType.id);
  FSM.transition(&C::active_SdlCloseReq, 1);
  FSM.input(SdlReassociateReq::myType.id);
  FSM.transition(&C::active_SdlReassociateReq, 1);
  FSM.input(SdlReassociateAck::myType.id);
  FSM.transition(&C::active_SdlReassociateAck, 1);
  FSM.input(SdlReadReq::myType.id);
  FSM.transition(&C::active_SdlReadReq, 1);
  FSM.input(SdlWriteReq::myType.id);
  FSM.transition(&C::active_SdlWriteReq, 1);
  FSM.input(SdlSendfileReq::myType.id);
  FSM.transition(&C::active_SdlSendfileReq, 1);
  FSM.state(closing);
  FSM.input(SdlCloseReq::myType.id);
  FSM.transition(&C::closing_SdlCloseReq, 1);
  FSM.input(kAllSignals);
  FSM.transition(&C::consumeSignal, 1);
  FSM.state(wfCloseAck);
  FSM.input(SdlCloseReq::myType.id);
  FSM.transition(&C::closing_SdlCloseReq, 1);
  FSM.input(SdlCloseAck::myType.id);
  FSM.transition(&C::wfCloseAck_SdlCloseAck, 1);
  FSM.input(kAllSignals);
  FSM.transition(&C::consumeSignal, 1);
  FSM.definitionDone();
}

void SdlSSLTCPConnection::traceSSL(int mask, const char* format, ...) {
  // Nothing is traced before the system log exists. Lines longer than 1023 characters are cut by
  // vsnprintf.
  if (SdlService::sdlSystemLog == nullptr) {
    return;
  }
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  SdlService::sdlSystemLog->appTrace(this, mask, line);
}

// --- start and handshake

void SdlSSLTCPConnection::SSLStartTransition(SdlSignal&) {
  // Registers the handle for asynchronous I/O; if that fails, the process is stopped.
  if (!SdlNetworkService::instance()->asyncOpen(mHandle, mkProcessId, curTag(), mProtocol,
                                                "SdlSSLTCPConnection::StartTransition")) {
    stopProcess(true);
  }
  // The time-out is read atomically; 0 means the handshake has no time limit and no timer is
  // started.
  if (const int timeout = SdlNetworkService::mTLSHandshakeTimeout.load(); timeout != 0) {
    SdlHandshakeTimer timer;
    startTimer(timer, static_cast<unsigned>(timeout));
  }
  nextState(handshaking);
  // Starts the handshake right away: a client sends its hello through the BIO at once, while a
  // server starts waiting for one.
  doSSLStateMachine();
}

bool SdlSSLTCPConnection::handshakeInProgress() {
  // After a failure the session only has its alert to send: its error stays the one reported.
  if (mShutdown || mHandshakeFailed || mSSL == nullptr || SSL_is_init_finished(mSSL)) {
    return false;
  }
  // While a raw read or write is outstanding, OpenSSL would only be told to retry, so the step is
  // skipped until the completion arrives.
  if (mBIOWriteInProgress || mBIOReadInProgress) {
    return true;
  }
  const int result = mBehavior == Client ? SSL_connect(mSSL) : SSL_accept(mSSL);
  const int status = SSL_get_error(mSSL, result);
  bool failed = false;
  // After a client handshake succeeds, verifyCerts makes the final check. Its 0 result fails the
  // handshake even though TLS completed.
  if (mBehavior == Client && status == SSL_ERROR_NONE) {
    if (verifyCerts(SSL_get_SSL_CTX(mSSL), mSSL) == 0) {
      traceSSL(kErrMask, "ocspStatus = false, certificate status is BAD and is REVOKED/UNKNOWN");
      mErr = ERR_get_error();
      failed = true;
    }
  } else {
    switch (status) {
      case SSL_ERROR_NONE:
        break;
      case SSL_ERROR_WANT_READ:
      case SSL_ERROR_WANT_WRITE:
      case SSL_ERROR_WANT_X509_LOOKUP:
      case SSL_ERROR_WANT_CONNECT:
        netEventTrace("Handshake: Retrying");
        return true;
      case SSL_ERROR_ZERO_RETURN:
        traceSSL(kInfoMask, "ApplicationRead: Gracefull close detected.");
        initiateClose(0);
        return false;
      case SSL_ERROR_SSL:
        mErr = ERR_get_error();
        // A protocol error with an empty error queue and result -1 just ends this step without
        // reporting a failure.
        if (mErr == 0 && result == -1) {
          return false;
        }
        failed = true;
        break;
      default:
        mErr = ERR_get_error();
        // For SSL_ERROR_SYSCALL and other codes, an empty queue with result -1 counts as still in
        // progress, and the handshake is retried on the next pump.
        if (mErr == 0 && result == -1) {
          return true;
        }
        failed = true;
        break;
    }
  }
  if (failed) {
    HandleSSLError(mSSL, mErr);
    failHandshakeOrClose();
    return false;
  }
  netEventTrace("Handshake: Finished");
  // Completion goes out as a signal to this process, so the state change and the timer stop happen
  // in handshaking_SdlHandshakeCompleteInd.
  SdlHandshakeCompleteInd done;
  output(done, mkProcessId);
  return false;
}

void SdlSSLTCPConnection::failHandshakeOrClose() {
  // Only the first failure while handshaking becomes an SdlHandshakeErrInd; any later failure, or
  // one in another state, closes the connection.
  if (!mHandshakeFailed && mCurrentState.mId == handshaking.mId) {
    SdlHandshakeErrInd failed;
    output(failed, mkProcessId);
    mHandshakeFailed = true;
  } else {
    initiateClose(0);
  }
}

void SdlSSLTCPConnection::handshaking_SdlHandshakeCompleteInd(SdlSignal&) {
  // The timer is stopped only if one was started, judged by the current time-out setting.
  if (SdlNetworkService::mTLSHandshakeTimeout.load() != 0) {
    SdlHandshakeTimer timer;
    stopTimer(timer);
  }
  // In initing, the connect request or connection indication saved during the handshake is handled
  // with the handshake already done.
  nextState(initing);
}

void SdlSSLTCPConnection::handshaking_SdlHandshakeErrInd(SdlSignal&) {
  if (SdlNetworkService::mTLSHandshakeTimeout.load() != 0) {
    SdlHandshakeTimer timer;
    stopTimer(timer);
  }
  nextState(handshakeErr);
}

void SdlSSLTCPConnection::handshaking_save(SdlSignal& signal) { saveSignal(signal); }

// A time-out only marks the handshake failed and moves to handshakeErr. The saved request or
// indication, taken up there, sends the error and closes.
void SdlSSLTCPConnection::any_SdlHandshakeTimer(SdlSignal&) {
  mHandshakeFailed = true;
  nextState(handshakeErr);
}

void SdlSSLTCPConnection::handshakeErr_SdlConnectReq(SdlSignal& signal) {
  auto& req = static_cast<SdlConnectReq&>(signal);
  SdlConnectErrRsp rsp;
  rsp.localAddress.setBuffer(req.localAddress.text());
  rsp.peerAddress.setBuffer(req.peerAddress.text());
  rsp.peerPort = req.peerPort;
  rsp.appCorr = req.appCorr;
  rsp.mFamily = mFamily;
  rsp.mErrno = 0;
  // The owner gets the first OpenSSL error code and, when one was received, the peer's
  // certificate.
  rsp.mSSLError = static_cast<int>(mErr);
  if (mSSL != nullptr) {
    X509* peer = SSL_get1_peer_certificate(mSSL);
    rsp.mPeerCert.reset(peer);
    X509_free(peer);
  }
  output(rsp, mOwnerPid);
  initiateClose(0);
}

void SdlSSLTCPConnection::handshakeErr_SdlConnectionInd(SdlSignal& signal) {
  auto& ind = static_cast<SdlConnectionInd&>(signal);
  // Only an indication on listen port 5061 is reported to the owner; on any other port the
  // connection just closes.
  if (ind.listenPort == 5061) {
    SdlConnectionErrInd err;
    err.peerIPAddress.setBuffer(ind.peerIPAddress.text());
    err.peerPort = ind.peerPort;
    err.listenPort = ind.listenPort;
    err.mSSLError = static_cast<int>(mErr);
    output(err, mOwnerPid);
  }
  initiateClose(0);
}

// Shared by both success paths: the server indication and the client response carry the same
// certificate, SRP user, cipher and subject.
void SdlSSLTCPConnection::fillSSLInfo(SSLInfo& info) {
  getPeerX509Cert(info.x509Cert);
  info.srpUser = getSRPUser();
  info.cipher = getCipherStr();
  const char* name = getPeerX509Name();
  info.x509Name = name != nullptr ? name : "";
}

void SdlSSLTCPConnection::initing_SSLConnectionInd(SdlSignal& signal) {
  fillSSLInfo(static_cast<SdlConnectionInd&>(signal).sslInfo);
  initing_SdlConnectionInd(signal);
}

void SdlSSLTCPConnection::outputSdlConnectionRsp() {
  SdlConnectRsp rsp;
  rsp.peerIPAddress.setBuffer(mPeerIPAddress.text());
  rsp.peerPort = mPeerPort;
  rsp.localIPAddress.setBuffer(mLocalIPAddress.text());
  rsp.localPort = mLocalPort;
  rsp.appCorr = mAppCorr;
  rsp.mFamily = mFamily;
  fillSSLInfo(rsp.sslInfo);
  output(rsp, mOwnerPid);
}

// --- peer details

bool SdlSSLTCPConnection::getPeerX509Cert(SdlX509Certificate& cert) {
  // Returns false when there is no session or the peer sent no certificate, and leaves cert
  // untouched.
  if (mSSL == nullptr) {
    return false;
  }
  X509* peer = SSL_get1_peer_certificate(mSSL);
  if (peer == nullptr) {
    return false;
  }
  cert.reset(peer);
  X509_free(peer);
  return true;
}

const char* SdlSSLTCPConnection::getPeerX509Name() {
  X509* peer = mSSL != nullptr ? SSL_get1_peer_certificate(mSSL) : nullptr;
  if (peer == nullptr) {
    return nullptr;
  }
  // The subject is kept in mX509Name, so the returned pointer is valid until the next call.
  mX509Name = peerSubject(peer);
  X509_free(peer);
  return mX509Name.c_str();
}

const char* SdlSSLTCPConnection::getCipherStr() {
  const char* name = mSSL != nullptr ? SSL_get_cipher_name(mSSL) : nullptr;
  // An empty string when no cipher has been agreed yet.
  mCipher = name != nullptr ? name : "";
  return mCipher.c_str();
}

// --- errors

void SdlSSLTCPConnection::HandleSSLError(SSL* ssl, unsigned long e) {
  // errno is saved first so the traced value is the one from the failed call, not one changed by
  // the tracing.
  const int savedErrno = errno;
  const char* peer = mPeerIPAddress.text();
  const std::string who = brief(mkProcessId);
  if (ssl != nullptr) {
    // A failed certificate check is traced before the error queue, with OpenSSL's text for the
    // verify code.
    const long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) {
      traceSSL(kErrMask,
               "%s: HandleSSLError - Certificate verification failed:(Verification error:%ld)- "
               "%s for %s:%u",
               who.c_str(), verify, X509_verify_cert_error_string(verify), peer, mPeerPort);
    }
  }
  unsigned long code = e;
  // The do-while traces the given code even when it is 0, then drains the rest of the queue. For
  // example, e=A with B still queued traces A, then B, and stops when the queue is empty.
  do {
    // OpenSSL 3 packs errors differently from 1.1 and has no function codes: reasons are
    // compared by name, and the function is reported as 0.
    const int reason = ERR_GET_REASON(code);
    if (reason == SSL_R_NO_CERTIFICATES_RETURNED ||
        reason == SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE) {
      traceSSL(kErrMask,
               "%s: HandleSSLError - Client doese not have certificate or Client certificate "
               "not trusted for %s:%u",
               who.c_str(), peer, mPeerPort);
    } else if (reason == SSL_R_NO_SHARED_CIPHER) {
      traceSSL(kErrMask, "%s: HandleSSLError - Cipher used by client is not supported for %s:%u",
               who.c_str(), peer, mPeerPort);
    } else if (reason == SSL_R_CERTIFICATE_VERIFY_FAILED) {
      traceSSL(kErrMask, "%s: HandleSSLError - Certificate verification failed for %s:%u",
               who.c_str(), peer, mPeerPort);
    } else {
      const char* reasonText = ERR_reason_error_string(code);
      const char* libText = ERR_lib_error_string(code);
      traceSSL(kErrMask,
               "%s: HandleSSLError - TLS protocol error(ssl reason code=%s [%d]),lib=%s "
               "[%d],fun=%s [%d], errno=%d for %s:%u",
               who.c_str(), reasonText != nullptr ? reasonText : "", reason,
               libText != nullptr ? libText : "", ERR_GET_LIB(code), "", 0, savedErrno, peer,
               mPeerPort);
    }
    code = ERR_get_error();
  } while (code != 0);
}

void SdlSSLTCPConnection::drainSSLError() {
  // Errors left in the queue are traced once the handshake is done, so they are not mistaken later
  // for a data-path failure.
  const unsigned long code = ERR_get_error();
  if (code != 0) {
    traceSSL(kErrMask, "%s: Draining extraneous SSL error", brief(mkProcessId).c_str());
    HandleSSLError(mSSL, code);
  }
}

// --- the pump

void SdlSSLTCPConnection::doSSLStateMachine() {
  // Each pump runs the handshake first, then the read, then the write. Every completion and every
  // application request calls it.
  if (mHandle == -1 || mSSL == nullptr) {
    return;
  }
  // handshakeInProgress can start a close that releases the handle, hence the second check.
  if (handshakeInProgress() || mHandle == -1) {
    return;
  }
  if (!mShutdown) {
    if (!SSL_is_init_finished(mSSL)) {
      return;
    }
    drainSSLError();
    doSSLRead();
    doSSLWrite();
    return;
  }
  // After a shutdown, a connection still in handshaking reports the failure once; any other
  // connection closes.
  failHandshakeOrClose();
}

void SdlSSLTCPConnection::doSSLRead() {
  // Without partial reads, the loop keeps reading until the block is full. A 100-byte request
  // answered by 40 bytes and then 60 is delivered once, as 100 bytes. With partial reads the 40
  // bytes go out at once.
  while (mReadInProgress && mSSL != nullptr) {
    const size_t room = mCurReadBlock.size() - mReadFill;
    const int result = SSL_read(mSSL, mCurReadBlock.data() + mReadFill, static_cast<int>(room));
    const int status = SSL_get_error(mSSL, result);
    switch (status) {
      case SSL_ERROR_NONE: {
        mReadFill += static_cast<size_t>(result);
        if (!mAllowPartialRead && mReadFill < mCurReadBlock.size()) {
          continue;
        }
        // The data is copied out, and the block and fill count are reset, before the base is told.
        // Anything the base starts next then begins from an empty block.
        const std::vector<char> data(mCurReadBlock.begin(),
                                     mCurReadBlock.begin() + static_cast<long>(mReadFill));
        mCurReadBlock.clear();
        mReadFill = 0;
        SdlConnectionBase::handleReadComplete(mHandle, data.data(), static_cast<int>(data.size()));
        return;
      }
      case SSL_ERROR_WANT_READ:
      case SSL_ERROR_WANT_WRITE:
        netEventTrace("ApplicationRead: Retry");
        return;
      default:
        endSSLTransfer(
            status, result,
            {"doSSLRead - Gracefull close detected.", "ApplicationRead: Retry..", "doSSLRead"});
        return;
    }
  }
}

void SdlSSLTCPConnection::doSSLWrite() {
  if (!mWriteInProgress || mSSL == nullptr || mCurWriteBlock.empty()) {
    return;
  }
  // Without partial-write mode, success means the whole block was written. On a retry the
  // unchanged mCurWriteBlock is passed again, as SSL_write requires.
  const int result =
      SSL_write(mSSL, mCurWriteBlock.data(), static_cast<int>(mCurWriteBlock.size()));
  const int status = SSL_get_error(mSSL, result);
  switch (status) {
    case SSL_ERROR_NONE:
      mCurWriteBlock.clear();
      if (mFileInProgress) {
        // A file transfer sends one chunk per successful write, until mFileSent reaches the size.
        if (mFileSent < mSendfileSize.load()) {
          sendIt(false);
          return;
        }
        mFileInProgress = false;
        // Not handleSendfileComplete: its write completion would land in this class's own
        // (record-level) override.
        closeSendfile();
        SdlConnectionBase::handleWriteComplete(mHandle);
        return;
      }
      SdlConnectionBase::handleWriteComplete(mHandle);
      return;
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      return;
    default:
      endSSLTransfer(status, result,
                     {"ApplicationWrite: Gracefull close detected.", "ApplicationWrite: Retry..",
                      "doSSLWrite"});
      return;
  }
}

void SdlSSLTCPConnection::endSSLTransfer(int status, int result, const SSLTransferTexts& texts) {
  // Clean closes, real errors and empty-queue retries are handled here in the same way for reads
  // and writes; only the trace texts differ.
  switch (status) {
    case SSL_ERROR_ZERO_RETURN:
      traceSSL(kInfoMask, "%s", texts.closed);
      initiateClose(0);
      return;
    case SSL_ERROR_SSL:
    case SSL_ERROR_SYSCALL: {
      const unsigned long code = ERR_get_error();
      // An empty error queue with result -1 is treated as transient: the transfer waits for the
      // next pump.
      if (code == 0 && result == -1) {
        traceSSL(kInfoMask, "%s", texts.retry);
        return;
      }
      HandleSSLError(mSSL, code);
      failHandshakeOrClose();
      return;
    }
    default:
      traceSSL(-1, "%s - default switch(status): %d", texts.operation, status);
      return;
  }
}

// --- application side

bool SdlSSLTCPConnection::readIt(int numBytes, bool allowPartialRead) {
  // A negative size counts as 0. The call always returns true, and the data arrives later through
  // the base's handleReadComplete.
  mCurReadBlock.assign(static_cast<size_t>(numBytes > 0 ? numBytes : 0), '\0');
  mReadFill = 0;
  mAllowPartialRead = allowPartialRead;
  doSSLStateMachine();
  return true;
}

bool SdlSSLTCPConnection::writeIt(const char* buffer, int size) {
  mCurWriteBlock.assign(buffer, static_cast<size_t>(size > 0 ? size : 0));
  doSSLStateMachine();
  return true;
}

bool SdlSSLTCPConnection::sendIt(bool) {
  // The first call starts the transfer; calls from doSSLWrite continue it. For a range of two and
  // a half chunks, the writes are a chunk, a chunk and half a chunk, and then closeSendfile.
  if (!mFileInProgress) {
    // A new transfer: the base has opened the file and set the range.
    mFileInProgress = true;
    mFileSent = 0;
  }
  const size_t left = mSendfileSize.load() - mFileSent;
  const size_t chunk = left < kFileChunkBytes ? left : kFileChunkBytes;
  mCurWriteBlock.assign(chunk, '\0');
  // pread takes an explicit offset, so the file's own position is not moved between chunks.
  const ssize_t got = pread(mSendfileFD, mCurWriteBlock.data(), chunk,
                            mSendfileOffset + static_cast<off_t>(mFileSent));
  if (got <= 0) {
    // The file shrank or cannot be read: end the transfer rather than send zeros.
    mFileInProgress = false;
    mCurWriteBlock.clear();
    return false;
  }
  mCurWriteBlock.resize(static_cast<size_t>(got));
  mFileSent += static_cast<size_t>(got);
  doSSLStateMachine();
  return true;
}

// --- record I/O of the BIO bridge

int SdlSSLTCPConnection::sslBIORead(char* buffer, int length, bool& retryIt) {
  // Serves bytes left from the last raw read first. For example, with a 1000-byte read and OpenSSL
  // asking for 5, the next 995 bytes come out of mBIOReadMsg without new I/O.
  retryIt = false;
  if (mBIOReadInProgress) {
    retryIt = true;
    return -1;
  }
  if (mBIOReadPos < mBIOReadMsg.size()) {
    const size_t n = std::min(static_cast<size_t>(length), mBIOReadMsg.size() - mBIOReadPos);
    std::memcpy(buffer, mBIOReadMsg.data() + mBIOReadPos, n);
    mBIOReadPos += n;
    return static_cast<int>(n);
  }
  // After close or shutdown the BIO reports a hard failure, with no retry.
  if (mHandle == -1 || mShutdown) {
    netEventTrace("sslBIORead - stream not active");
    return -1;
  }
  if (!SdlConnectionBase::readIt(length, false)) {
    netEventTrace("sslBIORead - read error detected.");
    return -1;
  }
  // At most one raw read is outstanding. OpenSSL is told to retry until handleReadComplete fills
  // mBIOReadMsg.
  mBIOReadInProgress = true;
  retryIt = true;
  return -1;
}

int SdlSSLTCPConnection::sslBIOWrite(const char* buffer, int length, bool& retryIt) {
  // Reports the whole length as written while the raw write is still pending. A second record
  // before its completion gets a retry.
  retryIt = false;
  if (mBIOWriteInProgress) {
    retryIt = true;
    return -1;
  }
  if (!SdlConnectionBase::writeIt(buffer, length)) {
    netEventTrace("sslBIOWrite - error in write");
    return -1;
  }
  mBIOWriteInProgress = true;
  return length;
}

// --- completions

void SdlSSLTCPConnection::handleReadComplete(int, const char* data, int size) {
  // Completions take the process mutex before touching the BIO state and pumping again.
  SdlRecursiveMutexGuard guard(mProcessMutex);
  // The new bytes replace the buffer, which sslBIORead only refills once it is empty.
  mBIOReadMsg.assign(data, static_cast<size_t>(size > 0 ? size : 0));
  mBIOReadPos = 0;
  mBIOReadInProgress = false;
  doSSLStateMachine();
}

void SdlSSLTCPConnection::handleWriteComplete(int) {
  SdlRecursiveMutexGuard guard(mProcessMutex);
  mBIOWriteInProgress = false;
  doSSLStateMachine();
}

void SdlSSLTCPConnection::handleCloseComplete(int fd, int error) {
  SdlRecursiveMutexGuard guard(mProcessMutex);
  // From here on the BIO refuses I/O, and the pump treats the connection as shut down.
  mShutdown = true;
  // A close during the handshake becomes an SdlHandshakeErrInd, and the base's close handling is
  // skipped. The saved request is answered in handshakeErr, which then stops the process.
  if (!mHandshakeFailed && mCurrentState.mId == handshaking.mId) {
    SdlHandshakeErrInd failed;
    output(failed, mkProcessId);
    mHandshakeFailed = true;
    return;
  }
  SdlConnectionBase::handleCloseComplete(fd, error);
  // In handshakeErr, the end of the close also ends the process, unless it has already been
  // stopped.
  if (mCurrentState.mId == handshakeErr.mId && !mStopped) {
    stopProcess(true);
  }
}

void SdlSSLTCPConnection::initiateClose(int error) {
  // Once shut down in handshakeErr, nothing is left to close, so the process is just stopped,
  // once.
  if (mShutdown && mCurrentState.mId == handshakeErr.mId) {
    if (!mStopped) {
      stopProcess(true);
    }
    return;
  }
  SdlConnectionBase::initiateClose(error);
}
