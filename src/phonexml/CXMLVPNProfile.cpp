// The VPN profile values.
#include "phonexml/CXMLVPNProfile.h"

#include <strings.h>

#include <array>
#include <cstring>

#include "generated/imdb/featureconfig.h"
#include "generated/imdb/vpnprofile.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"

namespace {

constexpr int kVpnFeatureConfig = 2;

// The six values in the order they are written.
constexpr std::array<const char*, 6> kNames = {
    "mtu", "failConnectTime", "authMethod", "pswdPersistent", "autoNetDetect", "enableHostIDCheck"};

const char* flag(bool value) { return value ? "1" : "0"; }

bool isVpnFeatureConfig(const QTFTPDB_FEATURECONFIG& row, const QTFTPDB_FEATURECONFIG&, bool&,
                        void*) {
  return row.tkfeatureconfig_m == kVpnFeatureConfig;
}

// The value a row gives the name at `index`: the switches take "T" (or, for the host
// identity check, anything but "F") as set.
std::string valueFor(std::size_t index, const std::string& value) {
  switch (index) {
    case 3:
    case 4:
      return flag(value == "T");
    case 5:
      return flag(value != "F");
    default:
      return value;
  }
}

}  // namespace

void CXMLVPNProfile::BuildFromId(const std::string& id) {
  QTFTPDB_VPNPROFILE row;
  if (!qtftpdb_get_vpnprofile_row_given_vpnprofile_pkid(id, row)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CXMLVPNProfile::BuildFromId(%s), *** no vpnprofile Record Found ***", id.c_str());
    return;
  }
  PutChild(kNames[0], stringFromLong(row.mtu_m));
  PutChild(kNames[1], stringFromLong(row.failtoconnect_m));
  PutChild(kNames[2], stringFromLong(row.tkvpnclientauthentication_m));
  PutChild(kNames[3], flag(row.passwordpersistent_m));
  PutChild(kNames[4], flag(row.autonetworkdetect_m));
  PutChild(kNames[5], flag(row.enablehostidcheck_m));
}

void CXMLVPNProfile::BuildFromFeatureConfig() {
  QTFTPDB_FEATURECONFIG_LIST rows;
  QTFTPDB_FEATURECONFIG match;
  qtftpdb_get_featureconfig_table().build_custom_list(match, rows, isVpnFeatureConfig, nullptr,
                                                      QTFTPDB_CLEAR);
  if (rows.empty()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CXMLVPNProfile::BuildFromFeatureConfig(), *** no featureconfig Record Found ***");
    return;
  }
  std::array<std::string, kNames.size()> values;
  for (const QTFTPDB_FEATURECONFIG& row : rows) {
    // A key name that begins with a value's name (any letter case) sets it; later rows win.
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      if (::strncasecmp(row.keyname_m.c_str(), kNames[i], std::strlen(kNames[i])) == 0) {
        values[i] = valueFor(i, row.value_m);
        break;
      }
    }
  }
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    PutChild(kNames[i], values[i]);
  }
}
