// The builders' lookups of the daemon's change-notification host, on the monitor thread.
#include "daemon/DaemonNotifyHost.h"

#include "xml/CXMLStatic.h"
#include "xml/Global.h"

// Both out strings are passed through by reference to Global's four-argument check, so whatever
// that check writes into them reaches the caller.
bool DaemonNotifyHost::certificateRelatedToITL(const std::string& pkid, std::string& serverName,
                                               std::string& ipv4Address, int distribution) {
  return Global::CheckIsCertificateRelatedtoITLFile(pkid, serverName, ipv4Address, distribution);
}

// The two-argument overload of the same Global check, for a certificate key and a certificate
// service number.
bool DaemonNotifyHost::certificateMapRelatedToITL(const std::string& fkcertificate,
                                                  int tkcertificateservice) {
  return Global::CheckIsCertificateRelatedtoITLFile(fkcertificate, tkcertificateservice);
}

void DaemonNotifyHost::setRollbackToPreRookmoorFlag(const std::string& value) {
  Global::setRollbackToPreRookmoorFlag(value);
}

// Answers from CXMLStatic's process-wide enterprise phone service cache, looked up by pkid.
bool DaemonNotifyHost::isEnterpriseService(const std::string& pkid) {
  return CXMLStatic::XMLEntPhoneServiceCache.IsEnterpriseService(pkid);
}
