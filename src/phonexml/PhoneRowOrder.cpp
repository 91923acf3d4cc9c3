// The phone builders' comparators and filters.
#include "phonexml/PhoneRowOrder.h"

#include <string>

namespace {

// Bytewise: the common prefix by unsigned byte value, then the shorter text first.
bool bytewiseLess(const std::string& l, const std::string& r) { return l.compare(r) < 0; }

// The feature configuration type that VPNProfileFeatureConfigFunc keeps.
constexpr int kFeatureConfigVpnProfile = 2;
// The process node role that VEXANodeFunc requires.
constexpr int kProcessNodeRoleVoice = 1;
// The process configuration parameter name that getPortalDefaultServerFunct looks for.
constexpr const char* kPortalDefaultServer = "VXMUserOptionsPortalDefaultServer";

}  // namespace

bool deviceaddonmodulemapCompFunc(const QTFTPDB_DEVICEADDONMODULEMAP& l,
                                  const QTFTPDB_DEVICEADDONMODULEMAP& r) {
  // Equal indexes compare equal, so under the stable sort such rows keep their list order.
  return l.moduleindex_m < r.moduleindex_m;
}

bool devicenumplanmapCompFunc(const QTFTPDB_DEVICENUMPLANMAP& l,
                              const QTFTPDB_DEVICENUMPLANMAP& r) {
  return l.numplanindex_m < r.numplanindex_m;
}

bool wlanProfileCompFunc(const QTFTPDB_WIRELESSLANPROFILEGROUPMEMBER& l,
                         const QTFTPDB_WIRELESSLANPROFILEGROUPMEMBER& r) {
  return l.sortorder_m < r.sortorder_m;
}

bool quillonsubscribedserviceCompFunc(const QTFTPDB_QUILLONSUBSCRIBEDSERVICE& l,
                                      const QTFTPDB_QUILLONSUBSCRIBEDSERVICE& r) {
  return bytewiseLess(l.servicename_m, r.servicename_m);
}

bool vpngatewaycertificatemapCompFunc(const QTFTPDB_VPNGATEWAYCERTIFICATEMAP& l,
                                      const QTFTPDB_VPNGATEWAYCERTIFICATEMAP& r) {
  // Compares the certificate keys that both rows' fkcertificate_m refer to; both are dereferenced.
  return bytewiseLess(*l.fkcertificate_m, *r.fkcertificate_m);
}

bool quillonserviceCompFunc(const QTFTPDB_QUILLONSERVICE& l, const QTFTPDB_QUILLONSERVICE& r) {
  // Priority first, then name: priority 1 "Z" sorts before priority 2 "A", and at equal priority
  // "A" sorts before "B".
  if (l.priority_m != r.priority_m) {
    return l.priority_m < r.priority_m;
  }
  return bytewiseLess(l.name_m, r.name_m);
}

bool EnterpriseEnabledServiceFunc(const QTFTPDB_QUILLONSERVICE& row, const QTFTPDB_QUILLONSERVICE&,
                                  bool&, void*) {
  // Keeps a service only when it is both enabled and marked for enterprise subscription. The match
  // row, quit flag and pointer are not used.
  return row.enabled_m && row.enterprisesubscription_m;
}

bool VPNProfileFeatureConfigFunc(const QTFTPDB_FEATURECONFIG& row, const QTFTPDB_FEATURECONFIG&,
                                 bool&, void*) {
  return row.tkfeatureconfig_m == kFeatureConfigVpnProfile;
}

bool VEXANodeFunc(const QTFTPDB_PROCESSNODE& row, const QTFTPDB_PROCESSNODE&, bool&, void*) {
  // Keeps voice-role nodes only, and among them only those that are not system nodes.
  return row.tkprocessnoderole_m == kProcessNodeRoleVoice && !row.systemnode_m;
}

bool MraServiceDomainDefaultFunc(const QTFTPDB_MRASERVICEDOMAIN& row,
                                 const QTFTPDB_MRASERVICEDOMAIN&, bool&, void*) {
  return row.isdefault_m;
}

bool getPortalDefaultServerFunct(const QTFTPDB_PROCESSCONFIG& row, const QTFTPDB_PROCESSCONFIG&,
                                 bool& quit, void*) {
  if (row.paramname_m != kPortalDefaultServer) {
    return false;
  }
  // Setting quit lets the scan stop at the first row with that name.
  quit = true;
  return true;
}
