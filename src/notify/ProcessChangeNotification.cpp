// The mapping of one applied change to rebuild events, by changed table: group-level tables,
// call-control servers, templates, dial rules, profiles, gateways, settings, remote clusters and
// certificates. Runs on the monitor thread after the entry has applied the change, so lookups see
// the new state. A key re-read from the database must be a plain identifier (design.md §7).
#include <strings.h>

#include <cstdlib>
#include <thread>

#include "generated/imdb/CNFTableIndex.h"
#include "generated/imdb/dialrulespatternmap.h"
#include "generated/imdb/mgcp.h"
#include "generated/imdb/mgcpdevicemember.h"
#include "generated/imdb/ucserviceprofiledetail.h"
#include "imdb/CDBString.h"
#include "notify/CQtftpChangeNotifyServer.h"
#include "notify/ChangeRecordCheck.h"
#include "platform/AsciiCase.h"
#include "platform/odbc/SQLException.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"

namespace {

// Trace masks of the build subsystem: detailed for the record size, arbitrary for an empty record,
// significant for each mapping decision, and error for unreadable records and ignored tables.
constexpr SDI_SystemBitType kDetail = SDI_TFTP_BUILD | SDI_LEVEL_DETAILED;
constexpr SDI_SystemBitType kArbitrary = SDI_TFTP_BUILD | SDI_LEVEL_ARBITRARY;
constexpr SDI_SystemBitType kSignificant = SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT;
constexpr SDI_SystemBitType kError = SDI_TFTP_BUILD | SDI_LEVEL_ERROR;

// Code values compared with record columns: a gateway product (tkproduct), two tkservice values, a
// tkinterclusterservice value and a tkcertificateservice value.
constexpr int kProductAxg2400 = 30312;
constexpr int kServiceTftp = 1;
constexpr int kServiceCapf = 19;
constexpr int kInterClusterTftp = 4;
constexpr int kCertificateServiceCaConfig = 67;
// How long a wireless LAN profile group change holds the monitor thread before its event is
// queued.
constexpr auto kWlanGroupDelay = std::chrono::milliseconds(50);

// Readings of the record: V (first element anywhere, as stored), N (in <new>), O (in <old>).
class Reading {
 public:
  // Holds a reference only, so the CDBString must outlive the Reading, as it does when
  // ChangeMapping is built and run within one statement.
  explicit Reading(const CDBString& xml) : m_xml(xml) {}
  std::string V(const char* tag) const { return m_xml.getValue(tag, 0); }
  std::string N(const char* tag) const { return m_xml.getNewValue(tag); }
  std::string O(const char* tag) const { return m_xml.getOldValue(tag); }
  // strtol stops at the first non-digit and yields 0 for text without a leading number, so a
  // missing or empty column reads as 0; the long is then narrowed to int.
  int VInt(const char* tag) const {
    return static_cast<int>(std::strtol(V(tag).c_str(), nullptr, 10));
  }
  int NInt(const char* tag) const {
    return static_cast<int>(std::strtol(N(tag).c_str(), nullptr, 10));
  }
  int OInt(const char* tag) const {
    return static_cast<int>(std::strtol(O(tag).c_str(), nullptr, 10));
  }
  // The update toggles a reset request (resettoggle differs between old and new).
  bool resetRequest() const { return N("resettoggle") != O("resettoggle"); }

