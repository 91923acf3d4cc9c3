// The load order: the tables present, in the fixed order of the full load, each once, the
// tables of loader 22 before those of loader 23; the driver reads them all in that order, also
// with no callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "generated/imdb/Registry.h"
#include "generated/loader/TableReaders.h"
#include "imdb/QTFTPDB_FastAccessFactory.h"

namespace qtftp::test {
namespace {

// The full load's order of every table; tables still missing from the build are left out of
// the load, never moved.
const std::vector<std::string> kFullOrder = {
    "typeappserver",
    "typeauthenticationmode",
    "typeautoanswer",
    "typebriprotocol",
    "typecallerid",
    "typecallingpartyselection",
    "typecallstate",
    "typecertificateoperation",
    "typecertificateverificationlevel",
    "typeclass",
    "typeclockreference",
    "typeconnectprotocol",
    "typecountry",
    "typedeviceprotocol",
    "typedigitsending",
    "typedscpsetting",
    "typefeature",
    "typefeatureconfig",
    "typefeaturecontrol",
    "typegroupversionstamp",
    "typehotspotauthenticationmethod",
    "typehttpproxy",
    "typelanguage",
    "typemgcpslotmodule",
    "typemgcpvic",
    "typemodel",
    "typeportaluri",
    "typepreemption",
    "typepriprotocol",
    "typeproduct",
    "typeprotocolside",
    "typerecordingflag",
    "typeringsetting",
    "typesilencesuppressionthreshold",
    "typesoftkey",
    "typesrstoption",
    "typestatus",
    "typesupportsfeature",
    "typetimezone",
    "typetrunk",
    "typetrunkdirection",
    "typetrunkselectionorder",
    "typetrustrole",
    "typeucproduct",
    "typeucproductappservermap",
    "typeucservice",
    "typeuserlocale",
    "typewifiauthenticationmethod",
    "typewififrequency",
    "typewincharset",
    "typewlanprofilechanges",
    "typezzntpmode",
    "typezzuserinfo",
    "applicationdialrule",
    "authzkeys",
    "callingsearchspace",
    "telvanegroup",
    "certificate",
    "certificatehashmap",
    "certificateservicecertificatemap",
    "certificatetrustrolemap",
    "datetimesetting",
    "dialrules",
    "dialrulespatternmap",
    "enterprisephoneconfigxml",
    "featureconfig",
    "featurecontrolpolicy",
    "globalsetting",
    "headsetenduserconfig",
    "headsettemplate",
    "mgcp",
    "mgcpslotconfig",
    "mlppdomain",
    "modelfeaturemap",
    "mraservicedomain",
    "networkaccessprofile",
    "ntpserver",
    "ntpserverdatetimesettingmap",
    "patternparametermap",
    "phonetemplate",
    "processnode",
    "processnodeservice",
    "productsupportsfeature",
    "region",
    "remotecluster",
    "remoteclusterservicemapdynamic",
    "resourceprioritynamespace",
    "securityprofile",
    "sipprofile",
    "softkeytemplate",
    "softkeytemplatedefault",
    "srst",
    "quillonservice",
    "ucserviceprofile",
    "ucuserprofileheadsettemplatemap",
    "voicemessagingpilot",
    "voicemessagingprofile",
    "vpngateway",
    "vpngatewaycertificatemap",
    "vpngroup",
    "vpngroupvpngatewaymap",
    "vpnprofile",
    "wifihotspotprofile",
    "wirelesslanprofile",
    "wirelesslanprofilegroup",
    "wirelesslanprofilegroupmember",
    "alarmconfig",
    "appserver",
    "commondeviceconfig",
    "commonphoneconfig",
    "commonphoneconfigxml",
    "componentversion",
    "defaultucuserprofile",
    "httpproxyexception",
    "location",
    "phonebutton",
    "processconfig",
    "resourceprioritydefaultnamespace",
    "ucservice",
    "ucserviceprofiledetail",
    "ucserviceprofiledetailxml",
    "ucservicexml",
    "telvane",
    "telvanegroupmember",
    "enduser",
    "routepartition",
    "callingsearchspacemember",
    "devicepool",
    "defaults",
    "device",
    "deviceaddonmodulemap",
    "devicejson",
    "devicemobilitydynamic",
    "deviceprivacydynamic",
    "devicerelatedversionstamp",
    "devicetftpdynamic",
    "devicexml16k",
    "devicexml4k",
    "devicexml8k",
    "digitalaccessbri",
    "digitalaccesspri",
    "digitalaccesst1",
    "digitalaccesst1port",
    "emccdynamic",
    "emremotedynamic",
    "enduserdevicemap",
    "extensionmobilitydynamic",
    "mediamixer",
    "mgcpdevicemember",
    "numplan",
    "speeddial",
    "quillon",
    "quillonsubscribedservice",
    "advanceddeviceconfigparams",
    "analogaccess",
    "analogaccessport",
    "blfdirectedcallpark",
    "blfspeeddial",
    "deviceautoreg",
    "devicenumplanmap",
    "numplanuri",
    "recordingdynamic",
    "remotedestination",
    "remotedestinationdynamic",
};

TEST(LoadOrderTest, TheTablesPresentFollowTheFullOrderEachOnceLoaderByLoader) {
  ASSERT_EQ(QTFTPDB_dBLoad::kPlannedTables, static_cast<int>(kFullOrder.size()));
  std::vector<std::string> present;
  int group = 0;
  for (const QTFTPDB_LoadStep& step : QTFTPDB_dBLoad::loadOrder()) {
    present.emplace_back(step.name);
    EXPECT_GE(step.loadGroup, group) << step.name;
    group = step.loadGroup;
    EXPECT_EQ(QTFTPDB_dBLoad::find(step.name), &step);
  }
  std::vector<std::string> expected;
  for (const std::string& name : kFullOrder) {
    if (std::find(present.begin(), present.end(), name) != present.end()) {
      expected.push_back(name);
    }
  }
  EXPECT_EQ(present, expected);
  EXPECT_EQ(std::set<std::string>(present.begin(), present.end()).size(), present.size());
  EXPECT_EQ(QTFTPDB_dBLoad::find("nosuchtable"), nullptr);
  // The registry's tables are exactly the tables loaded.
  for (int i = 0; i < QTFTPDB_LAST_TABLE_e; ++i) {
    const QTFTPDB_TABLE& table = qtftpdb_get_table(static_cast<QTFTPDB_AllTableIndex>(i));
    if (std::string(table.name()) != "dummy_empty") {
      EXPECT_NE(QTFTPDB_dBLoad::find(table.name()), nullptr) << table.name();
    }
  }
}

void reading(const char* table, void* app, int rows, bool done) {
  static_cast<std::vector<std::string>*>(app)->push_back(
      std::string(table) + " " + std::to_string(rows) + (done ? " done" : ""));
}

TEST(LoadOrderTest, TheDriverReadsEveryTableInOrderWithOrWithoutCallbacks) {
  // The base factory's cursors have no rows.
  QTFTPDB_FastAccessFactory factory;
  EXPECT_TRUE(QTFTPDB_dBLoad::QTFTPDB_Read_ALL_TABLES(factory, nullptr, nullptr, nullptr, nullptr));
  std::vector<std::string> calls;
  EXPECT_TRUE(QTFTPDB_dBLoad::QTFTPDB_Read_ALL_TABLES(factory, nullptr, &reading, nullptr, &calls));
  std::vector<std::string> expected;
  for (const QTFTPDB_LoadStep& step : QTFTPDB_dBLoad::loadOrder()) {
    expected.push_back(std::string(step.name) + " 0");
    expected.push_back(std::string(step.name) + " 0 done");
  }
  EXPECT_EQ(calls, expected);
}

}  // namespace
}  // namespace qtftp::test
