// The VPN group section.
#include "phonexml/CXMLVPNGroup.h"

#include "generated/imdb/commonphoneconfig.h"
#include "phonexml/CXMLVPNCredentials.h"
#include "phonexml/CXMLVPNGroupMembers.h"
#include "phonexml/CXMLVPNProfile.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"

void CXMLVPNGroup::BuildFromId(const std::string& id) {
  QTFTPDB_COMMONPHONECONFIG config;
  // A missing configuration returns before PutName, leaving the element nameless and empty.
  if (!qtftpdb_get_commonphoneconfig_row_given_commonphoneconfig_pkid(id, config)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CXMLVPNGroup::BuildFromId(%s), *** no commonphoneconfig Record Found ***", id.c_str());
    return;
  }
  // The VPN group reference is dereferenced; both later sections are built from it.
  const std::string& group = *config.fkvpngroup_m;
  // A configuration with no VPN group is treated like a missing one: nameless and empty.
  if (group.empty()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CXMLVPNGroup::BuildFromId(%s), *** no fkvpngroup Found in commonphoneconfig record ***",
           id.c_str());
    return;
  }
  // The element is named only after both checks pass.
  PutName("vpnGroup");
  CXMLVPNProfile profile;
  // A configuration that names a profile never falls back to the feature configuration.
  if (config.fkvpnprofile_m->empty()) {
    // With no profile id, the profile values are gathered from the VPN feature configuration rows.
    profile.BuildFromFeatureConfig();
  } else {
    profile.BuildFromId(*config.fkvpnprofile_m);
  }
  // The children come in a fixed order: the profile, then the addresses, then the credentials.
  PutChild(profile);
  CXMLVPNGroupMembers members;
  // The addresses and the credentials each look up the group's gateway maps on their own.
  members.BuildFromId(group);
  PutChild(members);
  CXMLVPNCredentials credentials;
  credentials.BuildFromId(group);
  PutChild(credentials);
}
