// The eleven tables of users and mobility (end users and their devices, extension mobility,
// cross-cluster logins, device mobility and privacy, remote destinations and remote clusters):
// what each table's own rules add to the shared behaviour: memory figures and column
// statistics, the order of the row image, merged, suffix-fed and text indexes, change records
// and the SQL texts of the restore.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>

#include "HostLock.h"
#include "TableTestSupport.h"
#include "generated/imdb/Registry.h"

namespace {

using namespace qtftp::test;  // NOLINT: the table tests' helpers

// Its length of 36 is the 36 term in each of the memory sums expected below.
const std::string kPkid = "6f1c0a52-1111-2222-3333-444455556666";  // 36 characters

// The eleven tables these tests touch. They are cleared before each test and before each index
// case.
const QTFTPDB_AllTableIndex kTables[] = {qtftpdb_table_enduser_e,
                                         qtftpdb_table_enduserdevicemap_e,
                                         qtftpdb_table_extensionmobilitydynamic_e,
                                         qtftpdb_table_emccdynamic_e,
                                         qtftpdb_table_emremotedynamic_e,
                                         qtftpdb_table_devicemobilitydynamic_e,
                                         qtftpdb_table_deviceprivacydynamic_e,
                                         qtftpdb_table_remotedestination_e,
                                         qtftpdb_table_remotedestinationdynamic_e,
                                         qtftpdb_table_remotecluster_e,
                                         qtftpdb_table_remoteclusterservicemapdynamic_e};

void clearAll() {
  for (QTFTPDB_AllTableIndex index : kTables) {
    qtftpdb_get_table(index).clear();
  }
}

// Each test starts with the eleven tables empty.
class UserTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostLock::install();
    clearAll();
  }
};

TEST_F(UserTablesTest, MemoryFiguresAndColumnStatisticsOfEachTable) {
  // Each case gives a table's default-record figures: schema id, own size, virtual size, and the
  // column names its statistics report. recordFigures asks column_sizes for every column, so a
  // name is listed only if that column reports a figure. The device privacy table reports none.
  const RecordFiguresCase cases[] = {
      {"enduser",
       recordFigures<QTFTPDB_ENDUSER>,
       {228,
        688,
        100,
        {"assocpc",
         "building",
         "conferencenowaccesscode",
         "department",
         "directoryuri",
         "discoveryuseridentity",
         "displayname",
         "facsimiletelephonenumber",
         "firstname",
         "homephone",
         "keypadenteredalternateidentifier",
         "lastname",
         "mailid",
         "manager",
         "middlename",
         "mobile",
         "nickname",
         "ocsprimaryuseraddress",
         "pager",
         "passwordreverse",
         "site",
         "telephonenumber",
         "title",
         "uniqueidentifier",
         "userid"}}},
      {"enduserdevicemap", recordFigures<QTFTPDB_ENDUSERDEVICEMAP>, {229, 61, 40, {"description"}}},
      {"extensionmobilitydynamic",
       recordFigures<QTFTPDB_EXTENSIONMOBILITYDYNAMIC>,
       {444, 155, 220, {"versionstamp"}}},
      {"emccdynamic",
       recordFigures<QTFTPDB_EMCCDYNAMIC>,
       {520,
        382,
        40,
        {"addonmoduleinfo", "devicename", "geolocationinfo", "locationname", "md5hash", "publickey",
         "remotesipsrstip", "remotesipsrstipv6", "remotesrstip", "remotesrstoption"}}},
      {"emremotedynamic",
       recordFigures<QTFTPDB_EMREMOTEDYNAMIC>,
       {521,
        252,
        20,
        {"emuri", "lastremoteuserid", "remoteclusterid", "remoteuserid", "temptftp1v4",
         "temptftp1v6", "temptftp2v4", "temptftp2v6", "versionstamp"}}},
      {"devicemobilitydynamic",
       recordFigures<QTFTPDB_DEVICEMOBILITYDYNAMIC>,
       {436, 60, 40, {"versionstamp"}}},
      {"deviceprivacydynamic", recordFigures<QTFTPDB_DEVICEPRIVACYDYNAMIC>, {435, 36, 20, {}}},
      {"remotedestination", recordFigures<QTFTPDB_REMOTEDESTINATION>, {452, 88, 140, {"name"}}},
      {"remotedestinationdynamic",
       recordFigures<QTFTPDB_REMOTEDESTINATIONDYNAMIC>,
       {481, 75, 20, {"destination"}}},
      {"remotecluster",
       recordFigures<QTFTPDB_REMOTECLUSTER>,
       {524, 120, 0, {"clusterid", "description", "fullyqualifiedname", "version"}}},
      {"remoteclusterservicemapdynamic",
       recordFigures<QTFTPDB_REMOTECLUSTERSERVICEMAPDYNAMIC>,
       {525, 164, 20, {"remoteipaddr1", "remoteipaddr2", "remoteipaddr3", "remoteserverslist"}}},
  };
  expectRecordFigures(cases);

  // A row stands once under a value that two columns of a merged index hold; the user id is
  // indexed as text although the record keeps its own copy.
  auto login = keyed<QTFTPDB_EXTENSIONMOBILITYDYNAMIC>(kPkid);
  login.fkdevice_m = interned("phone");
  login.fkdevice_currentloginprofile_m = interned("phone");
  login.fkenduser_m = interned("user");
  login.fkenduser_lastlogin_m = interned("last");
  auto user = keyed<QTFTPDB_ENDUSER>(kPkid);
  user.userid_m = "jdoe";
  auto destination = keyed<QTFTPDB_REMOTEDESTINATION>(kPkid);
  destination.fkdevice_dualmode_m = interned("dev");
  destination.fkdevice_sipline_m = interned("dev");
  destination.fkdevice_ctird_m = interned("ctird");
  // Each pair is what one insert adds: the table's own memory count first, then the growth of its
  // virtual count over its own count.
  const std::pair<size_t, size_t> stored[] = {
      addedByStoring(qtftpdb_get_extensionmobilitydynamic_table(), login),
      addedByStoring(qtftpdb_get_enduser_table(), user),
      addedByStoring(qtftpdb_get_remotedestination_table(), destination),
  };
  // The 4 in the user's sum is the length of "jdoe", and the user's virtual growth is the record's
  // 100 alone. The virtual additions 5, 5, 4, 4 and 3, 3, 5 are the lengths of the interned values
  // set: "phone" counts once for each column holding it. For example, the login adds
  // 28+155+36+8+36 = 263 to its memory count and 220+18 = 238 to its virtual one.
  const std::pair<size_t, size_t> expected[] = {
      {28 + 155 + 36 + 8 + 12 * 3, 220 + 5 + 5 + 4 + 4},
      {28 + 688 + 36 + 4 + 8 + 12, 100},
      {28 + 88 + 36 + 8 + 12 * 2, 140 + 3 + 3 + 5},
  };
  // The trace index tells which of the three stores differs.
  for (size_t i = 0; i < std::size(stored); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(stored[i], expected[i]);
  }
}

