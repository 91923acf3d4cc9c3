// The builders' lookups over the in-memory tables and the process-wide facts they read: the
// devices a changed group row concerns and the sorted member lists of a few map tables; a
// device's vendor XML and flattened extended configuration; the trust-list role of a
// certificate, this node's and the publisher's host names, the release and roll-back flags;
// and three lookup caches. Any thread unless a function says otherwise: table reads take the
// tables' own lock per lookup, the host names have their own lock, the flags are atomic.
#pragma once

#include <atomic>
#include <list>
#include <string>

#include "generated/imdb/certificate.h"
#include "generated/imdb/device.h"
#include "generated/imdb/devicemobilitydynamic.h"
#include "generated/imdb/dialrulespatternmap.h"
#include "generated/imdb/extensionmobilitydynamic.h"
#include "generated/imdb/ntpserver.h"
#include "generated/imdb/ntpserverdatetimesettingmap.h"
#include "generated/imdb/patternparametermap.h"
#include "generated/imdb/remoteclusterservicemapdynamic.h"
#include "generated/imdb/telvanegroupmember.h"
#include "generated/imdb/vpngroupvpngatewaymap.h"
#include "xml/AutoRegTelvaneGroupCache.h"
#include "xml/ReservedDnCache.h"
#include "xml/VoiceMProfileCache.h"

class ClusterGWApiTftpPeer;

struct json_t;

class Global {
 public:
  static VoiceMProfileCache VMCache;
  static ReservedDnCache reservedDnCache;
  static AutoRegTelvaneGroupCache autoRegTelvaneGroupCache;
  static AutoRegTVSGroupCache autoRegTVSGroupCache;

  // Devices whose pre-built file depends on the changed row `id` (pkids into devPkidList,
  // which is emptied first; true when it is not empty). Configuration thread only.
  static bool Get_device_pkid_List_given_region_pkid(const std::string& id,
                                                     std::list<std::string>& devPkidList);
  static bool Get_device_pkid_List_given_datetimesetting_pkid(const std::string& id,
                                                              std::list<std::string>& devPkidList);
  static bool Get_device_pkid_List_given_srst_pkid(const std::string& id,
                                                   std::list<std::string>& devPkidList);
  static bool Get_device_pkid_List_given_telvanegroup_pkid(const std::string& id,
                                                           std::list<std::string>& devPkidList);
  static bool Get_device_pkid_List_given_location_pkid(const std::string& id,
                                                       std::list<std::string>& devPkidList);
  static bool Get_device_pkid_List_given_callingsearchspace_pkid(
      const std::string& id, std::list<std::string>& devPkidList);
  static bool Get_device_pkid_List_given_mlppdomain_pkid(const std::string& id,
                                                         std::list<std::string>& devPkidList);
  static bool Get_device_pkid_List_given_softkeytemplate_pkid(const std::string& id,
                                                              std::list<std::string>& devPkidList);
  static bool Get_device_pkid_List_given_featurecontrolpolicy_pkid(
      const std::string& id, std::list<std::string>& devPkidList);
  // Not emptied first: false when no common phone configuration references the key.
  static bool Get_device_pkid_List_given_vpngroup_pkid(const std::string& id,
                                                       std::list<std::string>& devPkidList);
  static bool Get_device_pkid_List_given_vpnprofile_pkid(const std::string& id,
                                                         std::list<std::string>& devPkidList);
  // The VPN group lookup for every group the gateway is mapped to; false when it has none.
  static bool Get_device_pkid_List_given_vpngateway_pkid(const std::string& id,
                                                         std::list<std::string>& devPkidList);
  static bool Get_VPN_device_pkid_List_given_commonphoneconfig_pkid(
      const std::string& id, std::list<std::string>& devPkidList);
  // Every device of the defaults row's model and protocol, appended; true when one matched.
  static bool Get_device_pkid_List_given_defaults_table_pkid(const std::string& id,
                                                             std::list<std::string>& devPkidList);

