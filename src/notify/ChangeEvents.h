// The rebuild events of the whole service: what a database change asks the configuration thread
// to rebuild (CHANGE_NOTIFY with a CNF_BUILD_INFO, or a CNF_OFFCLUSTER_INFO for a remote
// cluster) and one queued item of the event list. Plain values; any thread.
#pragma once

#include <string>

#include "servicecore/FileBuilding.h"

enum CHANGE_NOTIFY {
  CN_INVALID = 0,
  CN_SERVICEABILITY = 1,
  CN_PROCESSCONFIG = 2,
  CN_FEATURECONFIG = 3,
  CN_GROUP = 4,
  CN_GROUP_VX = 5,
  CN_DEVICE = 6,
  CN_DEVICE_INFO = 7,
  CN_UNIT = 8,
  CN_UNIT_INFO = 9,
  CN_DIALRULE = 10,
  CN_DIALRULE_INFO = 11,
  CN_SOFTKEY = 12,
  CN_FEATURECONTROLPOLICY = 13,
  CN_NUMPLAN = 14,
  CN_NUMPLAN_DIRECTED_CALL_PARK = 15,
  CN_ENDUSER = 16,
  CN_GROUP_VENDORCONFIG = 17,
  CN_ITLFILEGEN = 18,
  CN_DBREPDONE = 19,
  CN_REMOTE_CLUSTER_SERVICE = 20,
  CN_NONCONFIGFILES = 21,
  CN_SERVICE_PROFILE = 22,
  CN_DEFAULT_XML = 23,
  CN_WLAN = 24,
  CN_ITL_RESET = 25,
  CN_CTL_MONITOR = 26,
  CN_AUTHZ_KEYS = 27,
};

// The change of a remote cluster's TFTP service: its previous addresses and secure flag.
struct CNF_OFFCLUSTER_INFO {
  std::string Pkid;
  DbUpdateAction action = DB_UPDATE_ENTRY;
  std::string tftpServer1OldIP;
  std::string tftpServer2OldIP;
  std::string tftpServer3OldIP;
  std::string isClusterSecureOld;
};

// One queued event; the consumer reads only the part that belongs to the type.
struct DB_CHANGENOTIFY_ITEM {
  CNF_BUILD_INFO notifyInfo;
  CNF_OFFCLUSTER_INFO ocNotifyInfo;
  CHANGE_NOTIFY notifyType = CN_INVALID;
};

// The values every producer of a build event starts from (a change is an update unless it says
// otherwise).
inline CNF_BUILD_INFO resetBuildInfo() {
  CNF_BUILD_INFO info;
  info.action = DB_UPDATE_ENTRY;
  return info;
}
