// The daemon's change-notification host: the service's side (ServiceNotifyHost) plus the
// builders' lookups that the mapping of changes asks (trust-list roles of certificates, the
// roll-back flag, enterprise phone services). Only the daemon links the builders, so this class
// is part of qtftpd, not of the service library. Monitor thread.
#pragma once

#include "service/NotifyServerHook.h"

class DaemonNotifyHost : public ServiceNotifyHost {
 public:
  using ServiceNotifyHost::ServiceNotifyHost;

  // ChangeNotifyHost
  bool certificateRelatedToITL(const std::string& pkid, std::string& serverName,
                               std::string& ipv4Address, int distribution) override;
  bool certificateMapRelatedToITL(const std::string& fkcertificate,
                                  int tkcertificateservice) override;
  void setRollbackToPreRookmoorFlag(const std::string& value) override;
  bool isEnterpriseService(const std::string& pkid) override;
};