  // Device filters of the table scans (app_object: the result list). They take the devices
  // whose file is not built at request time, and decline every row so nothing is copied.
  static bool addDevicePkidToList(const QTFTPDB_DEVICE& row, bool& quit, void* app_object);
  static bool addAllDevicePkidToList(const QTFTPDB_DEVICE& row, const QTFTPDB_DEVICE& match_row,
                                     bool& quit, void* app_object);
  // Append the row's fkdevice unconditionally and decline the row (app_object: the list).
  static bool addDeviceMobilityDynamicFkdeviceToList(const QTFTPDB_DEVICEMOBILITYDYNAMIC& row,
                                                     bool& quit, void* app_object);
  static bool addExtensionMobilityDynamicFkdeviceToList(const QTFTPDB_EXTENSIONMOBILITYDYNAMIC& row,
                                                        bool& quit, void* app_object);

  // Member rows of a group, emptied first and sorted ascending (stable) by priority or
  // selection order; false with a trace when there are none.
  static bool Get_telvanegroupmember_List_given_fktelvanegroup(
      const std::string& id, QTFTPDB_TELVANEGROUPMEMBER_LIST& list);
  static bool Get_ntpserverdatetimesettingmap_List_given_fkdatetimesetting(
      const std::string& id, QTFTPDB_NTPSERVERDATETIMESETTINGMAP_LIST& list);
  static bool Get_vpngroupvpngatewaymap_List_given_fkvpngroup(
      const std::string& id, QTFTPDB_VPNGROUPVPNGATEWAYMAP_LIST& list);
  static bool Get_dialrulespatternmap_List_given_fkdialrules(
      const std::string& id, QTFTPDB_DIALRULESPATTERNMAP_LIST& list);
  static bool Get_patternparametermap_List_given_fkdialrulespatternmap(
      const std::string& id, QTFTPDB_PATTERNPARAMETERMAP_LIST& list);
  // The NTP server of the date/time group's first mapping; false when it has no row.
  static bool Get_ntpserver_given_fkdatetimesetting(const std::string& id,
                                                    QTFTPDB_NTPSERVER& ntpsRow);
  static bool telvanegroupmemberCompFunc(const QTFTPDB_TELVANEGROUPMEMBER& a,
                                         const QTFTPDB_TELVANEGROUPMEMBER& b);
  static bool ntpserverdatetimesettingCompFunc(const QTFTPDB_NTPSERVERDATETIMESETTINGMAP& a,
                                               const QTFTPDB_NTPSERVERDATETIMESETTINGMAP& b);
  static bool vpngroupmemberCompFunc(const QTFTPDB_VPNGROUPVPNGATEWAYMAP& a,
                                     const QTFTPDB_VPNGROUPVPNGATEWAYMAP& b);
  static bool dialrulespatternmapListCompFunc(const QTFTPDB_DIALRULESPATTERNMAP& a,
                                              const QTFTPDB_DIALRULESPATTERNMAP& b);
  static bool patternparametermapListCompFunc(const QTFTPDB_PATTERNPARAMETERMAP& a,
                                              const QTFTPDB_PATTERNPARAMETERMAP& b);

  // The device's vendor configuration XML (its 4K, then 8K, then 16K rows); the shared empty
  // text when it has none. The text is interned and lives as long as the process.
  static const std::string& Get_device_xml_given_device_pkid(const std::string& devPkid);
  // The digest user name (cut to iAuthLenMax) and password (cut to 32) of the device's digest
  // user; both empty when it has none. `devName` serves the traces only; the password never
  // reaches a trace.
  static void Get_digest_credential_given_device_pkid(const std::string& devPkid,
                                                      const std::string& devName,
                                                      std::string& authName, std::string& passwd,
                                                      unsigned iAuthLenMax);
  // Whether the directory number of device-line map row `dnpmPkid` is on two or more devices
  // (the second argument is not used).
  static bool Is_DN_Shared_given_DNPM(const std::string& dnpmPkid, const std::string& devicePkid);
  // The device's JSON configuration as flat lines; empty when it has none.
  static std::string Get_device_ExtendedConfig_given_device_pkid(const std::string& devPkid);
  // One line `<prefix> key:"value"` per string or number member, objects flattened under
  // their key, lines joined by line feeds; empty when the text does not parse.
  static std::string getExtendedConfigFromJson(const std::string& jsonString);
  static void parseJsonStruct(json_t* jsonObj, const std::string& keyStr, std::string& outputStr);
  static bool getJsonValue(json_t* jsonObj, std::string& valueStr);

