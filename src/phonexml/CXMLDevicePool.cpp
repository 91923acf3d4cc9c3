// The device pool section, ordinary and cross-cluster.
#include "phonexml/CXMLDevicePool.h"

#include "generated/imdb/devicepool.h"
#include "generated/imdb/emccdynamic.h"
#include "phonexml/CXMLDateTimeSetting.h"
#include "phonexml/CXMLSRSTInfo.h"
#include "phonexml/CXMLTelvaneGroup.h"
#include "phonexml/SectionHelpers.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"
#include "xml/CXMLStatic.h"

// `cpid` serves only the trace scope name.
void CXMLDevicePool::BuildFromId(const std::string& dpid, const std::string& cpid) {
  const std::string name =
      phonexml::formatted("CXMLDevicePool::BuildFromId(%s, %s)", dpid.c_str(), cpid.c_str());
  SDIScope scope(name.c_str(), SDI_TFTP_BUILD);
  QTFTPDB_DEVICEPOOL pool;
  // A missing pool returns before putHead, so the element stays nameless and empty.
  if (!qtftpdb_get_devicepool_row_given_devicepool_pkid(dpid, pool)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "*** Not Found ***");
    return;
  }
  // The children come in a fixed order: the head fields, then the SRST fragment, then the
  // connection monitor duration.
  putHead(pool);
  // The SRST fragment is taken from its cache, keyed by the pool's SRST reference.
  NewChild()->PutXML(CXMLStatic::XMLSRSTInfoCache.GetXML(*pool.fksrst_m));
  putConnectionMonitorDuration(pool);
}

void CXMLDevicePool::BuildFromId(const std::string& dpid, bool emcc,
                                 const std::string& emccdynamicid, const std::string& cpid) {
  const std::string name =
      phonexml::formatted("CXMLDevicePool::BuildFromId(%s, emcc[%s], %s, %s)", dpid.c_str(),
                          phonexml::boolText(emcc), emccdynamicid.c_str(), cpid.c_str());
  SDIScope scope(name.c_str(), SDI_TFTP_BUILD);
  QTFTPDB_DEVICEPOOL pool;
  // As in the other overload, a missing pool leaves the element nameless and empty, and the login
  // row is then not read.
  if (!qtftpdb_get_devicepool_row_given_devicepool_pkid(dpid, pool)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "***emcc devicepool Not Found ***");
    return;
  }
  putHead(pool);
  QTFTPDB_EMCCDYNAMIC login;
  // A missing login row does not stop the build.
  if (!qtftpdb_get_emccdynamic_row_given_emccdynamic_pkid(emccdynamicid, login)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "emccdynamic row NOT found for pkid(%s)",
           emccdynamicid.c_str());
    // The row is reset to a default-constructed one, so "srstInfo" is still written, carrying the
    // default field values.
    login = QTFTPDB_EMCCDYNAMIC();
  }
  // Here "srstInfo" is built inline from the login row's remote SRST fields instead of being taken
  // from the SRST cache, and "isSecure" is always "false".
  CXMLElement* srst = NewChild();
  srst->PutName("srstInfo");
  srst->PutChild("srstOption", login.remotesrstoption_m);
  srst->PutChild("ipAddr1", login.remotesrstip_m);
  srst->PutChild("port1", stringFromLong(login.remotesrstport_m));
  srst->PutChild("sipIpAddr1", login.remotesipsrstip_m);
  srst->PutChild("sipPort1", stringFromLong(login.remotesipsrstport_m));
  srst->PutChild("sipIpV6Addr1", login.remotesipsrstipv6_m);
  srst->PutChild("isSecure", "false");
  putConnectionMonitorDuration(pool);
}

// Called only after the pool row was found; it is the step that names the element "devicePool".
void CXMLDevicePool::putHead(const QTFTPDB_DEVICEPOOL& pool) {
  PutName("devicePool");
  PutAttribute("uuid", toMSString(pool.pkid_m));
  PutChild("revertPriority", stringFromLong(pool.tkrevertpriority_m));
  PutChild("name", pool.name_m);
  // The date and time and server group fragments are taken from their caches, keyed by the pool's
  // references.
  NewChild()->PutXML(CXMLStatic::XMLDateTimeSettingCache.GetXML(*pool.fkdatetimesetting_m));
  NewChild()->PutXML(CXMLStatic::XMLTelvaneGroupCache.GetXML(*pool.fktelvanegroup_m));
}

void CXMLDevicePool::putConnectionMonitorDuration(const QTFTPDB_DEVICEPOOL& pool) {
  // -1 stands for the enterprise-wide value.
  const int duration =
      pool.connectionmonitorduration_m == -1
          ? CXMLStatic::XMLEnterpriseParamsCache.GetInt("ConnectionMonitorDuration", 0)
          : pool.connectionmonitorduration_m;
  PutChild("connectionMonitorDuration", stringFromLong(duration));
}
