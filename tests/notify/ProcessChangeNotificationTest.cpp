// The mapping of table changes to rebuild events: a table of cases (table, action, old and new
// columns → the events queued, with their keys, tables and group-change mark), an update of
// every registered table with its event and table id, then the cases that look rows up in memory
// or ask the service.
#include <gtest/gtest.h>

#include <chrono>
#include <list>
#include <map>

#include "HostLock.h"
#include "NotifyTestSupport.h"
#include "imdb/CDBString.h"

namespace qtftp::test {
namespace {

// One event a test expects to find in the server's queue: its type, the row key it names, and the
// table id it carries. An empty key is used where the expected event names no row, as for
// softkeytemplatedefault and the remote-cluster row.
struct Expected {
  CHANGE_NOTIFY type;
  // Either the changed row's own pkid or a key reached through one of its foreign-key columns,
  // such as fkvpngateway 'gw' for a vpngatewaycertificatemap row.
  std::string key;
  // Usually the index of the table that changed, but the index of another table where the event is
  // for a linked row (a vpngatewaycertificatemap change expects 108), and -1 in the remote-cluster
  // entry.
  int tableId;
};

// One row of the parameter table: a change to a named table with its action letter ('I', 'U', 'D',
// or 'Q' in the query case), the row's columns before and after, the events it should queue in
// order, and whether it should set the server's group-change mark.
struct MappingCase {
  const char* name;
  const char* table;
  const char* action;
  // Left empty for inserts, just as newColumns is left empty for deletes; each case passes both
  // lists to changeText unchanged.
  Columns oldColumns;
  Columns newColumns;
  // An empty list means the change must queue nothing, and the size check in expectEvents makes
  // that exact.
  std::vector<Expected> events;
  // False unless a case lists true, so a case without it also checks that groupChange() reports no
  // group change.
  bool mark = false;
};

// Lets gtest print a failing parameter by its case name rather than as raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const MappingCase& c) { return out << c.name; }

// Shared setup for both suites: each test gets its own server, whose host records what the server
// asks of it into m_seen so that tests can assert on those requests.
class MappingFixture {
 protected:
  // gtest builds a new fixture object for every test and every parameter, so no server state or
  // recorded call carries over from one test to the next.
  MappingFixture() {
    HostLock::install();
    // The host is built from m_seen, and the tests rely on this link: flags they set on m_seen
    // after construction (secure, certificateRelated) change how later changes are handled, and
    // requests the host records (refreshes, rollbackValues, caBuilds) are read back from it.
    m_server.setHost(std::make_unique<RecordingHost>(m_seen));
  }
  // Sends one change the way a notification reaches the server; events it queues stay in the
  // server until drain is called, which lets a test send several changes and then check them
  // together.
  void process(const std::string& text) {
    // The text is wrapped in a CDBString because ProcessChangeNotification takes the notification
    // in that form.
    CDBString xml(text);
    m_server.ProcessChangeNotification(xml);
  }

  // Declared before m_server, so it is constructed first and destroyed last, and it outlives the
  // host the server owns.
  RecordingHost::Seen m_seen;
  CQtftpChangeNotifyServer m_server;
};

// Value-parameterized suite over kMappingCases; MappingFixture is the first base, so its
// constructor runs before gtest's test base is constructed.
class MappingTest : public MappingFixture, public testing::TestWithParam<MappingCase> {};

// The events queued, in order, with their types, keys and tables.
void expectEvents(const std::vector<QueuedEvent>& events, const std::vector<Expected>& expected) {
  // The sizes are compared with ASSERT so the loop never indexes past either vector; the index
  // streamed into each check below names the event that differs.
  ASSERT_EQ(events.size(), expected.size());
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].type, expected[i].type) << i;
    EXPECT_EQ(events[i].key, expected[i].key) << i;
    EXPECT_EQ(events[i].tableId, expected[i].tableId) << i;
  }
}

// Each case sends exactly one change, then checks the group-change mark and the drained queue, so
// a case expecting no events also requires the mark to stay false.
TEST_P(MappingTest, QueuesTheEventsOfTheChange) {
  const MappingCase& c = GetParam();
  process(changeText(c.table, c.action, c.oldColumns, c.newColumns));
  // The mark is read after process and before drain, while the change's events are still queued.
  EXPECT_EQ(m_server.groupChange(), c.mark);
  expectEvents(drain(m_server), c.events);
}

