// Entry point of qtftpd: installs the application-trace interceptor, names the service in the
// syslog, switches to the service account and runs the service object's start-up on this (the
// main) thread. Every way out is _exit with a code; an exception that escapes is one line on
// standard error and exit code 1.
#include <ace/Mutex.h>
#include <ace/Singleton.h>
#include <unistd.h>

#include <cstdio>
#include <list>
#include <memory>
#include <string>

#include "cluster/Cluster.h"
#include "cluster/ClusterGWApiImpl.h"
#include "cluster/ClusterRouteMapImpl.h"
#include "cnfbuild/ConfigFileBuilder.h"
#include "cnfbuild/SoftClientConfig.h"
#include "daemon/DaemonBuilderFacts.h"
#include "daemon/DaemonNotifyHost.h"
#include "daemon/ServiceBuildHost.h"
#include "daemon/ServiceTrustListHost.h"
#include "notify/CQtftpChangeNotifyServer.h"
#include "perfmon/PlatformProductInfo.h"
#include "phonexml/PhoneSectionsFromDocuments.h"
#include "platform/dbl/ProcessNodeId.h"
#include "platform/odbc/SQLException.h"
#include "platform/trace/SDIGOFSingleton.h"
#include "runtime/SDILogEvent.h"
#include "runtime/SdiSdlForceIntercept.h"
#include "service/AlarmMessenger.h"
#include "service/CServiceModule.h"
#include "service/HttpServingServer.h"
#include "service/IMDBLoad.h"
#include "service/NotifyServerHook.h"
#include "service/ServiceFacts.h"
#include "service/ServiceHooks.h"
#include "service/SwitchUser.h"
#include "service/TftpServingServer.h"
#include "servicecore/FileSigning.h"
#include "trust/TrustService.h"
#include "xml/DeviceTableLookups.h"
#include "xml/Global.h"
#include "xml/XMLParameterSource.h"

int main(int argc, char** argv) {
  // Standard output is the trace until the runtime's file takes over: a line at a time, so a
  // reader of a redirected output sees start-up as it happens.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  auto interceptor = std::make_unique<SdiSdlForceIntercept>();
  SdiSdlForceIntercept* mInterceptor = interceptor.get();
  SDIGOFSingleton<SDIBase>::install(SDI_CIID_APP, std::move(interceptor));
  // Never destroyed: the process ends with _exit and threads use it to the end.
  auto* module = new CServiceModule;
  module->setInterceptor(mInterceptor);
  // What the builders read of the service: its security mode, alarms, time-zone facts and object.
  installServiceFacts();
  ServiceHooks hooks = ServiceHooks::notBuiltYet();
  hooks.tables = std::make_unique<IMDBLoader>();
  hooks.builderFacts = std::make_unique<DaemonBuilderFacts>();
  hooks.deviceLookups = std::make_unique<DeviceTableLookups>();
  // The process's one change-notification server; never destroyed, as the module.
  hooks.notify = std::make_unique<NotifyServerHook>(*CQtftpChangeNotifyServer::instance(),
                                                    std::make_unique<DaemonNotifyHost>(*module));
  auto tftp = std::make_unique<TftpServingServer>(*module);
  TftpServingServer* tftpServer = tftp.get();
  hooks.tftp = std::move(tftp);
  // The signer and the trust lists: files signed on the fly, the trust-list update after the
  // first full build and the change events' trust-list operations.
  hooks.trustList = std::make_unique<TrustListUpdateHook>();
  installFileSigning(std::make_unique<TrustService>(std::make_unique<ServiceTrustListHost>(
      *module, [tftpServer] { return tftpServer->transfersInProgress(); })));
  // The configuration-file builder: the full build at start-up and on group events, device files
  // on request over TFTP and HTTP.
  installFileBuilding(std::make_unique<ConfigFileBuilder>(std::make_unique<ServiceBuildHost>(
      *module, [tftpServer] { return tftpServer->transfersInProgress(); })));
  hooks.builder = std::make_unique<FullBuildHook>();
  hooks.softClients = std::make_unique<SoftClientConfigProfiles>();
  // The gateway, media-resource and default documents take their phone sections from here.
  installPhoneSections(std::make_unique<PhoneSectionsFromDocuments>());
  hooks.http = std::make_unique<HttpServingServer>(
      [module](const char* name) { return module->params().number(name); },
      [module] { module->httpListening(); });
  module->setHooks(std::move(hooks));
  // The off-cluster search: the gateway API and the route map in place of the stand-ins, the
  // peers from the remote cluster service map, and the alarm of a peer address that went down.
  installClusterServices(std::make_unique<ClusterGWApiImpl>(),
                         std::make_unique<ClusterRouteMapImpl>());
  installRemoteClustersLoader(
      [](std::list<ClusterGWApiTftpPeer>& peers) { Global::Load_RemoteClusters_Info(peers); });
  ClusterHooks clusterHooks;
  clusterHooks.raiseNodeDown = [](const std::string& address) {
    AlarmMessenger::raise(AlarmMessenger::Catalog::Tftp, "OFFClusternodedown",
                          AlarmValue("IpAddress", address));
  };
  Cluster::installHooks(std::move(clusterHooks));
  // The counter store's product profile comes from the platform's product information.
  perfmon::setProductInfo(std::make_unique<perfmon::PlatformProductInfo>());
  // The service reads its parameters through the builders' cache, so both see one reading.
  module->setParameterSource(std::make_unique<XMLParameterSource>());
  try {
    ACE_Singleton<SDILogEvent, ACE_Mutex>::instance()->setSourceName(CServiceModule::kServiceName);
    if (!SwitchUser()) {
      _exit(1);
    }
    module->ServiceMain(argc, argv);
  } catch (const odbc::SQLException& e) {
    LogEvent("main() Caught SQL exception:[%d][%s], Exiting\n", e.getErrorCode(), e.what());
  } catch (const dbl::util::ProcessNodeIdException& e) {
    LogEvent(
        "main() Caught dbl::util::ProcessNodeIdException,Caught DBL exception:[%d][%s], "
        "Exiting\n",
        e.getCode(), e.getMessage().c_str());
  } catch (const std::string& e) {
    LogEvent("main() Caught std::string Exception, [%s], Exiting\n", e.c_str());
  } catch (...) {
    LogEvent("main() Caught un-handled exception, Exiting\n");
  }
  _exit(1);
}
