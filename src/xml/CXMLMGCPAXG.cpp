// The analog gateway's flat profile.
#include "xml/CXMLMGCPAXG.h"

#include "generated/imdb/device.h"
#include "generated/imdb/devicemobilitydynamic.h"
#include "generated/imdb/processnode.h"
#include "platform/odbc/ResultSet.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ProcessNode.h"
#include "servicecore/ServiceUtilities.h"
#include "xml/Axg2400Defaults.h"
#include "xml/CXMLStatic.h"
#include "xml/DirectQuery.h"
#include "xml/Global.h"

// Emitted through PutHeader, ahead of the root element.
const char* const CXMLMGCPAXG::kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone= \"yes\"?>";
const char* const CXMLMGCPAXG::kNamespace = "urn:axg2400:flat-profile";
const char* const CXMLMGCPAXG::kSchemaLocation = "axg2400-flat-profile.xsd";
// design.md §7: the pool's key is bound, never pasted into the text.
const char* const CXMLMGCPAXG::kSiteQuery =
    "select axgdialplanstring from site where fkdevicepool = ?";

// The pool is chosen in steps: take the first mobility row's roaming pool, and if that is empty
// use the device's own pool. The site query then runs with that pool bound as its one parameter.
void CXMLMGCPAXG::GetDialRuleForAXG2400(const QTFTPDB_MGCPDEVICEMEMBER& mdRow,
                                        std::string& siteDialPlan) {
  const std::string& devicePkid = *mdRow.fkdevice_m;
  QTFTPDB_DEVICEMOBILITYDYNAMIC_LIST mobility;
  // If the device has no mobility row at all, this returns at once. The device's own pool is
  // consulted only when a mobility row exists but its pool is empty.
  if (!qtftpdb_get_devicemobilitydynamic_table().build_list_given_fkdevice(
          devicePkid, mobility, nullptr, nullptr, QTFTPDB_CLEAR)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "Pkid[%s] No devicemobilitydynamic Record Found.",
           devicePkid.c_str());
    return;
  }
  // Only the first mobility row is read.
  std::string pool = *mobility.begin()->fkdevicepool_devicemobility_m;
  if (pool.empty()) {
    QTFTPDB_DEVICE device;
    if (!qtftpdb_get_device_row_given_device_pkid(devicePkid, device)) {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "Device record Not found");
      return;
    }
    pool = *device.fkdevicepool_m;
  }
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "SQL[%s]", kSiteQuery);
  // Each result row overwrites `siteDialPlan`, so when several sites match the pool the last row
  // returned wins. With no rows, the value stays as it was.
  DirectQuery::forEachRow(kSiteQuery, {pool}, [&siteDialPlan](odbc::ResultSet& rs) {
    siteDialPlan = rs.getString("axgdialplanstring");
  });
}

// Children are written in this order: the defaults fragment, the gateway's own vendor XML, each
// member device's XML, then the cluster settings and the per-port children.
void CXMLMGCPAXG::BuildFromRow(const QTFTPDB_MGCP& mgcpRow) {
  PutHeader(kDeclaration);
  PutName("flat-profile");
  PutAttribute("xmlns", kNamespace);
  PutAttribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
  PutAttribute("xsi:schemaLocation", std::string(kNamespace) + " " + kSchemaLocation);
  NewChild()->PutXML(Axg2400Defaults::defaultTags());
  // The gateway's vendor XML is inserted as a raw fragment, not parsed into child elements.
  NewChild()->PutXML(*mgcpRow.xml_m);
  QTFTPDB_MGCPDEVICEMEMBER_LIST members;
  const bool found = qtftpdb_get_mgcpdevicemember_table().build_list_given_fkmgcp(
      mgcpRow.pkid_m, members, nullptr, nullptr, QTFTPDB_CLEAR);
  // When no member is found, `members` stays empty, so the per-port loop below writes nothing.
  if (found) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "*** mgcpdevicemember Record found, fkmgcp[%s] ***",
           mgcpRow.pkid_m.c_str());
    for (const QTFTPDB_MGCPDEVICEMEMBER& member : members) {
      NewChild()->PutXML(Global::Get_device_xml_given_device_pkid(*member.fkdevice_m));
    }
  } else {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "*** mgcpdevicemember Record NOT found, fkmgcp[%s] ***", mgcpRow.pkid_m.c_str());
  }
  QTFTPDB_PROCESSNODE node;
  if (!qtftpdb_get_processnode_row_given_processnode_pkid(nodeId, node)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, " Process Node Row not found");
  }
  // The node's name is the host written into Profile_Rule and into every proxy and server child.
  const std::string& n = node.name_m;
  CXMLEnterpriseParamsCache& params = CXMLStatic::XMLEnterpriseParamsCache;
  PutChild("Profile_Rule", "tftp://" + n + "/axg$MA.cnf.xml");
  PutChild("Max_Forward", stringFromLong(params.GetInt("ForwardMaximumHopCount", 0)));
  PutChild("Max_Redirection", stringFromLong(params.GetInt("MaxRedirectionCount", 0)));
  // Only the exact string "T" counts as on; any other value turns suppression off.
  const bool gatewaySuppression = params.GetString("SilenceSuppressionWithGateways") == "T";
  const bool systemSuppression = params.GetString("SilenceSuppressionSystemWide") == "T";
  // Any non-zero value turns transfer-on-hangup off ("No"), the inverse of the setting.
  const bool dropAdhoc = params.GetInt("DropAdhocConference", 0) != 0;
  const Axg2400Defaults::PortDetailsMap ports = Axg2400Defaults::portDetails();
  for (const QTFTPDB_MGCPDEVICEMEMBER& member : members) {
    // Ports that portDetails does not list get no children at all.
    const auto details = ports.find(member.port_m);
    if (details == ports.end()) {
      continue;
    }
    // Builds the name suffix: port 3 gives "3_", so the children become Proxy_3_, MOH_Server_3_
    // and so on.
    const std::string x = stringFromLong(member.port_m) + "_";
    // PSTN-side ports get the node plus the port's TCP port as proxy (node cm1 with tcpPort 5061
    // gives "cm1:5061") and use the gateway-wide suppression setting. The continue skips the
    // user-side children.
    if (details->second.isPstnConnection) {
      PutChild("Proxy_" + x, n + ":" + stringFromLong(details->second.tcpPort));
      PutChild("Silence_Supp_Enable_" + x, gatewaySuppression ? "Yes" : "No");
      continue;
    }
    PutChild("Proxy_" + x, n);
    PutChild("MOH_Server_" + x, n);
    PutChild("Voice_Mail_Server_" + x, n);
    PutChild("Silence_Supp_Enable_" + x, systemSuppression ? "Yes" : "No");
    std::string dialPlan;
    // `dialPlan` starts empty, so a port whose site has no dial plan still gets an empty
    // Dial_Plan_ child.
    GetDialRuleForAXG2400(member, dialPlan);
    PutChild("Dial_Plan_" + x, dialPlan);
    PutChild("Xfer_When_Hangup_Conf_" + x, dropAdhoc ? "No" : "Yes");
  }
}