// clang-format off
const MappingCase kMappingCases[] = {
  {"DevicePoolUpdate", "devicepool", "U", {{"pkid", "dp"}, {"name", "a"}, {"resettoggle", "f"}},
   {{"pkid", "dp"}, {"name", "b"}, {"resettoggle", "f"}}, {{CN_GROUP, "dp", 31}}},
  {"DevicePoolResetOnly", "devicepool", "U", {{"pkid", "dp"}, {"resettoggle", "f"}},
   {{"pkid", "dp"}, {"resettoggle", "t"}}, {}},
  {"DevicePoolResetWithOtherChanges", "devicepool", "U",
   {{"pkid", "dp"}, {"name", "a"}, {"resettoggle", "f"}},
   {{"pkid", "dp"}, {"name", "b"}, {"resettoggle", "t"}}, {}},
  {"DevicePoolInsert", "devicepool", "I", {}, {{"pkid", "dp"}}, {}},
  {"DefaultsUpdateSetsTheMark", "defaults", "U", {{"pkid", "df"}, {"inactiveloadid", "a"}},
   {{"pkid", "df"}, {"inactiveloadid", "b"}}, {{CN_GROUP, "df", 23}}, true},
  {"SoftkeyInsert", "softkeytemplate", "I", {}, {{"pkid", "sk"}}, {{CN_SOFTKEY, "sk", 87}}},
  {"SoftkeyReset", "softkeytemplate", "U", {{"pkid", "sk"}, {"resettoggle", "f"}},
   {{"pkid", "sk"}, {"resettoggle", "t"}}, {}},
  {"FeatureControlPolicyDelete", "featurecontrolpolicy", "D", {{"pkid", "fp"}}, {},
   {{CN_FEATURECONTROLPOLICY, "fp", 51}}},
  {"TelvaneAutoRegistrationWhileNotSecure", "telvane", "U",
   {{"pkid", "cm"}, {"autoregistrationstartdn", "1000"}},
   {{"pkid", "cm"}, {"autoregistrationstartdn", "2000"}}, {{CN_GROUP, "cm", 11}}, true},
  {"TelvanePortCaseOnly", "telvane", "U", {{"pkid", "cm"}, {"sipport", "Abc"}},
   {{"pkid", "cm"}, {"sipport", "aBC"}}, {}},
  {"TelvaneInsert", "telvane", "I", {}, {{"pkid", "cm"}}, {}},
  {"TelvaneGroupDefaultFlag", "telvanegroup", "U", {{"pkid", "tg"}, {"tftpdefault", "f"}},
   {{"pkid", "tg"}, {"tftpdefault", "t"}}, {{CN_GROUP, "tg", 12}}},
  {"TelvaneGroupMemberPriority", "telvanegroupmember", "U",
   {{"pkid", "m"}, {"fktelvanegroup", "tg"}, {"priority", "1"}},
   {{"pkid", "m"}, {"fktelvanegroup", "tg"}, {"priority", "2"}}, {{CN_GROUP, "tg", 13}}, true},
  {"SoftkeyDefaultIsAGroupChangeWithoutKey", "softkeytemplatedefault", "U",
   {{"pkid", "sd"}, {"fksoftkeytemplate", "a"}}, {{"pkid", "sd"}, {"fksoftkeytemplate", "b"}},
   {{CN_GROUP, "", 88}}},
  {"VpnGatewayCertificateMapIsAGatewayChange", "vpngatewaycertificatemap", "D",
   {{"pkid", "vm"}, {"fkvpngateway", "gw"}}, {}, {{CN_GROUP, "gw", 108}}},
  {"CommonPhoneConfigXml", "commonphoneconfigxml", "U", {{"pkid", "x"}, {"fkcommonphoneconfig", "c"}, {"xml", "a"}},
   {{"pkid", "x"}, {"fkcommonphoneconfig", "c"}, {"xml", "b"}}, {{CN_GROUP_VENDORCONFIG, "c", 20}}},
  {"DialRuleInsert", "dialrules", "I", {}, {{"pkid", "dr"}, {"tkdialpattern", "2"}},
   {{CN_DIALRULE, "dr", 38}}},
  {"DialRulesPatternMap", "dialrulespatternmap", "I", {}, {{"pkid", "pm"}, {"fkdialrules", "dr"}},
   {{CN_DIALRULE_INFO, "dr", 39}}},
  {"ApplicationDialRule", "applicationdialrule", "U", {{"pkid", "ad"}, {"name", "a"}},
   {{"pkid", "ad"}, {"name", "b"}}, {{CN_NONCONFIGFILES, "ad", 4}}},
  {"ServiceProfileDetail", "ucserviceprofiledetail", "D",
   {{"pkid", "pd"}, {"fkucserviceprofile", "sp"}}, {}, {{CN_SERVICE_PROFILE, "sp", 102}}},
  {"EndUserWithNewServiceProfile", "enduser", "U", {{"pkid", "u"}, {"fkucserviceprofile", "a"}},
   {{"pkid", "u"}, {"fkucserviceprofile", "b"}}, {{CN_ENDUSER, "u", 46}, {CN_SERVICE_PROFILE, "u", 46}}},
  {"EndUserOtherChange", "enduser", "U", {{"pkid", "u"}, {"firstname", "a"}},
   {{"pkid", "u"}, {"firstname", "b"}}, {{CN_ENDUSER, "u", 46}}},
  {"WifiHotspot", "wifihotspotprofile", "I", {}, {{"pkid", "w"}}, {{CN_WLAN, "w", 113}}},
  {"FeatureConfig", "featureconfig", "U", {{"pkid", "f"}, {"paramvalue", "1"}},
   {{"pkid", "f"}, {"paramvalue", "2"}}, {{CN_FEATURECONFIG, "f", 50}}},
  {"AlarmConfig", "alarmconfig", "U", {{"pkid", "al"}, {"x", "1"}}, {{"pkid", "al"}, {"x", "2"}},
   {{CN_SERVICEABILITY, "al", 1}}},
  {"AuthzKeys", "authzkeys", "I", {}, {{"pkid", "k"}}, {{CN_AUTHZ_KEYS, "k", 6}}},
  {"MgcpMember", "mgcpdevicemember", "I", {}, {{"pkid", "mm"}, {"fkmgcp", "gw"}},
   {{CN_UNIT_INFO, "gw", 59}}},
  {"MgcpInsert", "mgcp", "I", {}, {{"pkid", "gw"}}, {{CN_UNIT, "gw", 58}}},
  {"MgcpResetNotInMemoryIsQueued", "mgcp", "U", {{"pkid", "gw"}, {"resettoggle", "f"}},
   {{"pkid", "gw"}, {"resettoggle", "t"}}, {{CN_UNIT, "gw", 58}}},
  {"ProcessConfigSecurityOn", "processconfig", "U",
   {{"pkid", "pc"}, {"paramname", "ClusterSecurityMode"}, {"paramvalue", "0"}},
   {{"pkid", "pc"}, {"paramname", "ClusterSecurityMode"}, {"paramvalue", "1"}},
   {{CN_PROCESSCONFIG, "pc", 72}, {CN_CTL_MONITOR, "pc", 72}, {CN_ITLFILEGEN, "pc", 72}}},
  {"ProcessConfigSecurityOff", "processconfig", "U",
   {{"pkid", "pc"}, {"paramname", "ClusterSecurityMode"}, {"paramvalue", "1"}},
   {{"pkid", "pc"}, {"paramname", "ClusterSecurityMode"}, {"paramvalue", "0"}},
   {{CN_PROCESSCONFIG, "pc", 72}, {CN_ITLFILEGEN, "pc", 72}}},
  {"ProcessConfigOtherParameter", "processconfig", "U",
   {{"pkid", "pc"}, {"paramname", "MaximumServingThreadCount"}, {"paramvalue", "1"}},
   {{"pkid", "pc"}, {"paramname", "MaximumServingThreadCount"}, {"paramvalue", "2"}},
   {{CN_PROCESSCONFIG, "pc", 72}}},
  {"ProcessConfigInsert", "processconfig", "I", {}, {{"pkid", "pc"}}, {}},
  {"TftpServiceNode", "processnodeservice", "U", {{"pkid", "ns"}, {"tkservice", "1"}, {"x", "1"}},
   {{"pkid", "ns"}, {"tkservice", "1"}, {"x", "2"}}, {{CN_SERVICEABILITY, "ns", 74}}},
  {"CapfServiceActivated", "processnodeservice", "U",
   {{"pkid", "ns"}, {"tkservice", "19"}, {"isactive", "f"}},
   {{"pkid", "ns"}, {"tkservice", "19"}, {"isactive", "t"}}, {{CN_GROUP, "ns", 74}}},
  {"OtherServiceNode", "processnodeservice", "U", {{"pkid", "ns"}, {"tkservice", "7"}, {"isactive", "f"}},
   {{"pkid", "ns"}, {"tkservice", "7"}, {"isactive", "t"}}, {}},
  {"ItlResetRequested", "globalsetting", "U", {{"pkid", "gs"}, {"tkglobalsetting", "57"}, {"settingvalue", "0"}},
   {{"pkid", "gs"}, {"tkglobalsetting", "57"}, {"settingvalue", "1"}}, {{CN_ITL_RESET, "gs", 52}}},
  {"ItlResetCleared", "globalsetting", "U", {{"pkid", "gs"}, {"tkglobalsetting", "57"}, {"settingvalue", "1"}},
   {{"pkid", "gs"}, {"tkglobalsetting", "57"}, {"settingvalue", "0"}}, {}},
  {"DefaultXmlSetting", "globalsetting", "U", {{"pkid", "gs"}, {"tkglobalsetting", "45"}, {"settingvalue", "0"}},
   {{"pkid", "gs"}, {"tkglobalsetting", "45"}, {"settingvalue", "1"}}, {{CN_DEFAULT_XML, "gs", 52}}},
  {"RestartFlagIgnored", "globalsetting", "U", {{"pkid", "gs"}, {"tkglobalsetting", "58"}, {"settingvalue", "0"}},
   {{"pkid", "gs"}, {"tkglobalsetting", "58"}, {"settingvalue", "1"}}, {}},
  {"Setting56Ignored", "globalsetting", "U", {{"pkid", "gs"}, {"tkglobalsetting", "56"}, {"settingvalue", "0"}},
   {{"pkid", "gs"}, {"tkglobalsetting", "56"}, {"settingvalue", "1"}}, {}},
  {"DefaultXmlSetting49", "globalsetting", "U", {{"pkid", "gs"}, {"tkglobalsetting", "49"}, {"settingvalue", "0"}},
   {{"pkid", "gs"}, {"tkglobalsetting", "49"}, {"settingvalue", "1"}}, {{CN_DEFAULT_XML, "gs", 52}}},
  {"DefaultXmlSetting45Unchanged", "globalsetting", "U", {{"pkid", "gs"}, {"tkglobalsetting", "45"}, {"settingvalue", "1"}},
   {{"pkid", "gs"}, {"tkglobalsetting", "45"}, {"settingvalue", "1"}}, {}},
  {"DefaultXmlSetting49Unchanged", "globalsetting", "U", {{"pkid", "gs"}, {"tkglobalsetting", "49"}, {"settingvalue", "1"}},
   {{"pkid", "gs"}, {"tkglobalsetting", "49"}, {"settingvalue", "1"}}, {}},
  {"Setting44Ignored", "globalsetting", "U", {{"pkid", "gs"}, {"tkglobalsetting", "44"}, {"settingvalue", "0"}},
   {{"pkid", "gs"}, {"tkglobalsetting", "44"}, {"settingvalue", "1"}}, {}},
  {"Setting46Ignored", "globalsetting", "U", {{"pkid", "gs"}, {"tkglobalsetting", "46"}, {"settingvalue", "0"}},
   {{"pkid", "gs"}, {"tkglobalsetting", "46"}, {"settingvalue", "1"}}, {}},
  {"Setting48Ignored", "globalsetting", "U", {{"pkid", "gs"}, {"tkglobalsetting", "48"}, {"settingvalue", "0"}},
   {{"pkid", "gs"}, {"tkglobalsetting", "48"}, {"settingvalue", "1"}}, {}},
  {"Setting50Ignored", "globalsetting", "U", {{"pkid", "gs"}, {"tkglobalsetting", "50"}, {"settingvalue", "0"}},
   {{"pkid", "gs"}, {"tkglobalsetting", "50"}, {"settingvalue", "1"}}, {}},
  {"AutoRegistrationEnabled", "deviceautoreg", "U", {{"pkid", "ar"}, {"enable", "f"}},
   {{"pkid", "ar"}, {"enable", "t"}}, {{CN_DEFAULT_XML, "ar", 27}}},
  {"DeviceRowsNeedNoEvent", "device", "U", {{"pkid", "d"}, {"name", "a"}}, {{"pkid", "d"}, {"name", "b"}}, {}},
  {"LocationIsIgnored", "location", "U", {{"pkid", "l"}, {"name", "a"}}, {{"pkid", "l"}, {"name", "b"}}, {}},
  {"NotRegisteredTable", "appserver", "I", {}, {{"pkid", "a"}}, {}},
  {"QueryRecord", "devicepool", "Q", {}, {{"pkid", "dp"}}, {}},
  {"SubscribedEnabledQuillonService", "quillonservice", "I", {},
   {{"pkid", "q"}, {"enterprisesubscription", "t"}, {"enabled", "t"}}, {{CN_GROUP, "q", 92}}},
  {"NotSubscribedQuillonServiceInsert", "quillonservice", "I", {},
   {{"pkid", "q"}, {"enterprisesubscription", "f"}, {"enabled", "t"}}, {}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Tables, MappingTest, testing::ValuesIn(kMappingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Plain fixture for the tests that store rows in memory or set host flags before sending their
// changes.
class ProcessChangeNotificationTest : public MappingFixture, public testing::Test {};

// One update of a row keyed "k" of every table whose changes the server maps (column x goes from
// 1 to 2, besides the columns named), with the events it queues; checked against the server's
// table of registered names and the entry's table indexes.
struct RegisteredTable {
  // The table name as it appears in a change, in lower case, and also the key of the name-to-index
  // map built in the test.
  const char* table;
  // The index expected from both FindTableName2TableIndex lookups; it is also the tableId of
  // events that name the changed row itself.
  int index;
  // Extra columns inserted between pkid 'k' and x in the old row; foreign keys here ('ad', 'gw',
  // 'pm', 'd1') point at rows the test stores before its loop.
  Columns before;
  Columns after;
  // Expected for the update in which x goes from 1 to 2. The key is 'k' when the event names the
  // changed row, another key when the server follows a foreign key (e.g. analogaccess reaches mgcp
  // 'gw' under 58), and empty where no key is carried.
  std::vector<Expected> events;
  bool mark = false;
};

// clang-format off
const RegisteredTable kRegisteredTables[] = {
  {"alarmconfig", 1, {}, {}, {{CN_SERVICEABILITY, "k", 1}}},
  {"analogaccess", 2, {{"fkdevice", "ad"}}, {{"fkdevice", "ad"}}, {{CN_UNIT, "gw", 58}}},
  {"analogaccessport", 3, {{"fkdevice", "ad"}}, {{"fkdevice", "ad"}}, {{CN_UNIT, "gw", 58}}},
  {"applicationdialrule", 4, {}, {}, {{CN_NONCONFIGFILES, "k", 4}}},
  {"authzkeys", 6, {}, {}, {{CN_AUTHZ_KEYS, "k", 6}}},
  {"blfdirectedcallpark", 7, {}, {}, {}},
  {"blfspeeddial", 8, {}, {}, {}},
  {"callingsearchspace", 9, {}, {}, {}},
  {"callingsearchspacemember", 10, {}, {}, {}},
  {"telvane", 11, {{"sipport", "5060"}}, {{"sipport", "5061"}}, {{CN_GROUP, "k", 11}}, true},
  {"telvanegroup", 12, {{"tftpdefault", "f"}}, {{"tftpdefault", "t"}}, {{CN_GROUP, "k", 12}}},
  {"telvanegroupmember", 13, {{"fktelvanegroup", "tg"}, {"priority", "1"}},
   {{"fktelvanegroup", "tg"}, {"priority", "2"}}, {{CN_GROUP, "tg", 13}}, true},
  {"certificate", 14, {}, {}, {{CN_ITLFILEGEN, "k", 14}}},
  {"certificatehashmap", 15, {}, {}, {}},
  {"certificateservicecertificatemap", 16, {{"fkcertificate", "c"}, {"tkcertificateservice", "3"}},
   {{"fkcertificate", "c"}, {"tkcertificateservice", "3"}}, {{CN_ITLFILEGEN, "", 16}}},
  {"commondeviceconfig", 18, {}, {}, {{CN_GROUP, "k", 18}}},
  {"commonphoneconfig", 19, {}, {}, {{CN_GROUP, "k", 19}}},
  {"commonphoneconfigxml", 20, {{"fkcommonphoneconfig", "c"}}, {{"fkcommonphoneconfig", "c"}},
   {{CN_GROUP_VENDORCONFIG, "c", 20}}},
  {"datetimesetting", 22, {}, {}, {{CN_GROUP, "k", 22}}},
  {"defaults", 23, {}, {}, {{CN_GROUP, "k", 23}}, true},
  {"device", 25, {}, {}, {}},
  {"deviceaddonmodulemap", 26, {}, {}, {}},
  {"deviceautoreg", 27, {{"enable", "f"}}, {{"enable", "t"}}, {{CN_DEFAULT_XML, "k", 27}}},
  {"devicemobilitydynamic", 29, {}, {}, {}},
  {"devicenumplanmap", 30, {}, {}, {}},
  {"devicepool", 31, {}, {}, {{CN_GROUP, "k", 31}}},
  {"deviceprivacydynamic", 32, {}, {}, {}},
  {"devicerelatedversionstamp", 33, {}, {}, {}},
  {"devicetftpdynamic", 34, {}, {}, {}},
  {"devicexml16k", 35, {}, {}, {}},
  {"devicexml4k", 36, {}, {}, {}},
  {"devicexml8k", 37, {}, {}, {}},
  {"dialrules", 38, {}, {}, {{CN_DIALRULE, "k", 38}}},
  {"dialrulespatternmap", 39, {{"fkdialrules", "dr"}}, {{"fkdialrules", "dr"}},
   {{CN_DIALRULE_INFO, "dr", 39}}},
  {"digitalaccessbri", 40, {{"fkdevice", "ad"}}, {{"fkdevice", "ad"}}, {{CN_UNIT, "gw", 58}}},
  {"digitalaccesspri", 41, {{"fkdevice", "ad"}}, {{"fkdevice", "ad"}}, {{CN_UNIT, "gw", 58}}},
  {"digitalaccesst1", 42, {{"fkdevice", "ad"}}, {{"fkdevice", "ad"}}, {{CN_UNIT, "gw", 58}}},
  {"digitalaccesst1port", 43, {{"fkdevice", "ad"}}, {{"fkdevice", "ad"}}, {{CN_UNIT, "gw", 58}}},
  {"emccdynamic", 44, {}, {}, {}},
  {"emremotedynamic", 45, {}, {}, {}},
  {"enduser", 46, {}, {}, {{CN_ENDUSER, "k", 46}}},
  {"enduserdevicemap", 47, {}, {}, {}},
  {"enterprisephoneconfigxml", 48, {}, {}, {{CN_GROUP_VENDORCONFIG, "k", 48}}},
  {"extensionmobilitydynamic", 49, {}, {}, {}},
  {"featureconfig", 50, {}, {}, {{CN_FEATURECONFIG, "k", 50}}},
  {"featurecontrolpolicy", 51, {}, {}, {{CN_FEATURECONTROLPOLICY, "k", 51}}},
  {"globalsetting", 52, {{"tkglobalsetting", "45"}, {"settingvalue", "0"}},
   {{"tkglobalsetting", "45"}, {"settingvalue", "1"}}, {{CN_DEFAULT_XML, "k", 52}}},
  {"location", 56, {}, {}, {}},
  {"mediamixer", 57, {}, {}, {}},
  {"mgcp", 58, {}, {}, {{CN_UNIT, "k", 58}}},
  {"mgcpdevicemember", 59, {{"fkmgcp", "gw"}}, {{"fkmgcp", "gw"}}, {{CN_UNIT_INFO, "gw", 59}}},
  {"mgcpslotconfig", 60, {{"fkmgcp", "gw"}}, {{"fkmgcp", "gw"}}, {{CN_UNIT_INFO, "gw", 60}}},
  {"mlppdomain", 61, {}, {}, {{CN_GROUP, "k", 61}}},
  {"ntpserver", 65, {}, {}, {{CN_GROUP, "k", 65}}, true},
  {"ntpserverdatetimesettingmap", 66, {}, {}, {{CN_GROUP, "k", 66}}, true},
  {"numplan", 67, {}, {}, {}},
  {"patternparametermap", 69, {{"fkdialrulespatternmap", "pm"}},
   {{"fkdialrulespatternmap", "pm"}}, {{CN_DIALRULE_INFO, "dr", 69}}},
  {"phonebutton", 70, {}, {}, {}},
  {"phonetemplate", 71, {}, {}, {{CN_GROUP, "k", 71}}},
  {"processconfig", 72, {{"paramname", "MaximumServingThreadCount"}, {"paramvalue", "1"}},
   {{"paramname", "MaximumServingThreadCount"}, {"paramvalue", "2"}},
   {{CN_PROCESSCONFIG, "k", 72}}},
  {"processnode", 73, {}, {}, {{CN_GROUP, "k", 73}}, true},
  {"processnodeservice", 74, {{"tkservice", "1"}}, {{"tkservice", "1"}},
   {{CN_SERVICEABILITY, "k", 74}}},
  {"productsupportsfeature", 75, {}, {}, {}},
  {"region", 77, {}, {}, {}},
  {"remoteclusterservicemapdynamic", 79,
   {{"tkinterclusterservice", "4"}, {"enabled", "f"}, {"isremoteactivated", "t"}},
   {{"tkinterclusterservice", "4"}, {"enabled", "t"}, {"isremoteactivated", "t"}},
   {{CN_REMOTE_CLUSTER_SERVICE, "", -1}}},
  {"remotedestination", 80, {}, {}, {}},
  {"remotedestinationdynamic", 81, {}, {}, {}},
  {"resourceprioritydefaultnamespace", 82, {{"fkresourceprioritynamespace", "rn"}},
   {{"fkresourceprioritynamespace", "rn"}}, {{CN_GROUP, "rn", 83}}},
  {"resourceprioritynamespace", 83, {}, {}, {{CN_GROUP, "k", 83}}},
  {"routepartition", 84, {}, {}, {}},
  {"securityprofile", 85, {}, {}, {{CN_GROUP, "k", 85}}},
  {"sipprofile", 86, {}, {}, {{CN_GROUP, "k", 86}}},
  {"softkeytemplate", 87, {}, {}, {{CN_SOFTKEY, "k", 87}}},
  {"softkeytemplatedefault", 88, {}, {}, {{CN_GROUP, "", 88}}},
  {"speeddial", 89, {}, {}, {}},
  {"srst", 90, {}, {}, {{CN_GROUP, "k", 90}}},
  {"quillon", 91, {}, {}, {}},
  {"quillonservice", 92, {{"enterprisesubscription", "t"}, {"enabled", "t"}},
   {{"enterprisesubscription", "t"}, {"enabled", "t"}}, {{CN_GROUP, "k", 92}}},
  {"quillonsubscribedservice", 93, {}, {}, {}},
  {"typegroupversionstamp", 94, {}, {}, {}},
  {"ucservice", 100, {}, {}, {{CN_SERVICE_PROFILE, "p1", 100}}},
  {"ucserviceprofile", 101, {}, {}, {{CN_SERVICE_PROFILE, "k", 101}}},
  {"ucserviceprofiledetail", 102, {{"fkucserviceprofile", "p2"}}, {{"fkucserviceprofile", "p2"}},
   {{CN_SERVICE_PROFILE, "p2", 102}}},
  {"ucserviceprofiledetailxml", 103, {{"fkucserviceprofiledetail", "d1"}},
   {{"fkucserviceprofiledetail", "d1"}}, {{CN_SERVICE_PROFILE, "p1", 103}}},
  {"ucservicexml", 104, {{"fkucservice", "k"}}, {{"fkucservice", "k"}},
   {{CN_SERVICE_PROFILE, "p1", 104}}},
  {"voicemessagingpilot", 106, {}, {}, {{CN_GROUP, "k", 106}}, true},
  {"voicemessagingprofile", 107, {}, {}, {{CN_GROUP, "k", 107}}, true},
  {"vpngateway", 108, {}, {}, {{CN_GROUP, "k", 108}}},
  {"vpngatewaycertificatemap", 109, {{"fkvpngateway", "gw"}}, {{"fkvpngateway", "gw"}},
   {{CN_GROUP, "gw", 108}}},
  {"vpngroup", 110, {}, {}, {{CN_GROUP, "k", 110}}},
  {"vpngroupvpngatewaymap", 111, {{"fkvpngroup", "vg"}}, {{"fkvpngroup", "vg"}},
   {{CN_GROUP, "vg", 110}}},
  {"vpnprofile", 112, {}, {}, {{CN_GROUP, "k", 112}}},
  {"wifihotspotprofile", 113, {}, {}, {{CN_WLAN, "k", 113}}},
  {"wirelesslanprofilegroup", 115, {}, {}, {{CN_WLAN, "k", 115}}},
};
// clang-format on

TEST_F(ProcessChangeNotificationTest, EveryRegisteredTableQueuesItsEventUnderItsTableId) {
  // The rows the mapping looks up in memory.
  storeRow(changeText("mgcp", "I", {}, {{"pkid", "gw"}, {"tkproduct", "7"}}));
  // Links device 'ad' to gateway 'gw', which is stored just above, so the access tables keyed by
  // fkdevice 'ad' (analogaccess and the digital access ones) queue CN_UNIT for 'gw' under the mgcp
  // index 58.
  storeRow(changeText("mgcpdevicemember", "I", {},
                      {{"pkid", "mm"}, {"fkmgcp", "gw"}, {"fkdevice", "ad"}}));
  // Lets patternparametermap, whose fkdialrulespatternmap is 'pm', resolve to dial rule 'dr' while
  // keeping its own table id 69.
  storeRow(changeText("dialrulespatternmap", "I", {}, {{"pkid", "pm"}, {"fkdialrules", "dr"}}));
  // Detail 'd1' ties service 'k' to profile 'p1' through fkucservice_1. That is why ucservice 'k',
  // ucserviceprofiledetailxml naming 'd1', and ucservicexml naming service 'k' all expect
  // CN_SERVICE_PROFILE for 'p1'.
  storeRow(changeText("ucserviceprofiledetail", "I", {},
                      {{"pkid", "d1"}, {"fkucservice_1", "k"}, {"fkucserviceprofile", "p1"}}));
  // Set before the loop, so certificate 'k' is handled while the host reports it as
  // certificate-related, and certificateservicecertificatemap with service 3 queues its
  // CN_ITLFILEGEN as the table expects.
  m_seen.certificateRelated = true;

  // Collects every table name the loop sends, with its index, for the registration check that
  // follows the loop.
  std::map<std::string, int> tables;
  for (const RegisteredTable& t : kRegisteredTables) {
    // Names the table in any failure raised within this iteration.
    SCOPED_TRACE(t.table);
    tables.emplace(t.table, t.index);
    // Each row is pkid 'k', then the entry's own columns, then x. For telvane the old row is pkid
    // k, sipport 5060, x 1 and the new row is pkid k, sipport 5061, x 2, so only x and what the
    // entry itself changes differ.
    Columns before = {{"pkid", "k"}};
    before.insert(before.end(), t.before.begin(), t.before.end());
    before.emplace_back("x", "1");
    Columns after = {{"pkid", "k"}};
    after.insert(after.end(), t.after.begin(), t.after.end());
    after.emplace_back("x", "2");
    // Every entry is sent as an update; inserts, deletes and reset-only updates are covered by the
    // mapping cases and the tests below.
    process(changeText(t.table, "U", before, after));
    // Entries that do not list mark expect false, so this checks both the tables that set the mark
    // and those that must leave it unset.
    EXPECT_EQ(m_server.groupChange(), t.mark);
    // Draining after each table stops events of one table from being counted against the next.
    expectEvents(drain(m_server), t.events);
  }
  // After all tables have been sent, exactly one refresh was asked of the host: the ucservicexml
  // update, for table 104 with a where clause on its key 'k'.
  EXPECT_EQ(m_seen.refreshes, (std::vector<std::pair<int, std::string>>{{104, " where pkid='k'"}}));

  // Every table the server registers is in the table above under the entry's index, and no other.
  std::list<std::string> names;
  // Fills names with the entry's registered table names; the loop below requires each name to be
  // known to the server exactly when it is listed in kRegisteredTables.
  QTFTPDB_CNFEntry::getListOfTableNameInLowerCase(names);
  size_t registered = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Starts at -1 so the comparison with row->second is only made after a lookup that succeeded.
    int index = -1;
    const bool mapped = CQtftpChangeNotifyServer::FindTableName2TableIndex(name.c_str(), index);
    const auto row = tables.find(name);
    // ASSERT ends this iteration on a mismatch, so row is never dereferenced while it equals
    // end().
    ASSERT_EQ(mapped, row != tables.end());
    if (mapped) {
      ++registered;
      EXPECT_EQ(index, row->second);
      // Value-initialized, then set by the entry's own lookup; the cast lets it be compared as an
      // int with the server's index.
      QTFTPDB_CNFTableIndex entryIndex{};
      ASSERT_TRUE(QTFTPDB_CNFEntry::FindTableName2TableIndex(name.c_str(), entryIndex));
      EXPECT_EQ(static_cast<int>(entryIndex), index);
    }
  }
  // Both counts must be 94. registered counts the entry's names that the server maps, and
  // tables.size() counts the distinct names sent above, so together they show the two lists hold
  // the same set of names.
  EXPECT_EQ(registered, 94u);
  EXPECT_EQ(tables.size(), 94u);
}

// An autoregistration DN change on a telvane row, which queues CN_GROUP in the mapping table while
// not secure, queues nothing once the host reports secure mode.
TEST_F(ProcessChangeNotificationTest, TelvaneAutoRegistrationIsIgnoredWhileSecure) {
  // Set before process, so the change is handled while the host reports secure.
  m_seen.secure = true;
  process(changeText("telvane", "U", {{"pkid", "cm"}, {"autoregistrationenddn", "1"}},
                     {{"pkid", "cm"}, {"autoregistrationenddn", "2"}}));
  EXPECT_TRUE(drain(m_server).empty());
}

// A server row whose every column has a value of its own: a change of any one port, or of the
// node, alone rebuilds the group files (one CN_GROUP with the group-change mark); a change of any
// other column of the row alone does not.
TEST_F(ProcessChangeNotificationTest, EachPortOfTheServerAloneRebuildsTheGroupFiles) {
  // Every column has its own distinct value, so appending '9' to one of them changes only that
  // column and no other.
  const Columns row = {{"pkid", "cm"},
                       {"ctiid", "1"},
                       {"description", "desc"},
                       {"ethernetphoneport", "2000"},
                       {"fklbmgroup", "lbm"},
                       {"fkprocessnode", "node"},
                       {"mgcpkeepaliveport", "2428"},
                       {"mgcplistenport", "2427"},
                       {"name", "cm-a"},
                       {"resettoggle", "f"},
                       {"sipoauthmraport", "5091"},
                       {"sipoauthport", "5090"},
                       {"sipport", "5060"},
                       {"sipsecuredport", "5061"},
                       {"tkreset", "0"}};
  // Each column paired with whether a change to it alone must rebuild: the eight port and
  // fkprocessnode columns do, and the five other columns listed do not.
  const std::pair<const char*, bool> columns[] = {
      {"ethernetphoneport", true}, {"fkprocessnode", true},  {"mgcpkeepaliveport", true},
      {"mgcplistenport", true},    {"sipport", true},        {"sipoauthport", true},
      {"sipoauthmraport", true},   {"sipsecuredport", true}, {"ctiid", false},
      {"description", false},      {"fklbmgroup", false},    {"name", false},
      {"tkreset", false},
  };
  // Every pass starts again from the same old row and changes one column, e.g. sipport 5060 →
  // 50609, so the server sees a single-column difference.
  for (const auto& [column, rebuilds] : columns) {
    SCOPED_TRACE(column);
    Columns after = row;
    // Edits the copy by reference; row itself stays as it is for the next pass.
    for (auto& [name, value] : after) {
      if (name == column) {
        value += "9";
      }
    }
    process(changeText("telvane", "U", row, after));
    // A rebuilding change must also set the group-change mark, and a change that does not rebuild
    // must leave it false.
    EXPECT_EQ(m_server.groupChange(), rebuilds);
    expectEvents(drain(m_server),
                 rebuilds ? std::vector<Expected>{{CN_GROUP, "cm", 11}} : std::vector<Expected>{});
  }
}

// A change to the roll-back parameter passes its new value to the host and queues the
// process-config event followed by the trust-list event.
TEST_F(ProcessChangeNotificationTest, RollBackParameterSetsTheFlagAndAsksForTrustLists) {
  process(
      changeText("processconfig", "U",
                 {{"pkid", "pc"}, {"paramname", "RollBackToPreRookmoor"}, {"paramvalue", "T"}},
                 {{"pkid", "pc"}, {"paramname", "RollBackToPreRookmoor"}, {"paramvalue", "F"}}));
  // Only the new value 'F' is passed, and only once; the old 'T' is not.
  EXPECT_EQ(m_seen.rollbackValues, std::vector<std::string>{"F"});
  const auto events = drain(m_server);
  // The order is checked as well: CN_PROCESSCONFIG first, then CN_ITLFILEGEN.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].type, CN_PROCESSCONFIG);
  EXPECT_EQ(events[1].type, CN_ITLFILEGEN);
}

// Disabling an active row for service 4 queues one removal that carries the old addresses and the
// old security flag; the same change for service 3 queues nothing.
TEST_F(ProcessChangeNotificationTest, RemoteClusterDeactivationCarriesTheOldAddresses) {
  const Columns old = {{"pkid", "rc"},
                       {"tkinterclusterservice", "4"},
                       {"enabled", "t"},
                       {"isremoteactivated", "t"},
                       {"remoteipaddr1", "10.1.1.1"},
                       {"remoteipaddr2", "10.1.1.2"},
                       {"isclustersecure", "t"}};
  Columns now = old;
  // Index 2 is 'enabled', which goes from t to f. Index 1 is the service, which the second pair of
  // rows sets to 3 in both old and new, so in both changes only enabled differs.
  now[2].second = "f";
  process(changeText("remoteclusterservicemapdynamic", "U", old, now));
  Columns other = old;
  other[1].second = "3";
  Columns otherNow = now;
  otherNow[1].second = "3";
  process(changeText("remoteclusterservicemapdynamic", "U", other, otherNow));
  // Both changes are drained together, so the count covers both of them: one event from service 4
  // and none from service 3.
  const auto events = drain(m_server);
  ASSERT_EQ(events.size(), 1u) << "service 3 is no TFTP service";
  EXPECT_EQ(events[0].type, CN_REMOTE_CLUSTER_SERVICE);
  // The event identifies the row through oc (its pkid, a remove action and the old values) while
  // its key stays empty.
  EXPECT_EQ(events[0].oc.Pkid, "rc");
  EXPECT_EQ(events[0].oc.action, DB_REMOVE_ENTRY);
  EXPECT_EQ(events[0].oc.tftpServer1OldIP, "10.1.1.1");
  EXPECT_EQ(events[0].oc.tftpServer2OldIP, "10.1.1.2");
  EXPECT_EQ(events[0].oc.isClusterSecureOld, "t");
  EXPECT_TRUE(events[0].key.empty());
}

// Whether a remote cluster's TFTP service row names a peer, before and after: an insert of an
// active row adds the peer like the update that activates one, a delete of an active row removes
// it, and rows that are not active, or not the TFTP service, change no peer.
TEST_F(ProcessChangeNotificationTest, RemoteClusterRowsAddAndRemovePeersWhenActive) {
  const auto row = [](const char* service, const char* enabled, const char* activated) {
    return Columns{{"pkid", "rc"},
                   {"tkinterclusterservice", service},
                   {"enabled", enabled},
                   {"isremoteactivated", activated},
                   {"remoteipaddr1", "10.1.1.1"},
                   {"isclustersecure", "f"}};
  };
  // One change, with whether it queues an event and, when it does, the peer action and old address
  // the event must carry.
  struct Case {
    const char* name;
    const char* action;
    Columns oldColumns;
    Columns newColumns;
    bool queued;
    // Only checked when queued is true; for cases that queue nothing it is a placeholder.
    DbUpdateAction peerAction;
    const char* oldAddress;  // the address the removal names
  };
  // An insert or delete counts only for a row that is service 4, enabled and activated; an update
  // counts when it turns a row into one, as 'update activating' does by setting enabled from f to
  // t.
  const Case cases[] = {
      {"insert active", "I", {}, row("4", "t", "t"), true, DB_ADD_ENTRY, ""},
      {"insert disabled", "I", {}, row("4", "f", "t"), false, DB_ADD_ENTRY, ""},
      {"insert not activated", "I", {}, row("4", "t", "f"), false, DB_ADD_ENTRY, ""},
      {"insert of another service", "I", {}, row("3", "t", "t"), false, DB_ADD_ENTRY, ""},
      {"update activating", "U", row("4", "f", "t"), row("4", "t", "t"), true, DB_ADD_ENTRY, ""},
      {"delete active", "D", row("4", "t", "t"), {}, true, DB_REMOVE_ENTRY, "10.1.1.1"},
      {"delete disabled", "D", row("4", "f", "t"), {}, false, DB_REMOVE_ENTRY, ""},
  };
  // All cases share one server; draining after each case empties the queue, so every case is
  // checked on its own.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    process(changeText("remoteclusterservicemapdynamic", c.action, c.oldColumns, c.newColumns));
    const auto events = drain(m_server);
    ASSERT_EQ(events.size(), c.queued ? 1u : 0u);
    if (c.queued) {
      EXPECT_EQ(events[0].type, CN_REMOTE_CLUSTER_SERVICE);
      EXPECT_EQ(events[0].oc.Pkid, "rc");
      EXPECT_EQ(events[0].oc.action, c.peerAction);
      // Additions carry an empty old address; only the delete of an active row names 10.1.1.1.
      EXPECT_EQ(events[0].oc.tftpServer1OldIP, c.oldAddress);
    }
  }
}

// A ucservice change fans out through every stored detail row that names the service in
// fkucservice_2, with one CN_SERVICE_PROFILE queued per detail.
TEST_F(ProcessChangeNotificationTest, UcServiceQueuesOneEventPerProfileDetail) {
  // d1 and d2 point at profiles named like themselves, and d3 points at p1, so the expected keys
  // are d1, d2 and p1.
  for (const char* detail : {"d1", "d2", "d3"}) {
    storeRow(changeText("ucserviceprofiledetail", "I", {},
                        {{"pkid", detail},
                         {"fkucservice_2", "svc"},
                         {"fkucserviceprofile", std::string(detail) == "d3" ? "p1" : detail}}));
  }
  process(changeText("ucservice", "U", {{"pkid", "svc"}, {"name", "a"}},
                     {{"pkid", "svc"}, {"name", "b"}}));
  // A multiset, because the test does not fix the order in which the details are found, while a
  // duplicated key would still make the comparison fail.
  std::multiset<std::string> keys;
  for (const auto& e : drain(m_server)) {
    EXPECT_EQ(e.type, CN_SERVICE_PROFILE);
    keys.insert(e.key);
  }
  // Three distinct keys from three details, all linked through fkucservice_2, whereas the
  // registered-table test linked its detail through fkucservice_1.
  EXPECT_EQ(keys, (std::multiset<std::string>{"d1", "d2", "p1"}));
}

// A ucservicexml insert maps to the profile of the detail that names its service. Only the key
// 'x-1' is re-read through the host; the key that holds quotes is not.
TEST_F(ProcessChangeNotificationTest, UcServiceXmlIsReReadOnlyWithAPlainKey) {
  storeRow(changeText("ucserviceprofiledetail", "I", {},
                      {{"pkid", "d1"}, {"fkucservice_1", "svc"}, {"fkucserviceprofile", "p"}}));
  process(changeText("ucservicexml", "I", {}, {{"pkid", "x-1"}, {"fkucservice", "svc"}}));
  process(changeText("ucservicexml", "I", {}, {{"pkid", "x' OR '1'='1"}, {"fkucservice", "svc"}}));
  // One refresh, for table 104 with a where clause built from 'x-1'; the second key never reaches
  // the host.
  ASSERT_EQ(m_seen.refreshes.size(), 1u);
  EXPECT_EQ(m_seen.refreshes[0], (std::pair<int, std::string>{104, " where pkid='x-1'"}));
  const auto events = drain(m_server);
  // Both inserts resolve to profile 'p', and the queue holds a single event for it.
  ASSERT_EQ(events.size(), 1u) << "both map to the profile; the second scrubs the first";
  EXPECT_EQ(events[0].key, "p");
}

// A pattern parameter row is resolved through the stored pattern-map row 'pm' to dial rule 'dr'; a
// row naming a pattern map not held in memory queues nothing.
TEST_F(ProcessChangeNotificationTest, PatternParameterFindsItsDialRuleInMemory) {
  storeRow(changeText("dialrulespatternmap", "I", {}, {{"pkid", "pm"}, {"fkdialrules", "dr"}}));
  process(changeText("patternparametermap", "I", {},
                     {{"pkid", "pp"}, {"fkdialrulespatternmap", "pm"}}));
  process(changeText("patternparametermap", "I", {},
                     {{"pkid", "pq"}, {"fkdialrulespatternmap", "none"}}));
  const auto events = drain(m_server);
  // Only the 'pm' row queues an event; the one naming 'none' adds none.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, CN_DIALRULE_INFO);
  EXPECT_EQ(events[0].key, "dr");
}

// Device 'ad' belongs to two gateways through two member rows, so one change to an access row
// queues a CN_UNIT for each gateway, filled from that gateway's stored row.
TEST_F(ProcessChangeNotificationTest, AccessDeviceQueuesOneUnitPerGateway) {
  // gw1 carries product 30312 and protocol 5, which its event's info must copy; gw2 has different
  // values, which keeps the two events apart.
  storeRow(changeText("mgcp", "I", {},
                      {{"pkid", "gw1"}, {"tkproduct", "30312"}, {"tkdeviceprotocol", "5"}}));
  storeRow(changeText("mgcp", "I", {},
                      {{"pkid", "gw2"}, {"tkproduct", "7"}, {"tkdeviceprotocol", "6"}}));
  storeRow(changeText("mgcpdevicemember", "I", {},
                      {{"pkid", "m1"}, {"fkmgcp", "gw1"}, {"fkdevice", "ad"}}));
  storeRow(changeText("mgcpdevicemember", "I", {},
                      {{"pkid", "m2"}, {"fkmgcp", "gw2"}, {"fkdevice", "ad"}}));
  process(changeText("analogaccess", "U", {{"pkid", "a"}, {"fkdevice", "ad"}, {"x", "1"}},
                     {{"pkid", "a"}, {"fkdevice", "ad"}, {"x", "2"}}));
  const auto events = drain(m_server);
  ASSERT_EQ(events.size(), 2u);
  std::set<std::string> gateways;
  for (const auto& e : events) {
    EXPECT_EQ(e.type, CN_UNIT);
    // Both events carry the mgcp index 58, not the analogaccess index 2.
    EXPECT_EQ(e.tableId, 58);
    // Expected to be zero in both events; neither stored gateway row has a tkdeviceprofile column.
    EXPECT_EQ(e.info.tkdeviceprofile, 0);
    gateways.insert(e.key);
    if (e.key == "gw1") {
      EXPECT_EQ(e.info.Model, 30312);
      EXPECT_EQ(e.info.Proto, 5);
    }
  }
  // Compared as a set, because the order of the two events is not asserted.
  EXPECT_EQ(gateways, (std::set<std::string>{"gw1", "gw2"}));
}

// Reset-only updates of mgcp rows held in memory: the row with product 30312 still queues CN_UNIT,
// while the row with product 7 queues nothing. The mapping case MgcpResetNotInMemoryIsQueued shows
// that a row not held in memory is queued.
TEST_F(ProcessChangeNotificationTest, AnalogGatewayResetIsStillQueuedOtherResetsAreNot) {
  storeRow(changeText("mgcp", "I", {}, {{"pkid", "axg"}, {"tkproduct", "30312"}}));
  storeRow(changeText("mgcp", "I", {}, {{"pkid", "plain"}, {"tkproduct", "7"}}));
  // Both updates change only resettoggle, from f to t, so the product of each stored row is the
  // only difference between the two.
  for (const char* key : {"axg", "plain"}) {
    process(changeText("mgcp", "U", {{"pkid", key}, {"resettoggle", "f"}},
                       {{"pkid", key}, {"resettoggle", "t"}}));
  }
  const auto events = drain(m_server);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, "axg");
}

