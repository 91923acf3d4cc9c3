// Request routing's device lookups over the in-memory tables: names in any case, the
// cross-cluster entry standing for its device, and the activation-id flag.
#include "xml/DeviceTableLookups.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "generated/imdb/device.h"
#include "generated/imdb/emccdynamic.h"
#include "support/ClusterRows.h"
#include "xml/InMemoryTables.h"

namespace {

using qtftp::test::interned;
using qtftp::test::put;

// Each test starts and ends with empty device and cross-cluster tables, because these tables are
// shared state reached through global getters. SetUp adds two devices: dev-1 with class 1 and the
// activation flag on, and dev-2 with class 254 and the flag off. It also adds two cross-cluster
// entries that point the other way round: emcc-1 points to dev-2 with class 1, and emcc-2 points
// to dev-1 with class 254.
class DeviceTableLookupsTest : public testing::Test {
 protected:
  void SetUp() override {
    qtftp::test::clearTables({&qtftpdb_get_device_table(), &qtftpdb_get_emccdynamic_table()});
    put(qtftpdb_get_device_table(), device("dev-1", "KXP0011223344AA", 1, true));
    put(qtftpdb_get_device_table(), device("dev-2", "KXP0011223344BB", 254, false));
    // The entry's class differs from the class of the device it points to. A lookup that returned
    // the device row's class instead of the entry's own would therefore fail the cross-cluster
    // test.
    put(qtftpdb_get_emccdynamic_table(), visiting("emcc-1", "KXPAABBCCDDEE01", "dev-2", 1));
    put(qtftpdb_get_emccdynamic_table(), visiting("emcc-2", "KXPAABBCCDDEE02", "dev-1", 254));
  }
  void TearDown() override {
    qtftp::test::clearTables({&qtftpdb_get_device_table(), &qtftpdb_get_emccdynamic_table()});
  }
  static QTFTPDB_DEVICE device(const std::string& pkid, const std::string& name, int tkclass,
                               bool activation) {
    // Starts from the shared row helper and changes only the activation-id flag.
    QTFTPDB_DEVICE row = qtftp::test::rows::device(pkid, name, tkclass);
    row.enableactivationid_m = activation;
    return row;
  }
  static QTFTPDB_EMCCDYNAMIC visiting(const std::string& pkid, const std::string& name,
                                      const std::string& device, int tkclass) {
    QTFTPDB_EMCCDYNAMIC row;
    row.pkid_m = pkid;
    row.devicename_m = name;
    // The device key is stored interned, as the table's foreign-key columns are.
    row.fkdevice_m = interned(device);
    row.tkclass_m = tkclass;
    return row;
  }

  DeviceTableLookups m_lookups;
};

// A name, and the device it finds (pkid nullptr: none).
struct Case {
  const char* name;
  const char* pkid;
  int tkclass;
};

// The ASSERT returns from the helper before `found` is dereferenced when presence differs from the
// case. SCOPED_TRACE labels any failure with the name looked up.
void expectFinds(const Case& c, const std::optional<DeviceDirectory::Device>& found) {
  SCOPED_TRACE(c.name);
  ASSERT_EQ(found.has_value(), c.pkid != nullptr);
  if (found) {
    EXPECT_EQ(found->pkid, c.pkid);
    EXPECT_EQ(found->tkclass, c.tkclass);
  }
}

TEST_F(DeviceTableLookupsTest, DevicesAreFoundByNameInAnyCase) {
  // The cases cover an exact name, all lower case, mixed case, an unknown name and the empty name.
  // The last case is a cross-cluster entry's name, which the plain device lookup must not find.
  for (const Case& c : {Case{"KXP0011223344AA", "dev-1", 1}, Case{"kxp0011223344aa", "dev-1", 1},
                        Case{"Kxp0011223344Bb", "dev-2", 254}, Case{"KXP0011223344CC", nullptr, 0},
                        Case{"", nullptr, 0}, Case{"KXPAABBCCDDEE01", nullptr, 0}}) {
    expectFinds(c, m_lookups.findDevice(c.name));
  }
}

// The cross-cluster entry gives the key of the device it stands for, with its own class.
TEST_F(DeviceTableLookupsTest, ACrossClusterEntryStandsForItsDeviceWithItsOwnClass) {
  // A device's own name is not found here, and case is ignored as in the plain lookup
  // ("kxpaabbccddee02" finds emcc-2).
  for (const Case& c : {Case{"KXPAABBCCDDEE01", "dev-2", 1}, Case{"kxpaabbccddee02", "dev-1", 254},
                        Case{"KXPAABBCCDDEE03", nullptr, 0}, Case{"KXP0011223344AA", nullptr, 0}}) {
    expectFinds(c, m_lookups.findCrossClusterDevice(c.name));
  }
}

TEST_F(DeviceTableLookupsTest, ActivationIdIsTheDeviceRowsFlag) {
  EXPECT_TRUE(m_lookups.activationIdEnabled("dev-1"));
  EXPECT_FALSE(m_lookups.activationIdEnabled("dev-2"));
  // An unknown pkid and the empty pkid both report the flag as off rather than failing.
  EXPECT_FALSE(m_lookups.activationIdEnabled("dev-3"));
  EXPECT_FALSE(m_lookups.activationIdEnabled(""));
}

}  // namespace
