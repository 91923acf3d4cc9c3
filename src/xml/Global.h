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

#include "generated/imdb/device.h"
#include "generated/imdb/ntpserver.h"
#include "generated/imdb/ntpserverdatetimesettingmap.h"
#include "generated/imdb/telvanegroupmember.h"
#include "xml/AutoRegTelvaneGroupCache.h"
#include "xml/VoiceMProfileCache.h"

struct json_t;

class Global {
 public:
  static VoiceMProfileCache VMCache;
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

  // Member rows of a group, emptied first and sorted ascending (stable) by priority or
  // selection order; false with a trace when there are none.
  static bool Get_telvanegroupmember_List_given_fktelvanegroup(
      const std::string& id, QTFTPDB_TELVANEGROUPMEMBER_LIST& list);
  static bool Get_ntpserverdatetimesettingmap_List_given_fkdatetimesetting(
      const std::string& id, QTFTPDB_NTPSERVERDATETIMESETTINGMAP_LIST& list);
  // The NTP server of the date/time group's first mapping; false when it has no row.
  static bool Get_ntpserver_given_fkdatetimesetting(const std::string& id,
                                                    QTFTPDB_NTPSERVER& ntpsRow);
  static bool telvanegroupmemberCompFunc(const QTFTPDB_TELVANEGROUPMEMBER& a,
                                         const QTFTPDB_TELVANEGROUPMEMBER& b);
  static bool ntpserverdatetimesettingCompFunc(const QTFTPDB_NTPSERVERDATETIMESETTINGMAP& a,
                                               const QTFTPDB_NTPSERVERDATETIMESETTINGMAP& b);

  // The device's vendor configuration XML (its 4K, then 8K, then 16K rows); the shared empty
  // text when it has none. The text is interned and lives as long as the process.
  static const std::string& Get_device_xml_given_device_pkid(const std::string& devPkid);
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
  // Whether a certificate's server is this node; lower-cases both texts in place.
  static bool IsCurrentNode(std::string& serverName, std::string& ipv4Address);

  // At most 64 characters, lower-cased. Written at start-up, read by any thread.
  static bool set_local_host_name(const std::string& hostname);
  // The active CAPF node's name (the publisher), from the process node cache.
  static bool Get_pub_host_name();
  static std::string localHostName();
  static std::string pubHostName();
  // Whether the inactive partition's trust list could be opened for appending.
  static bool IsUpgradeFromPreRookmoor();
  // False only for exactly "F".
  static bool setRollbackToPreRookmoorFlag(const std::string& _rollbackToPreRookmoorFlag);
  static bool getRollbackToPreRookmoorFlag() { return rollbackToPreRookmoorFlag.load(); }

  static std::atomic<bool> bUpgradeFromPreRookmoor;
  static std::atomic<bool> rollbackToPreRookmoorFlag;
  static std::atomic<bool> dbreplication_done;
};
