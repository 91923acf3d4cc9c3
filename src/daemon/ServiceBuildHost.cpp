// The builder's host over the service object.
#include "daemon/ServiceBuildHost.h"

#include "cnfbuild/BuildStatAlarm.h"
#include "daemon/ServiceTrustListHost.h"
#include "platform/odbc/SQLException.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "service/CServiceModule.h"
#include "service/ServiceParameters.h"
#include "servicecore/FileBuilding.h"
#include "servicecore/FileSigning.h"

namespace {

// The send block lasts exactly as long as this object: its CBlockSend member is constructed over
// the service and destroyed with it, so the caller ends the block by dropping the returned
// pointer.
class ServiceSendBlock : public BuildHost::SendBlock {
 public:
  explicit ServiceSendBlock(CServiceModule& service) : m_block(&service) {}

 private:
  CBlockSend m_block;
};

}  // namespace

// The trust-list host and the CA configuration cache are both built over the same service, and
// transfersInProgress is moved into the trust-list host, so this object keeps no copy of it.
ServiceBuildHost::ServiceBuildHost(CServiceModule& service,
                                   std::function<long()> transfersInProgress)
    : m_service(service),
      m_trustListHost(
          std::make_unique<ServiceTrustListHost>(service, std::move(transfersInProgress))),
      m_caConfigCache(service.cache(), service) {}

ServiceBuildHost::~ServiceBuildHost() = default;

tftp::TFTPCache& ServiceBuildHost::cache() { return m_service.cache(); }

// Reads the service's process-wide atomic flag, so every host instance sees the same security
// mode.
bool ServiceBuildHost::clusterIsSecure() { return CServiceModule::m_bClusterIsSecure.load(); }

int ServiceBuildHost::buildCnfType() {
  // The parameter source's number is narrowed to int on every call, so a parameter change is seen
  // on the next read.
  return static_cast<int>(m_service.params().number("BuildCNFType"));
}

bool ServiceBuildHost::sendBlocked() { return m_service.m_bSendBlocked.load(); }

BuildHost::SendBlockPtr ServiceBuildHost::blockSend() {
  return std::make_unique<ServiceSendBlock>(m_service);
}

// Writes the service's atomic flag, which inBuildAll reads back on any thread.
void ServiceBuildHost::setInBuildAll(bool running) { m_service.m_bInBuildAll = running; }

bool ServiceBuildHost::inBuildAll() { return m_service.m_bInBuildAll.load(); }

std::string ServiceBuildHost::fileSearchPath() { return CServiceModule::kTftpFolder; }

// The leading :: calls the free function of that name; without it this member would call itself
// forever.
bool ServiceBuildHost::groupChangePending() { return ::groupChangePending(); }

void ServiceBuildHost::sendBuildStatAlarm() { SendBuildStatAlarm(); }

TrustListHost& ServiceBuildHost::trustListHost() { return *m_trustListHost; }

void ServiceBuildHost::buildCAConfig() {
  // Its own failures never stop a full build: they are traced and handled here.
  try {
    BuildandInsertCAConfig(m_caConfigCache, fileSigning());
  } catch (const odbc::SQLException& e) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "Caught exception: [%x][%s]", e.getErrorCode(),
           e.what());
    // Both handlers pass to the service, whose handling may end the process when it is configured
    // to exit on exceptions.
    handleException(e);
  } catch (...) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "Caught Unknown exception");
    handleException();
  }
}

void ServiceBuildHost::handleException(const odbc::SQLException& e) {
  m_service.handleException(e);
}

void ServiceBuildHost::handleException() { m_service.handleException(); }

bool FullBuildHook::buildAll() {
  CNF_BUILD_INFO info;
  info.action = DB_ADD_ENTRY;
  // The only field set is the add action; the result is BuildFiles' own success flag.
  return fileBuilding().BuildFiles(BUILD_ALL, info, false);
}