TEST_F(UserTablesTest, RowImagesWriteEveryColumnInMemberOrder) {
  // The example row of the device map's description, written and read back.
  auto map = keyed<QTFTPDB_ENDUSERDEVICEMAP>("k1");
  map.defaultprofile_m = true;
  map.fkdevice_m = interned("d1");
  map.tkuserassociation_m = 1;
  std::string xml;
  ASSERT_EQ(map.to_xml(xml), 0);
  // Columns follow member order after the pkid. A true flag is written as t, and the trailing line
  // feed is part of the record.
  EXPECT_EQ(xml,
            "<msg><type>QTFTPDB</type><table>enduserdevicemap</table><action>Q</action><time>0"
            "</time><old><pkid>k1</pkid><defaultprofile>t</defaultprofile><description>null"
            "</description><fkdevice>d1</fkdevice><fkenduser>null</fkenduser><tkuserassociation>1"
            "</tkuserassociation></old></msg>\n");
  QTFTPDB_ENDUSERDEVICEMAP back;
  ASSERT_EQ(back.from_xml(xml), 0);
  // Reading the text back must give a record equal to the one written, including the interned
  // pointers.
  EXPECT_EQ(back, map);

  // Each default record's text must equal the text that queryRecord builds from these words, in
  // this order. Texts and interned keys read null, numbers 0 and flags f.
  const TextCase cases[] = {
      textCase<QTFTPDB_EXTENSIONMOBILITYDYNAMIC>(
          "pkid:null allowcticontrolflag:f ctiidbase:0 datetimestamp:0 "
          "fkcallingsearchspace_emcc:null fkcallingsearchspace_restrict:null fkdevice:null "
          "fkdevice_currentloginprofile:null fkenduser:null fkenduser_lastlogin:null "
          "fkfeaturecontrolpolicy:null fkmatrix_presence:null fkmlppdomain:null "
          "fkphonetemplate:null fksoftkeytemplate:null ignorepi:f lastnumplanindex:0 "
          "loginduration:0 logintime:0 mismatchedlogin:f tkbarge:0 tkdndoption:0 tkpreemption:0 "
          "tkringsetting_dnd:0 tkstatus_alwaysuseprimeline:0 tkstatus_alwaysuseprimelineforvm:0 "
          "tkstatus_joinacrosslines:0 tkstatus_mlppindicationstatus:0 tkuserlocale:0 "
          "userholdmohaudiosourceid:0 versionstamp:null"),
      textCase<QTFTPDB_EMCCDYNAMIC>(
          "pkid:null addonmoduleinfo:null datetimestamp:0 devicename:null fkdevice:null "
          "fksecurityprofile:null geolocationinfo:null locationname:null locationpkid:null "
          "locationremoteclusterpkid:null md5hash:null publickey:null remotesipsrstip:null "
          "remotesipsrstipv6:null remotesipsrstport:0 remotesrstip:null remotesrstoption:null "
          "remotesrstport:0 sipoauthflag:f tftpencryptedflag:f tkclass:0 tkdeviceprotocol:0 "
          "tkdevicesecuritymode:0 tkipaddressingmode:0 tkkeyauthority:0 tkmodel:0 tkproduct:0 "
          "tkstatus_allowipv6autoconfigforphones:0 "
          "tkstatus_allowipv6duplicateaddressdetection:0 tkstatus_ipv6acceptredirectmessages:0 "
          "tkstatus_ipv6replymulticastechorequest:0 tktransport:0"),
      textCase<QTFTPDB_EMREMOTEDYNAMIC>(
          "pkid:null datetimestamp:0 emuri:null fkdevice:null lastremoteuserid:null logintime:0 "
          "remoteclusterid:null remoteuserid:null temptftp1v4:null temptftp1v6:null "
          "temptftp2v4:null temptftp2v6:null versionstamp:null"),
      textCase<QTFTPDB_DEVICEMOBILITYDYNAMIC>(
          "pkid:null datetimestamp:0 fkdevice:null fkdevicepool_devicemobility:null "
          "versionstamp:null"),
      textCase<QTFTPDB_DEVICEPRIVACYDYNAMIC>(
          "pkid:null datetimestamp:0 fkdevice:null tkstatus_callinfoprivate:0"),
      textCase<QTFTPDB_REMOTEDESTINATION>(
          "pkid:null fkdevice_ctird:null fkdevice_dualmode:null fkdevice_mobilesmartclient:null "
          "fkdevice_remotedestinationtemplate:null fkdevice_sipline:null fkmobilityprofile:null "
          "fktodaccess:null name:null tktimezone:0 tkvmavoidancepolicy:0 "
          "tkvmavoidancepolicy_dvor:0"),
      textCase<QTFTPDB_REMOTEDESTINATIONDYNAMIC>(
          "pkid:null answertoolatetimer:0 answertoosoontimer:0 datetimestamp:0 "
          "delaybeforeringingcell:0 destination:null enablesinglenumberreach:f "
          "fkremotedestination:null ismobilephone:f ispreferredrd:f transactionid:0"),
      textCase<QTFTPDB_REMOTECLUSTER>(
          "pkid:null clusterid:null description:null fullyqualifiedname:null version:null"),
      textCase<QTFTPDB_REMOTECLUSTERSERVICEMAPDYNAMIC>(
          "pkid:null datetimestamp:0 enabled:f fkremotecluster:null isclustersecure:f "
          "isremoteactivated:f overrideserviceaddress:f remoteipaddr1:null remoteipaddr2:null "
          "remoteipaddr3:null remoteport:0 remoteserverslist:null remotetrunkpkid:null "
          "tkinterclusterservice:0"),
  };
  expectTextCases(cases);

  // The end user's 48 columns: 26 own texts and 5 interned ones written "null", 9 ints "0",
  // 8 flags "f", with enableprzs kept out of alphabetical place.
  const TextCase user = textCase<QTFTPDB_ENDUSER>("");
  EXPECT_TRUE(user.readsBack);
  // columnsHolding searches only after <old> and counts matches between a closing angle bracket
  // and the next opening tag. So <time>0</time> is never counted, and a column holding 10 would
  // not count as 0. The three counts add to 31+9+8 = 48.
  EXPECT_EQ(columnsHolding(user.text, "null"), 31u);
  EXPECT_EQ(columnsHolding(user.text, "0"), 9u);
  EXPECT_EQ(columnsHolding(user.text, "f"), 8u);
  // The row image starts with the pkid and then the first columns in alphabetical order.
  EXPECT_NE(user.text.find("<old><pkid>null</pkid><allowcticontrolflag>f</allowcticontrolflag>"
                           "<assocpc>null</assocpc>"),
            std::string::npos);
  // enableprzs sits between enablecalendarpresence and enableemcc, which is not its alphabetical
  // place.
  EXPECT_NE(user.text.find("<enablecalendarpresence>f</enablecalendarpresence><enableprzs>f"
                           "</enableprzs><enableemcc>f</enableemcc>"),
            std::string::npos);
  // The user id and userrank close the image.
  EXPECT_NE(user.text.find("<userid>null</userid><userrank>0</userrank></old>"), std::string::npos);
}