// A certificate service map row for service 67 triggers one CA build through the host and queues
// nothing. With the certificate-related flag then set, a service-3 row and a certificate update
// each ask for the trust list, and one CN_ITLFILEGEN keyed 'c' remains.
TEST_F(ProcessChangeNotificationTest, CertificateServiceMapOf67RebuildsCaConfigAtOnce) {
  process(changeText("certificateservicecertificatemap", "I", {},
                     {{"pkid", "cs"}, {"fkcertificate", "c"}, {"tkcertificateservice", "67"}}));
  // The build happens during process itself, so it is counted before anything is drained.
  EXPECT_EQ(m_seen.caBuilds, 1);
  EXPECT_TRUE(drain(m_server).empty());
  m_seen.certificateRelated = true;
  process(changeText("certificateservicecertificatemap", "I", {},
                     {{"pkid", "cs"}, {"fkcertificate", "c"}, {"tkcertificateservice", "3"}}));
  process(changeText("certificate", "U", {{"pkid", "c"}, {"x", "1"}}, {{"pkid", "c"}, {"x", "2"}}));
  const auto events = drain(m_server);
  // The mapping-row event carries an empty key, so the surviving event is the one from the
  // certificate update, keyed 'c'.
  ASSERT_EQ(events.size(), 1u) << "the second trust-list event scrubs the first";
  EXPECT_EQ(events[0].type, CN_ITLFILEGEN);
  EXPECT_EQ(events[0].key, "c");
}

