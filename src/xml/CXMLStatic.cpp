// The cache objects, defined in one unit so that they are made in this order and destroyed in
// the reverse order; no constructor uses another object, except that the URL cache keeps a
// reference to the parameter cache, which it reads only after start-up.
#include "xml/CXMLStatic.h"

CXMLDefaultsCache CXMLStatic::XMLDefaultsCache;
CXMLProcessNodeCache CXMLStatic::XMLProcessNodeCache;
CXMLComponentVersionCache CXMLStatic::XMLComponentVersionCache;
CXMLDevicePoolCache CXMLStatic::XMLDevicePoolCache;
CXMLStandardCache<CXMLCommonPhoneConfig> CXMLStatic::XMLCommonPhoneConfigCache;
CXMLStandardCache<CXMLSIPProfile> CXMLStatic::XMLSIPProfileCache;
CXMLStandardCache<CXMLLocation> CXMLStatic::XMLLocationCache;
CXMLStandardCache<CXMLRoutePartition> CXMLStatic::XMLRoutePartitionCache;
CXMLEntPhoneServiceCache CXMLStatic::XMLEntPhoneServiceCache;
CXMLURLCache CXMLStatic::XMLURLCache(CXMLStatic::XMLEnterpriseParamsCache);
const std::string CXMLStatic::XMLEmpty;
CXMLEnterpriseParamsCache CXMLStatic::XMLEnterpriseParamsCache;
CXMLStandardCache<CXMLDateTimeSetting> CXMLStatic::XMLDateTimeSettingCache;
CXMLStandardCache<CXMLCallingSearchSpace> CXMLStatic::XMLCallingSearchSpaceCache;
CXMLStandardCache<CXMLCallingSearchSpaceMembers> CXMLStatic::XMLCallingSearchSpaceMembersCache;
CXMLStandardCache<CXMLTelvane> CXMLStatic::XMLTelvaneCache;
CXMLStandardCache<CXMLTelvaneGroup> CXMLStatic::XMLTelvaneGroupCache;
CXMLStandardCache<CXMLTelvaneGroupMembers> CXMLStatic::XMLTelvaneGroupMembersCache;
CXMLStandardCache<CXMLTVSGroup> CXMLStatic::XMLTVSGroupCache;
CXMLStandardCache<CXMLNTPServer> CXMLStatic::XMLNTPServerCache;
CXMLStandardCache<CXMLSRSTInfo> CXMLStatic::XMLSRSTInfoCache;
CXMLStandardCache<CXMLMobility> CXMLStatic::XMLMobilityCache;
CXMLStandardCache<CXMLVPNGroup> CXMLStatic::XMLVPNGroupCache;