 private:
  const CDBString& m_xml;
};

// Compares with strcasecmp, ignoring ASCII letter case, so "T" and "t" count as equal wherever
// old, new or flag values are tested with it.
bool equalNoCase(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

// Everything of one change: the record, the info being filled and the server to queue on.
class ChangeMapping {
 public:
  // info starts from the update defaults, keyed by the record's first pkid element and holding the
  // table index and the record's action. Members initialise in declaration order, so r is ready
  // when the body reads it.
  ChangeMapping(CQtftpChangeNotifyServer& server, const CDBString& xml, DbUpdateAction action,
                int tableId)
      : m_server(server), r(xml), a(action), info(resetBuildInfo()) {
    info.tableId = tableId;
    info.Pkid = r.V("pkid");
    info.action = a;
  }

  void run();

 private:
  // Each call hands info to the server as it stands at that moment. Handlers that change Pkid
  // between calls, as ucService does in its loop, therefore pass a different key each time.
  void queue(CHANGE_NOTIFY type, bool mark = false) {
    m_server.EnqueueChangeEvent(type, info, mark);
  }
  const char* key() const { return info.Pkid.c_str(); }
  // Handlers that ignore adds and deletes, or compare old and new values only for updates, test
  // this.
  bool isUpdate() const { return a == DB_UPDATE_ENTRY; }

  void groupLevel(const char* name, bool mark);
  void everyAction(const char* trace, CHANGE_NOTIFY type);
  void telvane();
  void telvaneGroup();
  void telvaneGroupMember();
  void template_(const char* name, CHANGE_NOTIFY type);
  void patternParameterMap();
  void ucService(const std::string& serviceKey);
  void mgcp();
  void accessDevice();
  void processConfig();
  void processNodeService();
  void globalSetting();
  void deviceAutoReg();
  void quillonService();
  void remoteCluster();
  void certificate();
  void certificateServiceMap();

  CQtftpChangeNotifyServer& m_server;
  const Reading r;
  const DbUpdateAction a;
  CNF_BUILD_INFO info;
};

// Rejects records that lack a table or an action before any mapping. The table name is lower-cased
// before the lookup by name; a table unknown to FindTableName2TableIndex leaves tableId at -1.
void CQtftpChangeNotifyServer::ProcessChangeNotification(CDBString& xml) {
  tracef(kDetail, "ProcessChangeNotification, %zu bytes", xml.size());
  if (xml.empty()) {
    tracef(kArbitrary, "NULL xml. Return");
    return;
  }
  const Reading r(xml);
  std::string table = r.V("table");
  // A table element that reads as "<notfound>" is treated like an empty one.
  if (table == "<notfound>") {
    table.clear();
  }
  platform::asciiLowerInPlace(table);
  if (table.empty()) {
    tracef(kError, "No tablename in xml.");
    return;
  }
  std::string action = r.V("action");
  if (action.empty() || action == "<notfound>") {
    tracef(kError, "No Action Info in xml");
    return;
  }
  tracef(kSignificant, "Table[%s], Action[%s], Pkid[%s], versionstamp(%s/%s)", table.c_str(),
         action.c_str(), r.V("pkid").c_str(), r.O("versionstamp").c_str(),
         r.N("versionstamp").c_str());
  // getDbAction maps the action text; a value it reports as CNF_DB_INVALID_ENTRY stops here.
  const long dbAction = getDbAction(action);
  if (dbAction == CNF_DB_INVALID_ENTRY) {
    tracef(kError, "Invalid Action(dbAction[%d])", static_cast<int>(dbAction));
    return;
  }
  int tableId = -1;
  FindTableName2TableIndex(table.c_str(), tableId);
  // Database errors thrown by lookups during mapping are traced with their code and passed to the
  // host's exception policy, which may end the process. Any other exception goes to the handler
  // that takes no argument.
  try {
    ChangeMapping(*this, xml, static_cast<DbUpdateAction>(dbAction), tableId).run();
  } catch (const odbc::SQLException& e) {
    tracef(kError, "Caught exception: [%x][%s]", e.getErrorCode(), e.what());
    m_host->handleException(e);
  } catch (...) {
    tracef(kError, "Caught Unknown exception");
    m_host->handleException();
  }
}

// Dispatches on the table index, handling some tables inline and the rest in a helper. Every
// branch returns, so one handler runs per record, though some handlers queue several events.
void ChangeMapping::run() {
  switch (info.tableId) {
    case qtftpdb_blfdirectedcallpark_index:
    case qtftpdb_blfspeeddial_index:
    case qtftpdb_device_index:
    case qtftpdb_deviceaddonmodulemap_index:
    case qtftpdb_devicemobilitydynamic_index:
    case qtftpdb_devicenumplanmap_index:
    case qtftpdb_deviceprivacydynamic_index:
    case qtftpdb_devicerelatedversionstamp_index:
    case qtftpdb_devicetftpdynamic_index:
    case qtftpdb_devicexml16k_index:
    case qtftpdb_devicexml4k_index:
    case qtftpdb_devicexml8k_index:
    case qtftpdb_emccdynamic_index:
    case qtftpdb_emremotedynamic_index:
    case qtftpdb_enduserdevicemap_index:
    case qtftpdb_extensionmobilitydynamic_index:
    case qtftpdb_mediamixer_index:
    case qtftpdb_numplan_index:
    case qtftpdb_remotedestination_index:
    case qtftpdb_remotedestinationdynamic_index:
    case qtftpdb_speeddial_index:
    case qtftpdb_quillon_index:
    case qtftpdb_quillonsubscribedservice_index:
      // Rows of these tables raise no event here; the trace says their configuration is built on
      // request.
      tracef(kError, "TableId[%d], Action[%d] Ignored since building config on Request",
             info.tableId, a);
      return;
    case qtftpdb_commondeviceconfig_index:
    case qtftpdb_commonphoneconfig_index:
    case qtftpdb_datetimesetting_index:
    case qtftpdb_devicepool_index:
    case qtftpdb_mlppdomain_index:
    case qtftpdb_phonetemplate_index:
    case qtftpdb_resourceprioritynamespace_index:
    case qtftpdb_securityprofile_index:
    case qtftpdb_sipprofile_index:
    case qtftpdb_srst_index:
      // Group-level tables: only updates that do not flip resettoggle queue CN_GROUP, here without
      // the group-change mark. The DEFAULTS set below does the same with the mark.
      return groupLevel("DEVICEPOOL", false);
    case qtftpdb_defaults_index:
    case qtftpdb_ntpserver_index:
    case qtftpdb_ntpserverdatetimesettingmap_index:
    case qtftpdb_processnode_index:
    case qtftpdb_voicemessagingpilot_index:
    case qtftpdb_voicemessagingprofile_index:
      return groupLevel("DEFAULTS", true);
    case qtftpdb_vpngateway_index:
      return everyAction("VPNGATEWAY/CN_GROUP, Pkid[%s], Action[%d]", CN_GROUP);
    case qtftpdb_vpngroup_index:
      return everyAction("VPNGROUP/CN_GROUP, Pkid[%s], Action[%d]", CN_GROUP);
    case qtftpdb_vpnprofile_index:
      return everyAction("VPNPROFILE/CN_GROUP, Pkid[%s], Action[%d]", CN_GROUP);
    case qtftpdb_vpngatewaycertificatemap_index:
      // Mapping rows are re-keyed to their parent and take the parent's table index, so the event
      // reads as a change of the gateway itself. The group and namespace maps below do the same.
      info.Pkid = r.V("fkvpngateway");
      info.tableId = qtftpdb_vpngateway_index;
      return everyAction(
          "VPNGATEWAYCERTIFICATEMAP/CN_GROUP treated as VPNGATEWAY change, Pkid[%s], Action[%d]",
          CN_GROUP);
    case qtftpdb_vpngroupvpngatewaymap_index:
      info.Pkid = r.V("fkvpngroup");
      info.tableId = qtftpdb_vpngroup_index;
      return everyAction(
          "VPNGROUPVPNGATEWAYMAP/CN_GROUP treated as VPNGROUP change, Pkid[%s], Action[%d]",
          CN_GROUP);
    case qtftpdb_resourceprioritydefaultnamespace_index:
      info.Pkid = r.V("fkresourceprioritynamespace");
      info.tableId = qtftpdb_resourceprioritynamespace_index;
      return everyAction(
          "RESOURCEPRIORITYDEFAULTNAMESPACE/CN_GROUP treated as RESOURCEPRIORITYNAMESPACE change, "
          "Pkid[%s], Action[%d]",
          CN_GROUP);
    case qtftpdb_commonphoneconfigxml_index:
      // Re-keyed to the common phone config, but tableId keeps this table's own index.
      info.Pkid = r.V("fkcommonphoneconfig");
      return everyAction("COMMONPHONECONFIGXML, fkcommonphoneconfig[%s], Action[%d]",
                         CN_GROUP_VENDORCONFIG);
    case qtftpdb_enterprisephoneconfigxml_index:
      return everyAction("ENTERPRISEPHONECONFIGXML, Pkid[%s], Action[%d]", CN_GROUP_VENDORCONFIG);
    case qtftpdb_softkeytemplatedefault_index:
      tracef(kSignificant, "SOFTKEY_DEFAULT, Pkid[%s], Action[%d], old[%s], new[%s]", key(), a,
             r.O("fksoftkeytemplate").c_str(), r.N("fksoftkeytemplate").c_str());
      tracef(kSignificant, "***Treating the SOFTKEYDEFAULT as GROUP Change ***");
      // The event carries no key and no mark, whichever default template row changed.
      info.Pkid.clear();
      return queue(CN_GROUP);
    case qtftpdb_telvane_index:
      return telvane();
    case qtftpdb_telvanegroup_index:
      return telvaneGroup();
    case qtftpdb_telvanegroupmember_index:
      return telvaneGroupMember();
    case qtftpdb_softkeytemplate_index:
      return template_("SOFTKEY", CN_SOFTKEY);
    case qtftpdb_featurecontrolpolicy_index:
      return template_("FEATURECONTROLPOLICY", CN_FEATURECONTROLPOLICY);
    case qtftpdb_dialrules_index:
      // The dial pattern type travels in the event, read from the first tkdialpattern element; a
      // missing one reads as 0.
      info.DialPatternType = r.VInt("tkdialpattern");
      return template_("DIALRULES", CN_DIALRULE);
    case qtftpdb_dialrulespatternmap_index:
      info.Pkid = r.V("fkdialrules");
      return everyAction("DIALRULESPATTERNMAP, Pkid[%s], Action[%d]", CN_DIALRULE_INFO);
    case qtftpdb_patternparametermap_index:
      return patternParameterMap();
    case qtftpdb_applicationdialrule_index:
      return everyAction("APPLICATIONDIALRULE/CN_NONCONFIGFILES, Pkid[%s], Action[%d]",
                         CN_NONCONFIGFILES);
    case qtftpdb_ucserviceprofile_index:
      return everyAction("SERVICE PROFILE, Pkid[%s], Action[%d]", CN_SERVICE_PROFILE);
    case qtftpdb_ucserviceprofiledetail_index:
      info.Pkid = r.V("fkucserviceprofile");
      // A detail row that is added or deleted still updates its profile, so the action is forced
      // to update.
      info.action = DB_UPDATE_ENTRY;
      return everyAction("SERVICE PROFILE, Pkid[%s], Action[%d]", CN_SERVICE_PROFILE);
    case qtftpdb_ucserviceprofiledetailxml_index: {
      QTFTPDB_UCSERVICEPROFILEDETAIL detail;
      // The detail row is looked up to find its profile; when the row is gone, the event goes out
      // with an empty key.
      info.Pkid = qtftpdb_get_ucserviceprofiledetail_row_given_ucserviceprofiledetail_pkid(
                      r.V("fkucserviceprofiledetail"), detail)
                      ? *detail.fkucserviceprofile_m
                      : std::string();
      info.action = DB_UPDATE_ENTRY;
      return everyAction("SERVICE PROFILE, Pkid[%s], Action[%d]", CN_SERVICE_PROFILE);
    }
    case qtftpdb_ucservice_index:
      return ucService(r.V("pkid"));
    case qtftpdb_ucservicexml_index: {
      const std::string row = r.V("pkid");
      // The key is quoted into the SQL of the re-read, so only a plain identifier is used. Any
      // other key skips the re-read, but the dependent profiles are still queued.
      if (isPlainKey(row)) {
        m_server.host().refreshIMDB(qtftpdb_ucservicexml_index, " where pkid='" + row + "'");
      } else {
        tracef(kError, "UCSERVICEXML, key of %zu characters is no plain identifier, not re-read",
               row.size());
      }
      return ucService(r.V("fkucservice"));
    }
    case qtftpdb_enduser_index:
      tracef(kSignificant, "ENDUSER, Pkid[%s], Action[%d]", key(), a);
      queue(CN_ENDUSER);
      // A user whose fkucserviceprofile differs between <old> and <new> also gets a
      // CN_SERVICE_PROFILE. It is queued after CN_ENDUSER with the same user key.
      if (r.O("fkucserviceprofile") != r.N("fkucserviceprofile")) {
        queue(CN_SERVICE_PROFILE);
      }
      return;
    case qtftpdb_wirelesslanprofilegroup_index:
      tracef(kSignificant, "WLAN GROUP, Pkid[%s], Action[%d]", key(), a);
      // Blocks the monitor thread for kWlanGroupDelay before queueing, so every record behind this
      // one waits as well.
      std::this_thread::sleep_for(kWlanGroupDelay);
      return queue(CN_WLAN);
    case qtftpdb_wifihotspotprofile_index:
      return everyAction("Wi-Fi HOTSPOT, Pkid[%s], Action[%d]", CN_WLAN);
    case qtftpdb_featureconfig_index:
      return everyAction("FEATURECONFIG, Pkid[%s], Action[%d]", CN_FEATURECONFIG);
    case qtftpdb_alarmconfig_index:
      return everyAction("CN_SERVICEABILITY, Pkid[%s] Action[%d]", CN_SERVICEABILITY);
    case qtftpdb_authzkeys_index:
      return everyAction("AUTHZKEYS, Pkid[%s], Action[%d]", CN_AUTHZ_KEYS);
    case qtftpdb_mgcp_index:
      return mgcp();
    case qtftpdb_mgcpdevicemember_index:
    case qtftpdb_mgcpslotconfig_index:
      // Member and slot rows are keyed by their gateway, so the event is a CN_UNIT_INFO for that
      // gateway.
      info.Pkid = r.V("fkmgcp");
      return everyAction("MGCPDEVICEMEMBER/MGCPSLOTCONFIG, Pkid[%s], Action[%d]", CN_UNIT_INFO);
    case qtftpdb_analogaccess_index:
    case qtftpdb_analogaccessport_index:
    case qtftpdb_digitalaccessbri_index:
    case qtftpdb_digitalaccesspri_index:
    case qtftpdb_digitalaccesst1_index:
    case qtftpdb_digitalaccesst1port_index:
      return accessDevice();
    case qtftpdb_processconfig_index:
      return processConfig();
    case qtftpdb_processnodeservice_index:
      return processNodeService();
    case qtftpdb_globalsetting_index:
      return globalSetting();
    case qtftpdb_deviceautoreg_index:
      return deviceAutoReg();
    case qtftpdb_quillonservice_index:
      return quillonService();
    case qtftpdb_remoteclusterservicemapdynamic_index:
      return remoteCluster();
    case qtftpdb_certificate_index:
      return certificate();
    case qtftpdb_certificateservicecertificatemap_index:
      return certificateServiceMap();
    default:
      tracef(kError, "TableId[%d], Action[%d] Ignored", info.tableId, a);
      return;
  }
}

// Traces info.action rather than a, so handlers that forced an update show it; the event is queued
// without the mark.
void ChangeMapping::everyAction(const char* trace, CHANGE_NOTIFY type) {
  tracef(kSignificant, trace, key(), info.action);
  queue(type);
}

// Example: a devicepool update that flips resettoggle and also renames the pool queues nothing,
// because resetRequest looks only at the toggle. Adds and deletes of these rows are ignored too.
void ChangeMapping::groupLevel(const char* name, bool mark) {
  if (!isUpdate()) {
    tracef(kSignificant, "Ignoring, %s/CN_GROUP level Add/Delete, Pkid[%s], Action[%d]", name,
           key(), a);
    return;
  }
  if (r.resetRequest()) {
    tracef(kSignificant, "%s/CN_GROUP, Pkid[%s], Action[%d] Ignoring resettoggle change.", name,
           key(), a);
    return;
  }
  tracef(kSignificant, "%s/CN_GROUP, Pkid[%s], Action[%d]", name, key(), a);
  queue(CN_GROUP, mark);
}

void ChangeMapping::telvane() {
  if (!isUpdate()) {
    tracef(kSignificant, "Ignoring , TELVANE Add/Delete, Pkid[%s], Action[%d]", key(), a);
    return;
  }
  // A difference in any of these columns, compared ignoring case, makes the change count; the ||
  // stops comparing after the first difference.
  static const char* const kPorts[] = {"ethernetphoneport", "fkprocessnode", "mgcpkeepaliveport",
                                       "mgcplistenport",    "sipport",       "sipoauthport",
                                       "sipoauthmraport",   "sipsecuredport"};
  bool counts = false;
  for (const char* column : kPorts) {
    counts = counts || !equalNoCase(r.N(column), r.O(column));
  }
  // The auto-registration number range counts only when no port changed and the cluster is not
  // secure, so in a secure cluster a range change alone is ignored.
  if (!counts && !m_server.host().clusterIsSecure()) {
    counts = r.N("autoregistrationstartdn") != r.O("autoregistrationstartdn") ||
             r.N("autoregistrationenddn") != r.O("autoregistrationenddn");
  }
  if (!counts) {
    tracef(kSignificant, "Ignoring, TELVANE, Pkid[%s], Action[%d]", key(), a);
    return;
  }
  tracef(kSignificant, "TELVANE, Pkid[%s], Action[%d]", key(), a);
  // Queued with the group-change mark, under the record's own key.
  queue(CN_GROUP, true);
}

void ChangeMapping::telvaneGroup() {
  // There is no isUpdate test here: any action whose tftpdefault text compares equal, ignoring
  // case, is dropped.
  if (equalNoCase(r.N("tftpdefault"), r.O("tftpdefault"))) {
    tracef(kSignificant, "Ignoring, TELVANEGROUP, Pkid[%s], Action[%d]", key(), a);
    return;
  }
  tracef(kSignificant, "TELVANEGROUP, Pkid[%s], Action[%d]", key(), a);
  queue(CN_GROUP);
}

void ChangeMapping::telvaneGroupMember() {
  if (equalNoCase(r.N("priority"), r.O("priority"))) {
    tracef(kSignificant, "Ignoring, TELVANEGROUPMEMBER, Pkid[%s], Action[%d]", key(), a);
    return;
  }
  // The member key is kept only for the trace; the event is keyed by the member's group and
  // carries the mark.
  const std::string member = info.Pkid;
  tracef(kSignificant, "TELVANEGROUPMEMBER, Pkid[%s], Action[%d]", member.c_str(), a);
  info.Pkid = r.V("fktelvanegroup");
  tracef(kSignificant,
         "TELVANEGROUPMEMBER, Pkid[%s], Action[%d] Treated as, TELVANEGROUP, Pkid[%s]",
         member.c_str(), a, key());
  queue(CN_GROUP, true);
}

void ChangeMapping::template_(const char* name, CHANGE_NOTIFY type) {
  // Adds and deletes are always queued; an update is dropped only when it flips resettoggle.
  if (isUpdate() && r.resetRequest()) {
    tracef(kSignificant, "%s, Pkid[%s], Action[%d] Ignoring resettoggle change.", name, key(), a);
    return;
  }
  tracef(kSignificant, "%s, Pkid[%s], Action[%d]", name, key(), a);
  queue(type);
}

void ChangeMapping::patternParameterMap() {
  QTFTPDB_DIALRULESPATTERNMAP pattern;
  // The dial rule is found through the pattern map row, and without that row nothing is queued.
  if (!qtftpdb_get_dialrulespatternmap_row_given_dialrulespatternmap_pkid(
          r.V("fkdialrulespatternmap"), pattern)) {
    return;
  }
  info.Pkid = *pattern.fkdialrules_m;
  everyAction("PATTERNPARAMETERMAP, Pkid[%s], Action[%d]", CN_DIALRULE_INFO);
}

void ChangeMapping::ucService(const std::string& serviceKey) {
  QTFTPDB_UCSERVICEPROFILEDETAIL_LIST details;
  // Queues one event per profile detail that names the service, each keyed by the detail's profile
  // and forced to update; with no details, nothing is queued. Example: a service used by three
  // details queues three events, even when two of them name the same profile.
  qtftpdb_get_ucserviceprofiledetail_table().build_list_given_fkucservice(
      serviceKey, details, nullptr, nullptr, QTFTPDB_CLEAR);
  for (const QTFTPDB_UCSERVICEPROFILEDETAIL& detail : details) {
    info.Pkid = *detail.fkucserviceprofile_m;
    info.action = DB_UPDATE_ENTRY;
    everyAction("SERVICE PROFILE, Pkid[%s], Action[%d]", CN_SERVICE_PROFILE);
  }
}

void ChangeMapping::mgcp() {
  // For reset-toggle updates, a known row of product kProductAxg2400 is still queued, any other
  // known row is dropped, and a row not found is queued as well. All other actions and updates are
  // queued.
  if (isUpdate() && r.resetRequest()) {
    QTFTPDB_MGCP gateway;
    const bool known = qtftpdb_get_mgcp_row_given_mgcp_pkid(info.Pkid, gateway);
    if (known && gateway.tkproduct_m == kProductAxg2400) {
      tracef(kSignificant,
             "MGCP, Pkid[%s], Action[%d] DevoceXMlNk table is updated so,AXG2400 configuration "
             "file has to be rebuit.",
             key(), a);
    } else if (known) {
      tracef(kSignificant, "MGCP, Pkid[%s], Action[%d] Ignoring resettoggle change.", key(), a);
      return;
    }
  }
  tracef(kSignificant, "MGCP, Pkid[%s], Action[%d]", key(), a);
  queue(CN_UNIT);
}

void ChangeMapping::accessDevice() {
  QTFTPDB_MGCPDEVICEMEMBER_LIST members;
  // The record's fkdevice selects member rows. Each member's gateway gets its own CN_UNIT event
  // built in a separate info, so the mapping's own info is left as it was.
  qtftpdb_get_mgcpdevicemember_table().build_list_given_fkdevice(r.V("fkdevice"), members, nullptr,
                                                                 nullptr, QTFTPDB_CLEAR);
  for (const QTFTPDB_MGCPDEVICEMEMBER& member : members) {
    tracef(kSignificant, "DEVICEID, Pkid[%s], Action[%d]", member.fkdevice_m->c_str(), a);
    QTFTPDB_MGCP gateway;
    // A member whose gateway row is missing is skipped after its member trace line.
    if (!qtftpdb_get_mgcp_row_given_mgcp_pkid(*member.fkmgcp_m, gateway)) {
      continue;
    }
    CNF_BUILD_INFO unit = resetBuildInfo();
    unit.Pkid = gateway.pkid_m;
    unit.tableId = qtftpdb_mgcp_index;
    unit.action = a;
    unit.Model = gateway.tkproduct_m;
    unit.Proto = gateway.tkdeviceprotocol_m;
    // Gateway events carry the gateway's product and protocol and a zero tkdeviceprofile.
    unit.tkdeviceprofile = 0;
    tracef(kSignificant, "MGCP, Pkid[%s], Action[%d]", member.fkmgcp_m->c_str(), a);
    m_server.EnqueueChangeEvent(CN_UNIT, unit, false);
  }
}

void ChangeMapping::processConfig() {
  // Adds and deletes of process parameters queue nothing, and neither do reset-toggle flips.
  if (!isUpdate()) {
    return;
  }
  if (r.resetRequest()) {
    tracef(kSignificant, "PROCESSCONFIG, Pkid[%s], Action[%d] Ignoring resettoggle change.", key(),
           a);
    return;
  }
  tracef(kSignificant, "PROCESSCONFIG, Pkid[%s], Action[%d]", key(), a);
  // CN_PROCESSCONFIG is queued first for every counted update; an ITL regeneration, if any,
  // follows it.
  queue(CN_PROCESSCONFIG);
  // The parameter name is taken from <old>; only the value is compared between <old> and <new>.
  const std::string name = r.O("paramname");
  const std::string oldValue = r.O("paramvalue");
  const std::string newValue = r.N("paramvalue");
  const bool changed = oldValue != newValue;
  const auto regenerate = [&] {
    tracef(kError,
           "This is not an ERROR message. Enterprise parameter [%s] has been changed from [%s] to "
           "[%s]. ITL file will be regenerated.",
           name.c_str(), oldValue.c_str(), newValue.c_str());
  };
  // Both parameters regenerate the ITL file when their value changes. The roll-back flag is handed
  // to the host before the event is queued.
  if (changed && (name == "RollBackToPreRookmoor" || name == "TFTPFileSignatureAlgorithm")) {
    if (name == "RollBackToPreRookmoor") {
      m_server.host().setRollbackToPreRookmoorFlag(newValue);
    }
    regenerate();
    tracef(kSignificant, "PROCESSCONFIG, Pkid[%s], Action[%d] %s is changed", key(), a,
           name.c_str());
    queue(CN_ITLFILEGEN);
  } else if (changed && name == "ClusterSecurityMode") {
    regenerate();
    // Only the exact value "1" starts the CTL monitor, queued before CN_ITLFILEGEN; any other new
    // value queues only the regeneration.
    if (newValue == "1") {
      tracef(kSignificant, "Cluster made SECURE, starting monitor on CTLFile.tlv");
      queue(CN_CTL_MONITOR);
    } else {
      tracef(kSignificant, "Cluster made non-SECURE, CTL monitor will continue..");
    }
    queue(CN_ITLFILEGEN);
  }
}

void ChangeMapping::processNodeService() {
  // Only two service codes are mapped; a missing tkservice reads as 0 and falls to the ignored
  // branch.
  const int service = r.VInt("tkservice");
  if (service == kServiceTftp) {
    tracef(kSignificant, "CN_SERVICEABILITY, TFTPService, Pkid[%s] Action[%d]", key(), a);
    queue(CN_SERVICEABILITY);
  } else if (service == kServiceCapf) {
    const std::string now = r.N("isactive");
    // A CAPF row counts only when <new> has an isactive value that differs from <old>. It then
    // becomes a group event without the mark.
    if (now.empty() || now == r.O("isactive")) {
      tracef(kSignificant,
             "CN_SERVICEABILITY, CAPF Service No State Change, Pkid[%s] Action[%d], Ignored", key(),
             a);
      return;
    }
    tracef(kSignificant,
           "CN_SERVICEABILITY, CAPF Service State Change, Pkid[%s] Action[%d], Treat as CN_GROUP",
           key(), a);
    queue(CN_GROUP);
  } else {
    tracef(kSignificant, "PROCESSNODESERVICE, For Service[%d], Pkid[%s] Action[%d], Ignored",
           service, key(), a);
  }
}

void ChangeMapping::globalSetting() {
  // Every global setting change is treated as an update, whatever its action.
  info.action = DB_UPDATE_ENTRY;
  const int setting = r.VInt("tkglobalsetting");
  tracef(kSignificant, "GLOBALSETTING/CN_DEFAULT_XML, Pkid[%s], Action[%d], tkglobalsetting[%d]",
         key(), info.action, setting);
  const std::string newValue = r.N("settingvalue");
  // Settings 45 and 49 queue CN_DEFAULT_XML only when settingvalue changed, 57 queues CN_ITL_RESET
  // when its new value is "1", and every other setting is ignored.
  if (setting == 45 || setting == 49) {
    const std::string oldValue = r.O("settingvalue");
    if (newValue == oldValue) {
      tracef(kSignificant,
             "GLOBALSETTING/CN_DEFAULT_XML, Ignoring CN in global setting [%d], same values - "
             "old[%s], new[%s]",
             setting, oldValue.c_str(), newValue.c_str());
      return;
    }
    queue(CN_DEFAULT_XML);
  } else if (setting == 57) {
    tracef(kSignificant, "GLOBALSETTING, newValue = %s", newValue.c_str());
    if (newValue == "1") {
      tracef(kSignificant, "GLOBALSETTINGL, ITL Rest is run,updating the ITLFile");
      queue(CN_ITL_RESET);
    } else {
      tracef(kSignificant, "GLOBALSETTING, ITLReset value=0, Ignoring CN");
    }
  } else {
    tracef(kSignificant, "GLOBALSETTING/CN_DEFAULT_XML, Ignoring CN in global setting [%d]",
           setting);
  }
}

void ChangeMapping::deviceAutoReg() {
  // Also forced to update; only a change of the enable column queues CN_DEFAULT_XML.
  info.action = DB_UPDATE_ENTRY;
  tracef(kSignificant, "DEVICEAUTOREG/CN_DEFAULT_XML, Pkid[%s], Action[%d]", key(), info.action);
  const std::string newValue = r.N("enable");
  const std::string oldValue = r.O("enable");
  if (newValue == oldValue) {
    tracef(kSignificant,
           "DEVICEAUTOREG/CN_DEFAULT_XML, Ignoring CN in deviceautoreg, same values for autoreg- "
           "old[%s], new[%s]",
           oldValue.c_str(), newValue.c_str());
    return;
  }
  queue(CN_DEFAULT_XML);
}

void ChangeMapping::quillonService() {
  // Both flags are read with V and compared to "T" ignoring case.
  const bool subscribed = equalNoCase(r.V("enterprisesubscription"), "T");
  const bool enabled = equalNoCase(r.V("enabled"), "T");
  // An add is dropped unless the service is both enterprise-subscribed and enabled.
  if (a == DB_ADD_ENTRY && !(subscribed && enabled)) {
    tracef(kSignificant,
           "Ignoring, QUILLONSERVICE, Pkid[%s], Action[%d], Adding Non Enterprise-wide Or Non "
           "Enabled service,  Subscribed[%d], Enabled[%d]",
           key(), a, subscribed ? 1 : 0, enabled ? 1 : 0);
    return;
  }
  // Otherwise the event is queued when the host counts the service as an enterprise service. It is
  // also queued when the service is subscribed and either <new> or the first enabled element
  // anywhere says "T".
  if (m_server.host().isEnterpriseService(info.Pkid) ||
      (subscribed && (equalNoCase(r.N("enabled"), "T") || enabled))) {
    tracef(kSignificant, "QUILLONSERVICE, Pkid[%s], Action[%d]", key(), a);
    queue(CN_GROUP);
    return;
  }
  tracef(kSignificant,
         "Ignoring, QUILLONSERVICE, Pkid[%s], Action[%d], Modifying Non Enterprise-wide Or Non "
         "Enabled service, Subscribed[%s], Enabled[%s]",
         key(), a, subscribed ? "true" : "false", enabled ? "true" : "false");
}

void ChangeMapping::remoteCluster() {
  // Only rows of the kInterClusterTftp service matter; a missing column reads as 0.
  if (r.VInt("tkinterclusterservice") != kInterClusterTftp) {
    return;
  }
  CNF_OFFCLUSTER_INFO ocInfo;
  ocInfo.Pkid = r.V("pkid");
  ocInfo.action = a;
  tracef(kSignificant, "REMOTECLUSTERSERVICEMAPDYNAMIC, Pkid[%s], Action[%d]", ocInfo.Pkid.c_str(),
         a);
  // Active means both flags are exactly "t", in lower case, unlike the case-insensitive tests
  // elsewhere.
  const bool oldActive = r.O("enabled") == "t" && r.O("isremoteactivated") == "t";
  const bool newActive = r.N("enabled") == "t" && r.N("isremoteactivated") == "t";
  const auto takeOld = [&] {
    ocInfo.tftpServer1OldIP = r.O("remoteipaddr1");
    ocInfo.tftpServer2OldIP = r.O("remoteipaddr2");
    ocInfo.tftpServer3OldIP = r.O("remoteipaddr3");
    ocInfo.isClusterSecureOld = r.O("isclustersecure");
  };
  // An update becomes the transition it makes: inactive to active is an add without old addresses,
  // active to active an update with them, active to inactive a remove with them, and inactive both
  // times nothing.
  if (a == DB_UPDATE_ENTRY) {
    if (newActive && !oldActive) {
      ocInfo.action = DB_ADD_ENTRY;
    } else if (newActive) {
      ocInfo.action = DB_UPDATE_ENTRY;
      takeOld();
    } else if (oldActive) {
      ocInfo.action = DB_REMOVE_ENTRY;
      takeOld();
    } else {
      return;
    }
  } else if (a == DB_REMOVE_ENTRY && oldActive) {
    // A deleted row counts only if it was active, and it carries its old addresses and secure
    // flag.
    takeOld();
  } else if (a == DB_ADD_ENTRY && newActive) {
    // A row inserted already active names a peer just as an update that activates one does;
    // waiting for such an update would leave the peer unknown until the next start.
  } else {
    return;
  }
  // Queued through the remote-cluster overload, which takes no group-change mark.
  m_server.EnqueueChangeEvent(CN_REMOTE_CLUSTER_SERVICE, ocInfo);
}

void ChangeMapping::certificate() {
  tracef(kSignificant, "CERTIFICATE, Pkid[%s], Action[%d]", key(), a);
  // The new server name and address are passed by reference, so the host may change them; they are
  // not read afterwards.
  std::string serverName = r.N("servername");
  std::string address = r.N("ipv4address");
  if (m_server.host().certificateRelatedToITL(info.Pkid, serverName, address,
                                              r.NInt("tkcertificatedistribution"))) {
    tracef(kSignificant, "CERTIFICATE change related to ITLFile");
    queue(CN_ITLFILEGEN);
  }
}

void ChangeMapping::certificateServiceMap() {
  // The event has no key and is an update, whatever the action.
  info.Pkid.clear();
  info.action = DB_UPDATE_ENTRY;
  tracef(kSignificant, "CERTIFICATESERVICECERTIFICATEEMAP notification");
  // The CA config file is rebuilt directly, not queued, when either the old or the new service is
  // kCertificateServiceCaConfig, so a mapping moved away from it triggers a rebuild too.
  if (r.OInt("tkcertificateservice") == kCertificateServiceCaConfig ||
      r.NInt("tkcertificateservice") == kCertificateServiceCaConfig) {
    m_server.host().buildCAConfig();
  }
  // The trust-list test uses the new service value and the first fkcertificate element.
  if (m_server.host().certificateMapRelatedToITL(r.V("fkcertificate"),
                                                 r.NInt("tkcertificateservice"))) {
    tracef(kSignificant,
           "CERTIFICATESERVICECERTIFICATEEMAP Add notification for CAPF/TELVANE certificate , "
           "Pkid[%s], Action[%d]",
           key(), a);
    queue(CN_ITLFILEGEN);
  }
}
