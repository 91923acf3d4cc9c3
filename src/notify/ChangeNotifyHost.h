// What the change-notification server asks of the service and of the builders' lookups while it
// maps changes to rebuild events: the wake-up of the configuration thread, the cluster's
// security mode, the certificate-authority file, the re-read of one UC service XML row, the
// trust-list role checks, the roll-back flag, the enterprise phone services and the service's
// exception handling. The service implements it; every member is called on the monitor thread.
// Stand-in defaults answer "no" and do nothing, so the server runs without a service.
#pragma once

#include <memory>
#include <string>

namespace odbc {
class SQLException;
}

class ChangeNotifyHost {
 public:
  virtual ~ChangeNotifyHost() = default;

  // The monitor queued the events of a batch: the configuration thread should take them.
  virtual void changesQueued() {}
  virtual bool clusterIsSecure() { return false; }
  // Rebuilds "caconfig.json" into the file cache.
  virtual void buildCAConfig() {}
  // Re-reads the rows of registry table `tableId` that `whereClause` selects.
  virtual void refreshIMDB(int /*tableId*/, const std::string& /*whereClause*/) {}
  // Whether a changed certificate row concerns this node's trust list.
  virtual bool certificateRelatedToITL(const std::string& /*pkid*/, std::string& /*serverName*/,
                                       std::string& /*ipv4Address*/, int /*distribution*/) {
    return false;
  }
  // The same for a changed certificate-to-service mapping.
  virtual bool certificateMapRelatedToITL(const std::string& /*fkcertificate*/,
                                          int /*tkcertificateservice*/) {
    return false;
  }
  virtual void setRollbackToPreRookmoorFlag(const std::string& /*value*/) {}
  virtual bool isEnterpriseService(const std::string& /*pkid*/) { return false; }
  // The service's exception policy (may end the process).
  virtual void handleException(const odbc::SQLException& /*e*/) {}
  virtual void handleException() {}
};
using ChangeNotifyHostPtr = std::unique_ptr<ChangeNotifyHost>;
