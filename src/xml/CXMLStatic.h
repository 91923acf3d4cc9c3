// The builders' caches, one object each, created empty at program start and shared by the
// configuration thread and the serving threads (each cache guards itself). The fragment
// builders they are instantiated with are phone-document classes, declared here by name only;
// a cache's lookups are compiled where they are called.
#pragma once

#include <string>

#include "xml/CXMLComponentVersionCache.h"
#include "xml/CXMLDefaultsCache.h"
#include "xml/CXMLDevicePoolCache.h"
#include "xml/CXMLEntPhoneServiceCache.h"
#include "xml/CXMLEnterpriseParamsCache.h"
#include "xml/CXMLProcessNodeCache.h"
#include "xml/CXMLStandardCache.h"
#include "xml/CXMLURLCache.h"

class CXMLSIPProfile;
class CXMLLocation;
class CXMLRoutePartition;
class CXMLCommonPhoneConfig;
class CXMLDateTimeSetting;
class CXMLCallingSearchSpace;
class CXMLCallingSearchSpaceMembers;
class CXMLTelvane;
class CXMLTelvaneGroup;
class CXMLTelvaneGroupMembers;
class CXMLTVSGroup;
class CXMLNTPServer;
class CXMLSRSTInfo;
class CXMLMobility;
class CXMLVPNGroup;

class CXMLStatic {
 public:
  static CXMLDefaultsCache XMLDefaultsCache;
  static CXMLProcessNodeCache XMLProcessNodeCache;
  static CXMLComponentVersionCache XMLComponentVersionCache;
  static CXMLDevicePoolCache XMLDevicePoolCache;
  static CXMLStandardCache<CXMLCommonPhoneConfig> XMLCommonPhoneConfigCache;
  static CXMLStandardCache<CXMLSIPProfile> XMLSIPProfileCache;
  static CXMLStandardCache<CXMLLocation> XMLLocationCache;
  static CXMLStandardCache<CXMLRoutePartition> XMLRoutePartitionCache;
  static CXMLEntPhoneServiceCache XMLEntPhoneServiceCache;
  // The shared empty text that lookups answer when they find nothing.
  static const std::string XMLEmpty;
  static CXMLEnterpriseParamsCache XMLEnterpriseParamsCache;
  static CXMLURLCache XMLURLCache;
  static CXMLStandardCache<CXMLDateTimeSetting> XMLDateTimeSettingCache;
  static CXMLStandardCache<CXMLCallingSearchSpace> XMLCallingSearchSpaceCache;
  static CXMLStandardCache<CXMLCallingSearchSpaceMembers> XMLCallingSearchSpaceMembersCache;
  static CXMLStandardCache<CXMLTelvane> XMLTelvaneCache;
  static CXMLStandardCache<CXMLTelvaneGroup> XMLTelvaneGroupCache;
  static CXMLStandardCache<CXMLTelvaneGroupMembers> XMLTelvaneGroupMembersCache;
  static CXMLStandardCache<CXMLTVSGroup> XMLTVSGroupCache;
  static CXMLStandardCache<CXMLNTPServer> XMLNTPServerCache;
  static CXMLStandardCache<CXMLSRSTInfo> XMLSRSTInfoCache;
  // Built once and kept for the life of the process: the full build does not clear it.
  static CXMLStandardCache<CXMLMobility> XMLMobilityCache;
  // Keyed by the device's common phone configuration.
  static CXMLStandardCache<CXMLVPNGroup> XMLVPNGroupCache;
};