TEST_F(UserTablesTest, IndexesTakeTheirColumnAsItIs) {
  // With this false, checkIndex expects "Mixed-1" and "MIXED-1" to find one row each and "mixed-1"
  // to find none.
  constexpr bool kExact = false;
  // A name for the trace and a check for each index, so a failure names the index that broke.
  const struct {
    const char* index;
    std::function<void()> check;
  } cases[] = {
      {"enduser fkdirectorypluginconfig",
       [] {
         checkIndex(qtftpdb_get_enduser_table(), &QTFTPDB_ENDUSER::fkdirectorypluginconfig_m,
                    &QTFTPDB_ENDUSER_TABLE::build_list_given_fkdirectorypluginconfig, kExact);
       }},
      {"enduser fkucserviceprofile",
       [] {
         checkIndex(qtftpdb_get_enduser_table(), &QTFTPDB_ENDUSER::fkucserviceprofile_m,
                    &QTFTPDB_ENDUSER_TABLE::build_list_given_fkucserviceprofile, kExact);
       }},
      {"enduser fkucuserprofile",
       [] {
         checkIndex(qtftpdb_get_enduser_table(), &QTFTPDB_ENDUSER::fkucuserprofile_m,
                    &QTFTPDB_ENDUSER_TABLE::build_list_given_fkucuserprofile, kExact);
       }},
      {"enduser fkcallingsearchspace from the restrict column",
       [] {
         // The index named fkcallingsearchspace is fed by the restrict column. Setting only that
         // member is enough for the lookup to find the row.
         checkIndex(qtftpdb_get_enduser_table(), &QTFTPDB_ENDUSER::fkcallingsearchspace_restrict_m,
                    &QTFTPDB_ENDUSER_TABLE::build_list_given_fkcallingsearchspace, kExact);
       }},
      {"enduser fkmatrix from the presence column",
       [] {
         // The fkmatrix index takes its values from the presence column.
         checkIndex(qtftpdb_get_enduser_table(), &QTFTPDB_ENDUSER::fkmatrix_presence_m,
                    &QTFTPDB_ENDUSER_TABLE::build_list_given_fkmatrix, kExact);
       }},
      {"enduser userid as text",
       [] {
         // The user id is a plain text member, so checkIndex assigns it directly instead of
         // through the dictionary.
         checkIndex(qtftpdb_get_enduser_table(), &QTFTPDB_ENDUSER::userid_m,
                    &QTFTPDB_ENDUSER_TABLE::build_list_given_userid, kExact);
       }},
      {"enduserdevicemap fkdevice",
       [] {
         checkIndex(qtftpdb_get_enduserdevicemap_table(), &QTFTPDB_ENDUSERDEVICEMAP::fkdevice_m,
                    &QTFTPDB_ENDUSERDEVICEMAP_TABLE::build_list_given_fkdevice, kExact);
       }},
      {"enduserdevicemap fkenduser",
       [] {
         checkIndex(qtftpdb_get_enduserdevicemap_table(), &QTFTPDB_ENDUSERDEVICEMAP::fkenduser_m,
                    &QTFTPDB_ENDUSERDEVICEMAP_TABLE::build_list_given_fkenduser, kExact);
       }},
      {"extensionmobilitydynamic fkdevice from the logged-in profile",
       [] {
         // Only the logged-in-profile column is set here. The fkdevice column keeps its default,
         // and the shared fkdevice index must still find the row by the profile alone.
         checkIndex(qtftpdb_get_extensionmobilitydynamic_table(),
                    &QTFTPDB_EXTENSIONMOBILITYDYNAMIC::fkdevice_currentloginprofile_m,
                    &QTFTPDB_EXTENSIONMOBILITYDYNAMIC_TABLE::build_list_given_fkdevice, kExact);
       }},
      {"extensionmobilitydynamic fkenduser from the last login",
       [] {
         // The fkenduser index is checked through the last-login column alone.
         checkIndex(qtftpdb_get_extensionmobilitydynamic_table(),
                    &QTFTPDB_EXTENSIONMOBILITYDYNAMIC::fkenduser_lastlogin_m,
                    &QTFTPDB_EXTENSIONMOBILITYDYNAMIC_TABLE::build_list_given_fkenduser, kExact);
       }},
      {"extensionmobilitydynamic fkmlppdomain",
       [] {
         checkIndex(qtftpdb_get_extensionmobilitydynamic_table(),
                    &QTFTPDB_EXTENSIONMOBILITYDYNAMIC::fkmlppdomain_m,
                    &QTFTPDB_EXTENSIONMOBILITYDYNAMIC_TABLE::build_list_given_fkmlppdomain, kExact);
       }},
      {"extensionmobilitydynamic fksoftkeytemplate",
       [] {
         checkIndex(qtftpdb_get_extensionmobilitydynamic_table(),
                    &QTFTPDB_EXTENSIONMOBILITYDYNAMIC::fksoftkeytemplate_m,
                    &QTFTPDB_EXTENSIONMOBILITYDYNAMIC_TABLE::build_list_given_fksoftkeytemplate,
                    kExact);
       }},
      {"extensionmobilitydynamic fkfeaturecontrolpolicy",
       [] {
         checkIndex(
             qtftpdb_get_extensionmobilitydynamic_table(),
             &QTFTPDB_EXTENSIONMOBILITYDYNAMIC::fkfeaturecontrolpolicy_m,
             &QTFTPDB_EXTENSIONMOBILITYDYNAMIC_TABLE::build_list_given_fkfeaturecontrolpolicy,
             kExact);
       }},
      {"extensionmobilitydynamic fkcallingsearchspace from the cross-cluster column",
       [] {
         // The fkcallingsearchspace index of this table is fed by the cross-cluster column.
         checkIndex(qtftpdb_get_extensionmobilitydynamic_table(),
                    &QTFTPDB_EXTENSIONMOBILITYDYNAMIC::fkcallingsearchspace_emcc_m,
                    &QTFTPDB_EXTENSIONMOBILITYDYNAMIC_TABLE::build_list_given_fkcallingsearchspace,
                    kExact);
       }},
      {"extensionmobilitydynamic fkmatrix from the presence column",
       [] {
         checkIndex(qtftpdb_get_extensionmobilitydynamic_table(),
                    &QTFTPDB_EXTENSIONMOBILITYDYNAMIC::fkmatrix_presence_m,
                    &QTFTPDB_EXTENSIONMOBILITYDYNAMIC_TABLE::build_list_given_fkmatrix, kExact);
       }},
      {"extensionmobilitydynamic fkphonetemplate",
       [] {
         checkIndex(qtftpdb_get_extensionmobilitydynamic_table(),
                    &QTFTPDB_EXTENSIONMOBILITYDYNAMIC::fkphonetemplate_m,
                    &QTFTPDB_EXTENSIONMOBILITYDYNAMIC_TABLE::build_list_given_fkphonetemplate,
                    kExact);
       }},
      {"emccdynamic fkdevice",
       [] {
         checkIndex(qtftpdb_get_emccdynamic_table(), &QTFTPDB_EMCCDYNAMIC::fkdevice_m,
                    &QTFTPDB_EMCCDYNAMIC_TABLE::build_list_given_fkdevice, kExact);
       }},
      {"emccdynamic fksecurityprofile",
       [] {
         checkIndex(qtftpdb_get_emccdynamic_table(), &QTFTPDB_EMCCDYNAMIC::fksecurityprofile_m,
                    &QTFTPDB_EMCCDYNAMIC_TABLE::build_list_given_fksecurityprofile, kExact);
       }},
      {"emremotedynamic fkdevice",
       [] {
         checkIndex(qtftpdb_get_emremotedynamic_table(), &QTFTPDB_EMREMOTEDYNAMIC::fkdevice_m,
                    &QTFTPDB_EMREMOTEDYNAMIC_TABLE::build_list_given_fkdevice, kExact);
       }},
      {"devicemobilitydynamic fkdevice",
       [] {
         checkIndex(qtftpdb_get_devicemobilitydynamic_table(),
                    &QTFTPDB_DEVICEMOBILITYDYNAMIC::fkdevice_m,
                    &QTFTPDB_DEVICEMOBILITYDYNAMIC_TABLE::build_list_given_fkdevice, kExact);
       }},
      {"devicemobilitydynamic fkdevicepool from the mobility column",
       [] {
         // The fkdevicepool index reads the device-mobility column.
         checkIndex(qtftpdb_get_devicemobilitydynamic_table(),
                    &QTFTPDB_DEVICEMOBILITYDYNAMIC::fkdevicepool_devicemobility_m,
                    &QTFTPDB_DEVICEMOBILITYDYNAMIC_TABLE::build_list_given_fkdevicepool, kExact);
       }},
      {"deviceprivacydynamic fkdevice",
       [] {
         checkIndex(qtftpdb_get_deviceprivacydynamic_table(),
                    &QTFTPDB_DEVICEPRIVACYDYNAMIC::fkdevice_m,
                    &QTFTPDB_DEVICEPRIVACYDYNAMIC_TABLE::build_list_given_fkdevice, kExact);
       }},
      {"remotedestination fkmobilityprofile",
       [] {
         checkIndex(qtftpdb_get_remotedestination_table(),
                    &QTFTPDB_REMOTEDESTINATION::fkmobilityprofile_m,
                    &QTFTPDB_REMOTEDESTINATION_TABLE::build_list_given_fkmobilityprofile, kExact);
       }},
      {"remotedestination fkdevice from the template column",
       [] {
         // The template column is one of the columns feeding this table's fkdevice index.
         checkIndex(qtftpdb_get_remotedestination_table(),
                    &QTFTPDB_REMOTEDESTINATION::fkdevice_remotedestinationtemplate_m,
                    &QTFTPDB_REMOTEDESTINATION_TABLE::build_list_given_fkdevice, kExact);
       }},
      {"remotedestination fktodaccess",
       [] {
         checkIndex(qtftpdb_get_remotedestination_table(),
                    &QTFTPDB_REMOTEDESTINATION::fktodaccess_m,
                    &QTFTPDB_REMOTEDESTINATION_TABLE::build_list_given_fktodaccess, kExact);
       }},
      {"remotedestinationdynamic fkremotedestination",
       [] {
         checkIndex(qtftpdb_get_remotedestinationdynamic_table(),
                    &QTFTPDB_REMOTEDESTINATIONDYNAMIC::fkremotedestination_m,
                    &QTFTPDB_REMOTEDESTINATIONDYNAMIC_TABLE::build_list_given_fkremotedestination,
                    kExact);
       }},
      {"remotecluster clusterid as text",
       [] {
         checkIndex(qtftpdb_get_remotecluster_table(), &QTFTPDB_REMOTECLUSTER::clusterid_m,
                    &QTFTPDB_REMOTECLUSTER_TABLE::build_list_given_clusterid, kExact);
       }},
      {"remoteclusterservicemapdynamic fkremotecluster",
       [] {
         checkIndex(qtftpdb_get_remoteclusterservicemapdynamic_table(),
                    &QTFTPDB_REMOTECLUSTERSERVICEMAPDYNAMIC::fkremotecluster_m,
                    &QTFTPDB_REMOTECLUSTERSERVICEMAPDYNAMIC_TABLE::build_list_given_fkremotecluster,
                    kExact);
       }},
  };
  // Each check inserts pkids a, b and c and counts what it finds, so every case needs empty
  // tables. Otherwise the rows of the previous case would add to the counts.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    clearAll();
    c.check();
  }
}

