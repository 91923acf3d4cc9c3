// A device's XML file from its bundle: the format rule, the missing device, the name rule with
// the gateway cut and a visiting device's own name and model, and the device questions of the
// request paths (SIP OAuth, the key's curve).
#include "cnfbuild/TFTPList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generated/imdb/device.h"
#include "generated/imdb/emccdynamic.h"
#include "service/TraceCapture.h"
#include "xml/CDeviceVersionRecords.h"
#include "xml/InMemoryTables.h"

namespace {

using qtftp::test::interned;
using qtftp::test::put;

class DeviceFileContentTest : public testing::Test {
 protected:
  void SetUp() override {
    qtftp::test::clearTables({&qtftpdb_get_device_table(), &qtftpdb_get_emccdynamic_table()});
    // Each test writes into this 64 KiB zeroed buffer, and each call is handed its full size as
    // the starting length.
    m_buffer.assign(64 * 1024, 0);
  }
  // Each device row gets the same curve "secp384r1", which SipOauthAndTheKeysCurve later reads
  // back through GetEcPublicKeyCurve.
  static void addDevice(const std::string& pkid, const std::string& name, int tkclass, int model) {
    QTFTPDB_DEVICE row;
    row.pkid_m = pkid;
    row.name_m = name;
    row.tkclass_m = tkclass;
    row.tkmodel_m = model;
    row.ecpublickeycurve_m = "secp384r1";
    put(qtftpdb_get_device_table(), row);
  }
  // Adds a cross-cluster row that points at a device through fkdevice. It carries the visiting
  // phone's own name, model and SIP OAuth flag.
  static void addVisitor(const std::string& pkid, const std::string& fkdevice,
                         const std::string& devicename, int model, bool oauth) {
    QTFTPDB_EMCCDYNAMIC row;
    row.pkid_m = pkid;
    row.fkdevice_m = interned(fkdevice);
    row.devicename_m = devicename;
    row.tkmodel_m = model;
    row.sipoauthflag_m = oauth;
    put(qtftpdb_get_emccdynamic_table(), row);
  }
  std::vector<unsigned char> m_buffer;
};

TEST_F(DeviceFileContentTest, FormatsWithoutXmlAndMissingDevicesGiveNoFile) {
  qtftp::test::TraceCapture trace;
  addDevice("d1", "KXP001122334455", 1, 7);
  TFTPList list;
  // GetCnfXML reads the loaded bundle, so the device must load before any format is tried.
  ASSERT_TRUE(list.m_deviceRecords.loadDevice("d1"));
  unsigned char* const data = m_buffer.data();
  for (const CNF_FORMAT format : {NO_FMT, BIN_TXT_FMT}) {
    SCOPED_TRACE(static_cast<int>(format));
    // The length is reset to the full buffer and the name to "stale" on each pass, so clearing
    // both to empty shows that the call gave no file.
    long length = static_cast<long>(m_buffer.size());
    std::string name = "stale";
    list.m_cnfFormat = format;
    list.GetCnfXML(data, &length, name, 6971);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(name, "");
  }
  EXPECT_TRUE(trace.contains("TFTPList::GetCnfXML(), returning since m_cnfFormat[1] < XML_FMT"));

  // This fresh list fails to load its device. XML_FMT then passes the format check, so only the
  // missing record can explain the empty result.
  TFTPList missing;
  ASSERT_FALSE(missing.m_deviceRecords.loadDevice("absent"));
  missing.m_cnfFormat = XML_FMT;
  long length = static_cast<long>(m_buffer.size());
  std::string name = "stale";
  missing.GetCnfXML(data, &length, name, 6971);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(name, "");
  EXPECT_TRUE(trace.contains("TFTPList::GetCnfXML(), device record not found"));
}

TEST_F(DeviceFileContentTest, FileNamesFollowTheDeviceAndItsVisitingPhone) {
  // "gw" and "ph" share one name but differ in class and model. That is why the expected file
  // names differ.
  addDevice("gw", "gw/0123456789abcdef", 2, 42);
  addDevice("ph", "gw/0123456789abcdef", 1, 8);
  addDevice("emcc-known", "EMCC-1", 249, 15);
  addVisitor("row-1", "emcc-known", "KXPAABBCCDDEEFF", 8, false);
  addDevice("emcc-unnamed", "EMCC-2", 249, 15);
  addVisitor("row-2", "emcc-unnamed", "", 8, false);
  addDevice("emcc-alone", "EMCC/3", 249, 15);
  addDevice("emcc-gw", "EMCC-4", 249, 15);
  addVisitor("row-4", "emcc-gw", "AN0123456789abcdef", 30, false);
  struct Case {
    const char* pkid;
    const char* file;
  };
  // These are worked names. Model 42 keeps the last 12 of the 16 hex characters, giving
  // "456789abcdef". Model 8 swaps '/' for '_'. A model 15 device whose visitor has a name uses
  // that name. With an empty visitor name, or no visitor row, it falls back to its own name with
  // '/' swapped.
  const std::vector<Case> cases = {
      {"gw", "456789abcdef.cnf.xml"},
      {"ph", "gw_0123456789abcdef.cnf.xml"},
      {"emcc-known", "KXPAABBCCDDEEFF.cnf.xml"},  // the visiting phone's own name
      {"emcc-unnamed", "EMCC-2.cnf.xml"},
      {"emcc-alone", "EMCC_3.cnf.xml"},
      {"emcc-gw", "456789abcdef.cnf.xml"},  // the cut follows the visitor's model
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pkid);
    // A new TFTPList for each case keeps one case's bundle from carrying into the next.
    TFTPList list;
    ASSERT_TRUE(list.m_deviceRecords.loadDevice(c.pkid));
    EXPECT_EQ(list.GetCnfXMLName(), c.file);
  }
  std::string name = "NULL";
  int model = 15;
  // The EMCC row for "emcc-known" exists, yet both the name and the model must come back as they
  // were passed in.
  TFTPList().GetEmccDeviceName("emcc-known", name, model);
  EXPECT_EQ(name, "NULL") << "the name NULL is never replaced";
  EXPECT_EQ(model, 15);
}

