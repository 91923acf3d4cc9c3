// The service's side of the TFTP request routing: its file cache, its device tables (the
// in-memory device and cross-cluster tables), the parameter listing, the end of a
// request that holds no transfer (back to the server's pool), and the service's stop flag.
// A key with a rebuild event waiting is asked of the change notification. Installed by the TFTP
// serving hook at start-up; called from request workers and cluster threads.
#pragma once

#include <optional>

#include "servicecore/RequestedNameAnalysis.h"
#include "servicecore/TableDeviceDirectory.h"
#include "tftp/RoutingServices.h"

class CServiceModule;

namespace tftp {
class TFTPServer;
}

class TftpRoutingServices : public tftp::RoutingServices {
 public:
  TftpRoutingServices(CServiceModule& service, tftp::TFTPServer& server)
      : m_service(service), m_server(server) {}

  // tftp::RoutingServices
  tftp::TFTPCache& cache() override;
  DeviceDirectory& devices() override { return m_devices; }
  bool activationIdEnabled(const std::string& pkid) override {
    return TableDeviceDirectory::activationIdEnabled(pkid);
  }
  std::uint32_t activeCapfNodeIp() override { return 0; }
  bool HasWaitingEvent(const std::string& key) override;
  int ParamListPrint(char* buf, int bufsize) override;
  // Dumps of the in-memory tables on a request from the network stay off.
  bool tableDumpAllowed() override { return false; }
  void IMDBDumpPrint(const std::string&) override {}
  void releaseRequest(tftp::CReqContext& request) override;
  bool shuttingDown() override;
  std::time_t now() override { return std::time(nullptr); }

 private:
  CServiceModule& m_service;
  tftp::TFTPServer& m_server;
  TableDeviceDirectory m_devices;
};
