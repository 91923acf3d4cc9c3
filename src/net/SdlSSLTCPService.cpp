// TLS listen and connect requests, and the client certificate reload.
#include "net/SdlSSLTCPService.h"

#include "net/SdlSSLTCPCerts.h"
#include "net/SdlSSLTCPConnector.h"
#include "net/SdlSSLTCPListener.h"
#include "net/SdlSSLTrace.h"
#include "net/SdlTCPCertReadReq.h"
#include "runtime/SdlProcessControl.h"

SdlProcessType SdlSSLTCPService::myType =
    SdlProcessControl::createProcessType("SdlSSLTCPService", sizeof(SdlSSLTCPService));
SdlStateMachine<SdlSSLTCPService> SdlSSLTCPService::FSM{myType.name(), myType.number(), 113};
SdlState SdlSSLTCPService::mStarted{"started"};
bool SdlSSLTCPService::mInitialized = false;

// The state table is built by the first instance only; mInitialized stops later instances from
// declaring the rows a second time.
SdlSSLTCPService::SdlSSLTCPService(const SdlProcessId& parent) : SdlNetworkBase(myType, parent) {
  if (!mInitialized) {
    initSdlStateMachine();
    mInitialized = true;
  }
}

SdlProcessId SdlSSLTCPService::create(const SdlProcessId& parentPid) {
  return createNetworkProcess<SdlSSLTCPService>(parentPid);
}

// The start state takes only the start signal. The started state then takes three request types,
// each with one transition, and definitionDone closes the table.
void SdlSSLTCPService::initSdlStateMachine() {
  FSM.state(SdlState::start);
  FSM.input(SdlStartSig::myType.id);
  FSM.transition(&SdlSSLTCPService::StartTransition, 1);
  FSM.state(mStarted);
  FSM.input(SdlListenReq::myType.id);
  FSM.transition(&SdlSSLTCPService::started_SdlListenReq, 1);
  FSM.input(SdlConnectReq::myType.id);
  FSM.transition(&SdlSSLTCPService::started_SdlConnectReq, 1);
  FSM.input(SdlTCPCertReadReq::myType.id);
  FSM.transition(&SdlSSLTCPService::started_SdlTCPCertReadReq, 1);
  FSM.definitionDone();
}

void SdlSSLTCPService::StartTransition(SdlSignal&) { nextState(mStarted); }

// The request is passed on unchanged to a new listener, and its sender becomes the listener's
// owner. The service itself keeps no record of the listener.
void SdlSSLTCPService::started_SdlListenReq(SdlSignal& signal) {
  output(signal, SdlSSLTCPListener::create(mkProcessId, signal.mSenderPid));
}

void SdlSSLTCPService::started_SdlConnectReq(SdlSignal& signal) {
  output(signal, SdlSSLTCPConnector::create(mkProcessId, signal.mSenderPid));
}

// The four paths are stored in the singleton store before the reads. The RSA pair is then read,
// and after it the ECDSA pair.
void SdlSSLTCPService::started_SdlTCPCertReadReq(SdlSignal& signal) {
  auto& req = static_cast<SdlTCPCertReadReq&>(signal);
  // The format always gets one string. The fixed messages begin with "%s" and take the empty
  // default, so "%sEntered started_SdlTCPCertReadReq" prints as "Entered
  // started_SdlTCPCertReadReq". The lines go out at detail level and are dropped when there is no
  // system log.
  auto trace = [](const char* format, const char* value = "") {
    sslAppTrace(nullptr, kSslAppMask, kSslDetail, format, value);
  };
  trace("%sEntered started_SdlTCPCertReadReq");
  trace("%sCreate the Singleton CertRead Object");
  SdlSSLTCPCerts* store = SdlSSLTCPCerts::GetInstance();
  trace("%sSet the Cert and Key details within the CertRead Object");
  store->setRSACertPath(req.RSACertPath);
  store->setRSAKeyPath(req.RSAKeyPath);
  store->setECDSACertPath(req.ECDSACertPath);
  store->setECDSAKeyPath(req.ECDSAKeyPath);
  trace("From Signal RSACertPath = %s", req.RSACertPath);
  trace("From Signal RSAKeyPath = %s", req.RSAKeyPath);
  trace("From Signal ECDSACertPath = %s", req.ECDSACertPath);
  trace("From Signal ECDSAKeyPath = %s", req.ECDSAKeyPath);
  trace("%sInvoke the Cert and Key Read for both RSA and ECDSA certs");
  // The result of readCertAndKey is not looked at here, so the ECDSA read runs whatever the RSA
  // read did.
  store->readCertAndKey(req.RSACertPath, req.RSAKeyPath);
  store->readCertAndKey(req.ECDSACertPath, req.ECDSAKeyPath);
}