  // Whether a certificate of service `tkcertificateservice` belongs in this node's trust list.
  static bool IsRoleRelatedtoITL(int certificateDisribution, int tkcertificateservice,
                                 const std::string& serverName, const std::string& ipv4Addr);
  // The same for a certificate row: its distribution, server name and IPv4 address.
  static bool IsRoleRelatedtoITL(const QTFTPDB_CERTIFICATE& certRow, int tkcertificateservice);
  // Whether a certificate's server is this node; lower-cases both texts in place.
  static bool IsCurrentNode(std::string& serverName, std::string& ipv4Address);
  // Whether the change replaces this node's own call-control certificate (service 3); lower-cases
  // both texts in place.
  static bool isRestartRequired(int certificateDisribution, int tkcertificateservice,
                                std::string& serverName, std::string& ipv4Addr);
  // Whether the changed certificate row `fkcertificate` (its new server name, IPv4 address and
  // distribution) means a rebuild of the trust list. When it replaces this node's own
  // call-control certificate, the service ends itself with SIGTERM (to be started again) and the
  // answer is false. Lower-cases both texts in place. Change-notification thread.
  static bool CheckIsCertificateRelatedtoITLFile(const std::string& fkcertificate,
                                                 std::string& ServerName, std::string& ipv4address,
                                                 int tkcertDistribution);
  // The same for a changed certificate-to-service mapping of service `tkcertificateservice`,
  // with the certificate row read from memory or else from the database.
  static bool CheckIsCertificateRelatedtoITLFile(const std::string& fkcertificate,
                                                 int tkcertificateservice);
  // The certificate row `fkcertificate`: from memory, again after a second when it is missing,
  // else from the database (a row found nowhere leaves certRow as it was). Always true.
  static bool getCertificate_given_fkcertificate(const std::string& fkcertificate,
                                                 QTFTPDB_CERTIFICATE& certRow);
  // The row from the database itself, the key bound as a parameter (the last row returned wins;
  // the distribution is left as it was). True; database errors pass as odbc::SQLException.
  static bool getCertificate_using_executeQuery(const std::string& fkcertificate,
                                                QTFTPDB_CERTIFICATE& certRow);

  // The analog gateway's default profile fragments, the regional settings of the default
  // network locale and its port details, read from the database into Axg2400Defaults (once, at
  // start-up). Database errors pass as odbc::SQLException and leave the defaults as they were.
  static void getAxg2400Defaults();
  // The content of the last scratch row "VexaAXG2400DuplicateTags"; `dupList` is unchanged
  // without one.
  static void getAxg2400DuplicateList(std::string& dupList);

  // Appends a peer for every remote cluster whose TFTP service (kind 4) is enabled, activated
  // and has at least one address: clusterId = the row's pkid, the non-empty addresses 1, 2, 3 in
  // that order, the row's secure flag. The list is not emptied first. True.
  static bool Load_RemoteClusters_Info(std::list<ClusterGWApiTftpPeer>& tftpPeerList);
  // The match function of that scan: true for the rows described there.
  static bool returnAllRowsWithIPconfigured(const QTFTPDB_REMOTECLUSTERSERVICEMAPDYNAMIC& row,
                                            const QTFTPDB_REMOTECLUSTERSERVICEMAPDYNAMIC& match,
                                            bool& quit, void* app_object);

  // At most 64 characters, lower-cased. Written at start-up, read by any thread.
  static bool set_local_host_name(const std::string& hostname);
  // The active CAPF node's name (the publisher), from the process node cache.
  static bool Get_pub_host_name();
  static std::string localHostName();
  static std::string pubHostName();
  // Whether the inactive partition's trust list could be opened for appending.
  static bool IsUpgradeFromPreRookmoor();
  // Marks database replication done; when configuration files are already cached, asks for
  // their rebuild (the replication-done event). Configuration thread.
  static bool setdbreplication_done();
  // False only for exactly "F".
  static bool setRollbackToPreRookmoorFlag(const std::string& _rollbackToPreRookmoorFlag);
  static bool getRollbackToPreRookmoorFlag() { return rollbackToPreRookmoorFlag.load(); }

  static std::atomic<bool> bUpgradeFromPreRookmoor;
  static std::atomic<bool> rollbackToPreRookmoorFlag;
  static std::atomic<bool> dbreplication_done;
};