// The pkids of the rows a lookup lists, sorted; "" when it lists none.
template <class List>
std::string keysOf(bool found, const List& list) {
  // Keys are sorted so that the lookup's order does not matter. For example, a list holding u2 and
  // then u1 gives "u1 u2".
  std::vector<std::string> keys;
  for (const auto& row : list) {
    keys.push_back(row.pkid_m);
  }
  std::sort(keys.begin(), keys.end());
  std::string out;
  for (const std::string& key : keys) {
    out += out.empty() ? key : " " + key;
  }
  // A failed lookup gives "" whatever the list still holds.
  return found ? out : "";
}

// A row is listed once under a value, however many of the index's columns hold it. It leaves a
// value only when none of its columns holds that value any longer.
TEST_F(UserTablesTest, MergedIndexesHoldARowOnceUnderEachValueOfTheirColumns) {
  auto& logins = qtftpdb_get_extensionmobilitydynamic_table();
  QTFTPDB_EXTENSIONMOBILITYDYNAMIC_LIST list;
  auto byDevice = [&](const std::string& value) {
    return keysOf(logins.build_list_given_fkdevice(value, list, nullptr, nullptr, QTFTPDB_CLEAR),
                  list);
  };
  // e1 holds A in fkdevice and P as its profile. e2 holds P in both columns.
  auto phone = keyed<QTFTPDB_EXTENSIONMOBILITYDYNAMIC>("e1");
  phone.fkdevice_m = interned("A");
  phone.fkdevice_currentloginprofile_m = interned("P");
  auto other = keyed<QTFTPDB_EXTENSIONMOBILITYDYNAMIC>("e2");
  other.fkdevice_m = interned("P");
  other.fkdevice_currentloginprofile_m = interned("P");
  ASSERT_TRUE(logins.insert("e1", phone, nullptr));
  ASSERT_TRUE(logins.insert("e2", other, nullptr));
  EXPECT_EQ(byDevice("A"), "e1");
  EXPECT_EQ(byDevice("P"), "e1 e2") << "e2 once, though both its columns hold P";
  // An empty value finds nothing, even though rows without a login carry an empty interned
  // profile.
  EXPECT_EQ(byDevice(""), "") << "although rows without a login hold an empty profile";

  // The rebuild after a profile change offers every row held under the profile to a filter.
  struct Seen {
    int offered = 0;
  } seen;
  // The unary plus turns the captureless lambda into a plain function pointer. The filter keeps
  // rows logged in with profile P on some other device: e1 passes (device A), and e2 fails because
  // its device is P.
  auto loggedInWithP = +[](const QTFTPDB_EXTENSIONMOBILITYDYNAMIC& row, bool&, void* app) {
    ++static_cast<Seen*>(app)->offered;
    return *row.fkdevice_currentloginprofile_m == "P" && *row.fkdevice_m != "P";
  };
  EXPECT_TRUE(logins.build_list_given_fkdevice("P", list, loggedInWithP, &seen, QTFTPDB_CLEAR));
  // Two offers: e2 is offered once even though both its columns hold P.
  EXPECT_EQ(seen.offered, 2);
  EXPECT_EQ(keysOf(true, list), "e1");
  // Setting quit on the first accepted row ends the lookup there, so one row is listed out of the
  // two under P.
  auto stopAtFirst = +[](const QTFTPDB_EXTENSIONMOBILITYDYNAMIC&, bool& quit, void*) {
    quit = true;
    return true;
  };
  EXPECT_TRUE(logins.build_list_given_fkdevice("P", list, stopAtFirst, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(list.size(), 1u);

  // Inserting under an existing key replaces the row and re-indexes it. e1 keeps A and leaves P.
  phone.fkdevice_currentloginprofile_m = interned("");  // the logout
  ASSERT_TRUE(logins.insert("e1", phone, nullptr));
  EXPECT_EQ(byDevice("A"), "e1");
  EXPECT_EQ(byDevice("P"), "e2");
  ASSERT_TRUE(logins.remove("e2", nullptr));
  // e2 held P in two columns, yet a single remove takes it out from under P.
  EXPECT_EQ(byDevice("P"), "") << "the first removal under a value takes the row out";

  // Four device columns of a remote destination feed one fkdevice index.
  auto& destinations = qtftpdb_get_remotedestination_table();
  QTFTPDB_REMOTEDESTINATION_LIST tied;
  auto byTiedDevice = [&](const std::string& value) {
    return keysOf(
        destinations.build_list_given_fkdevice(value, tied, nullptr, nullptr, QTFTPDB_CLEAR), tied);
  };
  auto destination = keyed<QTFTPDB_REMOTEDESTINATION>("r1");
  destination.fkdevice_ctird_m = interned("D");
  destination.fkdevice_dualmode_m = interned("D");
  destination.fkdevice_sipline_m = interned("D");
  destination.fkdevice_mobilesmartclient_m = interned("M");
  ASSERT_TRUE(destinations.insert("r1", destination, nullptr));
  // r1 is listed once, though three of its columns hold D.
  EXPECT_EQ(byTiedDevice("D"), "r1");
  EXPECT_EQ(tied.size(), 1u);
  EXPECT_EQ(byTiedDevice("M"), "r1");
  // Moving one D column to E and emptying another still leaves ctird holding D, so r1 stays under
  // D and now also appears under E.
  destination.fkdevice_sipline_m = interned("E");
  destination.fkdevice_dualmode_m = interned("");
  ASSERT_TRUE(destinations.insert("r1", destination, nullptr));
  EXPECT_EQ(byTiedDevice("D"), "r1");
  EXPECT_EQ(byTiedDevice("E"), "r1");
  // With ctird emptied, no column holds D any more.
  destination.fkdevice_ctird_m = interned("");
  ASSERT_TRUE(destinations.insert("r1", destination, nullptr));
  EXPECT_EQ(byTiedDevice("D"), "");
  EXPECT_EQ(byTiedDevice("E"), "r1");
  ASSERT_TRUE(destinations.remove("r1", nullptr));
  // Removing the row also takes it out from under M, a value only one column held.
  EXPECT_EQ(byTiedDevice("M"), "");
}

// The headset build finds a user by a scan of its own that ignores letter case and stops at
// its first match: the user with the lower pkid.
TEST_F(UserTablesTest, UserIdsAreIndexedExactlyAndScannedWithoutRegardToCase) {
  auto& users = qtftpdb_get_enduser_table();
  auto upper = keyed<QTFTPDB_ENDUSER>("u2");
  upper.userid_m = "JDoe";
  auto lower = keyed<QTFTPDB_ENDUSER>("u1");
  lower.userid_m = "jdoe";
  ASSERT_TRUE(users.insert("u2", upper, nullptr));
  ASSERT_TRUE(users.insert("u1", lower, nullptr));
  QTFTPDB_ENDUSER_LIST list;
  // The index compares the text exactly, so "JDoe" finds only u2.
  EXPECT_EQ(
      keysOf(users.build_list_given_userid("JDoe", list, nullptr, nullptr, QTFTPDB_CLEAR), list),
      "u2");
  // The custom filter receives both the stored row and the match. It lowers both user ids through
  // unsigned char, because std::tolower on a negative char is undefined. It stops the scan at its
  // first match.
  auto sameIgnoringCase =
      +[](const QTFTPDB_ENDUSER& row, const QTFTPDB_ENDUSER& match, bool& quit, void*) {
        auto lowered = [](std::string text) {
          std::transform(text.begin(), text.end(), text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
          return text;
        };
        quit = lowered(row.userid_m) == lowered(match.userid_m);
        return quit;
      };
  // Only the user id of the match is read by the filter, so the key is left empty.
  auto match = keyed<QTFTPDB_ENDUSER>("");
  match.userid_m = "JDOE";
  ASSERT_TRUE(users.build_custom_list(match, list, sameIgnoringCase, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(keysOf(true, list), "u1");
}

TEST_F(UserTablesTest, ChangeRecordsReadNewThenOldAndApplyTheNullRule) {
  // Builds a DB-typed change record at time 1 around the given parts. A record that does not parse
  // fails inside changeRecord.
  auto record = [](const char* table, const char* action, const std::string& parts) {
    return changeRecord(std::string("<msg><type>DB</type><table>") + table + "</table><action>" +
                        action + "</action><time>1</time>" + parts + "</msg>\n");
  };
  auto& users = qtftpdb_get_enduser_table();
  QTFTPDB_ENDUSER_LIST list;
  auto listedAs = [&](const std::string& userid) {
    return keysOf(users.build_list_given_userid(userid, list, nullptr, nullptr, QTFTPDB_CLEAR),
                  list);
  };
  // The last name carries an apostrophe and an entity. The service profile is an interned key,
  // checked later for being reset.
  auto inserted = record("enduser", "I",
                         "<new><pkid>u1</pkid><userid>jdoe</userid><lastname>O'Hare &amp; co"
                         "</lastname><fkucserviceprofile>sp</fkucserviceprofile></new>");
  EXPECT_TRUE(users.process_cnf(inserted, nullptr));
  EXPECT_EQ(listedAs("jdoe"), "u1");
  // An update whose new part lacks the key and the user id takes the key from the old part;
  // the user id, in neither part, becomes empty and leaves the index.
  auto updated = record("enduser", "U",
                        "<old><pkid>u1</pkid><lastname>x</lastname></old>"
                        "<new><firstname>Jane</firstname></new>");
  EXPECT_TRUE(users.process_cnf(updated, nullptr));
  QTFTPDB_ENDUSER user;
  ASSERT_TRUE(users.find("u1", user));
  EXPECT_EQ(user.userid_m, "");
  // The last name comes from the old part and the first name from the new part. The service
  // profile set by the insert is in neither part, so it falls back to the empty interned key
  // instead of keeping the stored value.
  EXPECT_EQ(user.lastname_m, "x");
  EXPECT_EQ(user.firstname_m, "Jane");
  EXPECT_EQ(user.fkucserviceprofile_m, interned(""));
  EXPECT_EQ(listedAs("jdoe"), "");
  // The word null in any letter case reads as an empty user id.
  auto nulled = record("enduser", "U", "<new><pkid>u1</pkid><userid>NuLl</userid></new>");
  EXPECT_TRUE(users.process_cnf(nulled, nullptr));
  ASSERT_TRUE(users.find("u1", user));
  EXPECT_EQ(user.userid_m, "");

  // A service record without a port stores 0; an update of an unknown key inserts it.
  auto& services = qtftpdb_get_remoteclusterservicemapdynamic_table();
  auto service = record("remoteclusterservicemapdynamic", "U",
                        "<old><pkid>s1</pkid></old><new><pkid>s1</pkid><enabled>t</enabled>"
                        "<isremoteactivated>T</isremoteactivated><fkremotecluster>rc"
                        "</fkremotecluster><tkinterclusterservice>4</tkinterclusterservice></new>");
  EXPECT_TRUE(services.process_cnf(service, nullptr));
  QTFTPDB_REMOTECLUSTERSERVICEMAPDYNAMIC row;
  ASSERT_TRUE(services.find("s1", row));
  EXPECT_TRUE(row.enabled_m);
  EXPECT_FALSE(row.isremoteactivated_m) << "only a small t reads true";
  EXPECT_EQ(row.remoteport_m, 0);
  EXPECT_EQ(row.tkinterclusterservice_m, 4);
  QTFTPDB_REMOTECLUSTERSERVICEMAPDYNAMIC_LIST services_list;
  // The update-turned-insert also indexed the row under its remote cluster rc.
  EXPECT_TRUE(services.build_list_given_fkremotecluster("rc", services_list, nullptr, nullptr,
                                                        QTFTPDB_CLEAR));
  auto query = record("remoteclusterservicemapdynamic", "Q", "<old><pkid>s1</pkid></old>");
  // A query record changes nothing, and process_cnf reports it as not applied.
  EXPECT_FALSE(services.process_cnf(query, nullptr));
  auto absent = record("remoteclusterservicemapdynamic", "D", "<old><pkid>s9</pkid></old>");
  // Deleting a key the table does not hold still succeeds and leaves the one stored row alone.
  EXPECT_TRUE(services.process_cnf(absent, nullptr));
  EXPECT_EQ(services.size(), 1);
}

TEST_F(UserTablesTest, SqlTextsOfTheRestore) {
  // Each base record is paired with copies that change the columns a case is about. Update cases
  // pass the copy as the new row and the base as the old.
  auto user = keyed<QTFTPDB_ENDUSER>("p");
  auto userAddressed = user;
  userAddressed.ocsprimaryuseraddress_m = "sip:a@b";
  auto userRenamed = user;
  userRenamed.lastname_m = "O'Hare";
  userRenamed.passwordreverse_m = "x";
  auto login = keyed<QTFTPDB_EXTENSIONMOBILITYDYNAMIC>("p");
  login.versionstamp_m = "v1";
  auto loginFixed = login;
  loginFixed.ctiidbase_m = 1;
  loginFixed.datetimestamp_m = 2;
  loginFixed.fkdevice_m = interned("d");
  loginFixed.logintime_m = 3;
  loginFixed.versionstamp_m = "v2";
  auto loginBarged = login;
  loginBarged.tkbarge_m = 1;
  auto visitor = keyed<QTFTPDB_EMCCDYNAMIC>("p");
  auto visitorMoved = visitor;
  visitorMoved.fkdevice_m = interned("d");
  auto remoteLogin = keyed<QTFTPDB_EMREMOTEDYNAMIC>("p");
  remoteLogin.versionstamp_m = "v1";
  auto remoteLoginMoved = remoteLogin;
  remoteLoginMoved.fkdevice_m = interned("d");
  remoteLoginMoved.logintime_m = 5;
  remoteLoginMoved.versionstamp_m = "v2";
  auto mobility = keyed<QTFTPDB_DEVICEMOBILITYDYNAMIC>("p");
  mobility.versionstamp_m = "v1";
  auto mobilityStamped = mobility;
  mobilityStamped.versionstamp_m = "v2";
  auto destination = keyed<QTFTPDB_REMOTEDESTINATION>("p");
  auto destinationRetied = destination;
  destinationRetied.fkdevice_dualmode_m = interned("d");
  destinationRetied.fkdevice_sipline_m = interned("d");
  auto state = keyed<QTFTPDB_REMOTEDESTINATIONDYNAMIC>("p");
  auto stateStamped = state;
  stateStamped.datetimestamp_m = 7;
  stateStamped.fkremotedestination_m = interned("r");
  auto service = keyed<QTFTPDB_REMOTECLUSTERSERVICEMAPDYNAMIC>("p");
  auto serviceMoved = service;
  serviceMoved.fkremotecluster_m = interned("rc");

  auto& users = qtftpdb_get_enduser_table();
  auto& logins = qtftpdb_get_extensionmobilitydynamic_table();
  auto& remoteLogins = qtftpdb_get_emremotedynamic_table();
  auto& mobilities = qtftpdb_get_devicemobilitydynamic_table();
  // Each builder's output is compared under its case name. <failed> alone means the builder
  // returned false without appending anything. An insert lists the key and only the columns a
  // table always writes, plus those away from their default. An update lists only the changed
  // columns it may write, so changing only columns it leaves out fails.
  expectSqlTexts({
      {"enduser: last name and user id always", [&] { return insertSql(users, user); },
       "INSERT INTO enduser (pkid, lastname, userid) VALUES ('p', '', '');"},
      {"enduser update of the presence address alone",
       [&] { return updateSql(users, userAddressed, user); }, "<failed>"},
      {"enduser update, quotes doubled", [&] { return updateSql(users, userRenamed, user); },
       "UPDATE enduser SET lastname = 'O''Hare', passwordreverse = 'x' WHERE pkid = 'p';"},
      {"enduserdevicemap: device, user and association always",
       [&] {
         // The default device map row still writes its device, its user and an association of 0.
         return insertSql(qtftpdb_get_enduserdevicemap_table(),
                          keyed<QTFTPDB_ENDUSERDEVICEMAP>("p"));
       },
       "INSERT INTO enduserdevicemap (pkid, fkdevice, fkenduser, tkuserassociation) VALUES "
       "('p', '', '', '0');"},
      {"extensionmobilitydynamic: fkdevice always, never the version stamp",
       [&] { return insertSql(logins, login); },
       "INSERT INTO extensionmobilitydynamic (pkid, fkdevice) VALUES ('p', '');"},
      {"extensionmobilitydynamic update of the five fixed columns",
       [&] { return updateSql(logins, loginFixed, login); }, "<failed>"},
      {"extensionmobilitydynamic update", [&] { return updateSql(logins, loginBarged, login); },
       "UPDATE extensionmobilitydynamic SET tkbarge = '1' WHERE pkid = 'p';"},
      {"emccdynamic: fkdevice always",
       [&] { return insertSql(qtftpdb_get_emccdynamic_table(), visitor); },
       "INSERT INTO emccdynamic (pkid, fkdevice) VALUES ('p', '');"},
      {"emccdynamic update of the device alone",
       [&] { return updateSql(qtftpdb_get_emccdynamic_table(), visitorMoved, visitor); },
       "<failed>"},
      {"emremotedynamic: fkdevice always, never the version stamp",
       [&] { return insertSql(remoteLogins, remoteLogin); },
       "INSERT INTO emremotedynamic (pkid, fkdevice) VALUES ('p', '');"},
      {"emremotedynamic update of device, login time and version stamp",
       [&] { return updateSql(remoteLogins, remoteLoginMoved, remoteLogin); }, "<failed>"},
      {"devicemobilitydynamic: never the version stamp",
       [&] { return insertSql(mobilities, mobility); },
       "INSERT INTO devicemobilitydynamic (pkid, fkdevice) VALUES ('p', '');"},
      {"devicemobilitydynamic update of the version stamp",
       [&] { return updateSql(mobilities, mobilityStamped, mobility); },
       "UPDATE devicemobilitydynamic SET versionstamp = 'v2' WHERE pkid = 'p';"},
      {"deviceprivacydynamic: a status of 0 left out",
       [&] {
         // The status column at its default of 0 is left out, while fkdevice is written even
         // though it is empty.
         return insertSql(qtftpdb_get_deviceprivacydynamic_table(),
                          keyed<QTFTPDB_DEVICEPRIVACYDYNAMIC>("p"));
       },
       "INSERT INTO deviceprivacydynamic (pkid, fkdevice) VALUES ('p', '');"},
      {"remotedestination: every column compared",
       [&] { return insertSql(qtftpdb_get_remotedestination_table(), destination); },
       "INSERT INTO remotedestination (pkid) VALUES ('p');"},
      {"remotedestination update of dual-mode and SIP line devices",
       [&] {
         // The dual-mode and SIP-line devices are not written by an update, so changing only them
         // fails.
         return updateSql(qtftpdb_get_remotedestination_table(), destinationRetied, destination);
       },
       "<failed>"},
      {"remotedestinationdynamic: its destination row always",
       [&] { return insertSql(qtftpdb_get_remotedestinationdynamic_table(), state); },
       "INSERT INTO remotedestinationdynamic (pkid, fkremotedestination) VALUES ('p', '');"},
      {"remotedestinationdynamic update of time stamp and destination row",
       [&] { return updateSql(qtftpdb_get_remotedestinationdynamic_table(), stateStamped, state); },
       "<failed>"},
      {"remotecluster: cluster id and name always",
       [&] {
         // The cluster id and the fully qualified name are written even when empty. The
         // description and the version are left out.
         return insertSql(qtftpdb_get_remotecluster_table(), keyed<QTFTPDB_REMOTECLUSTER>("p"));
       },
       "INSERT INTO remotecluster (pkid, clusterid, fullyqualifiedname) VALUES ('p', '', '');"},
      {"remoteclusterservicemapdynamic: the remote cluster always",
       [&] { return insertSql(qtftpdb_get_remoteclusterservicemapdynamic_table(), service); },
       "INSERT INTO remoteclusterservicemapdynamic (pkid, fkremotecluster) VALUES ('p', '');"},
      {"remoteclusterservicemapdynamic update of the remote cluster alone",
       [&] {
         // Changing only the remote cluster of a service mapping gives no update.
         return updateSql(qtftpdb_get_remoteclusterservicemapdynamic_table(), serviceMoved,
                          service);
       },
       "<failed>"},
  });
}

}  // namespace