// Measures time around process: the insert must not return before 50 ms have passed, and by then
// its single CN_WLAN event is already queued.
TEST_F(ProcessChangeNotificationTest, WirelessLanGroupWaitsBeforeQueuing) {
  // steady_clock is monotonic, so a change to the system clock during the test cannot shorten the
  // measured wait.
  const auto start = std::chrono::steady_clock::now();
  process(changeText("wirelesslanprofilegroup", "I", {}, {{"pkid", "wl"}}));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  const auto events = drain(m_server);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, CN_WLAN);
}

// Table lookups ignore case ('CERTIFICATE' finds 14), a failed lookup leaves its out value as it
// was, and getDbAction accepts a lower-case letter but not a whole word.
TEST_F(ProcessChangeNotificationTest, RegisteredTableLookupIgnoresCase) {
  int index = -1;
  EXPECT_TRUE(CQtftpChangeNotifyServer::FindTableName2TableIndex("CERTIFICATE", index));
  EXPECT_EQ(index, 14);
  // Reset to -7 so that an unchanged -7 after the failed lookup shows it did not write its out
  // value.
  index = -7;
  EXPECT_FALSE(CQtftpChangeNotifyServer::FindTableName2TableIndex("appserver", index));
  EXPECT_EQ(index, -7);
  // 'i' maps to DB_ADD_ENTRY, so the action letter is also accepted in lower case, while 'UPDATE'
  // yields CNF_DB_INVALID_ENTRY.
  EXPECT_EQ(CQtftpChangeNotifyServer::getDbAction("i"), DB_ADD_ENTRY);
  EXPECT_EQ(CQtftpChangeNotifyServer::getDbAction("UPDATE"), CNF_DB_INVALID_ENTRY);
}

}  // namespace
}  // namespace qtftp::test