TEST_F(DeviceFileContentTest, SipOauthAndTheKeysCurve) {
  addDevice("phone", "KXP1", 1, 8);
  addDevice("visitor", "EMCC-1", 249, 15);
  addVisitor("row-1", "visitor", "KXP2", 8, true);
  addDevice("lonely", "EMCC-2", 249, 15);
  TFTPList list;
  CDeviceVersionRecords& bundle = list.m_deviceRecords;
  ASSERT_TRUE(bundle.loadDevice("phone"));
  // The security profile row of the loaded bundle is set by hand. For model 8 the answer then
  // follows its flag.
  bundle.m_securityprofileRow.sipoauthflag_m = true;
  EXPECT_TRUE(list.GetSipOauthMode(8, "phone"));
  bundle.m_securityprofileRow.sipoauthflag_m = false;
  EXPECT_FALSE(list.GetSipOauthMode(8, "phone"));
  // For model 15 the flag comes from the cross-cluster row found by the device's pkid, not from
  // the security profile.
  EXPECT_TRUE(list.GetSipOauthMode(15, "visitor")) << "model 15: its cross-cluster row";
  EXPECT_FALSE(list.GetSipOauthMode(15, "lonely")) << "no cross-cluster row";
  EXPECT_EQ(list.GetEcPublicKeyCurve(), "secp384r1");
}

}  // namespace

namespace {

TEST_F(DeviceFileContentTest, LegacyFileFollowsTheFormatsAndTheBuildType) {
  addDevice("phone", "KXP001122334455", 1, 621);
  TFTPList list;
  ASSERT_TRUE(list.m_deviceRecords.loadDevice("phone"));
  unsigned char* const data = m_buffer.data();
  // These are declared once and reset on every pass, so each case starts from a full buffer and a
  // stale name.
  long length = 0;
  std::string name;
  struct Case {
    CNF_FORMAT format;
    CNF_BUILD_TYPE buildType;
    bool selectiveTrace;
    bool built;
  };
  // Only the pairs marked built should give the legacy file. ALL_FMT with a selective build is
  // skipped and leaves a trace line. XML_FMT alone gives nothing even in a full build.
  for (const Case& c :
       {Case{ALL_FMT, CNF_BUILD_SELECTIVE, true, false},
        Case{BIN_TXT_FMT, CNF_BUILD_SELECTIVE, false, true},
        Case{ALL_FMT, CNF_BUILD_ALL, false, true}, Case{XML_FMT, CNF_BUILD_ALL, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.format << "/" << c.buildType);
    // A new capture for each case, so the selective trace line is checked only against that case's
    // call.
    qtftp::test::TraceCapture legacy;
    list.m_cnfFormat = c.format;
    length = static_cast<long>(m_buffer.size());
    name = "stale";
    list.GetCnf(data, &length, c.buildType, name);
    // A phone without pool servers or phone services: the binary file is the bare trailer.
    EXPECT_EQ(length, c.built ? 2 : 0);
    EXPECT_EQ(name, c.built ? "KXP001122334455.cnf" : "");
    EXPECT_EQ(legacy.contains("TFTPList::GetCnf(), BUILD_SELECTIVE set. Not building legacy "
                              "format, for [KXP001122334455]"),
              c.selectiveTrace);
  }
}

}  // namespace
