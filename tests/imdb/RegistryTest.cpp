// The registry: one table object per table, by accessor or by index, and the dummy table.
#include "generated/imdb/Registry.h"

#include <gtest/gtest.h>

#include "HostLock.h"

namespace {

TEST(RegistryTest, IndexOutsideTheEnumerationGivesTheDummy) {
  // 164 is QTFTPDB_LAST_TABLE_e itself, -1 lies below the enumeration and 1000 far above it; each
  // gives the dummy.
  for (int index : {164, -1, 1000}) {
    SCOPED_TRACE(index);
    QTFTPDB_TABLE& table = qtftpdb_get_table(static_cast<QTFTPDB_AllTableIndex>(index));
    EXPECT_STREQ(table.name(), "dummy_empty");
    EXPECT_EQ(table.size(), 0);
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.mem_size(), 0u);
    // Every out-of-range index yields the very object kept at QTFTPDB_LAST_TABLE_e.
    EXPECT_EQ(&table, &qtftpdb_get_table(QTFTPDB_LAST_TABLE_e));
    QTFTPDB_XMLString record;
    // The dummy applies no change record, not even an empty one.
    EXPECT_FALSE(table.process_cnf(record, nullptr));
  }
}

TEST(RegistryTest, AccessorAndIndexReachTheSameTable) {
  qtftp::test::HostLock::install();
  QTFTPDB_TABLE& byIndex = qtftpdb_get_table(qtftpdb_table_location_e);
  EXPECT_EQ(&byIndex, &qtftpdb_get_location_table());
  // The location table's memory figure is expected to equal the size of its table class here.
  EXPECT_EQ(byIndex.mem_size(), sizeof(QTFTPDB_LOCATION_TABLE));
  EXPECT_EQ(&qtftpdb_get_devicepool_table(), &qtftpdb_get_table(qtftpdb_table_devicepool_e));
  EXPECT_STREQ(qtftpdb_get_table(qtftpdb_table_productsupportsfeature_e).name(),
               "productsupportsfeature");
  // The enumerator values are checked as fixed numbers: location is 56, the first type table is
  // typeappserver and the end marker is 164.
  EXPECT_EQ(qtftpdb_table_location_e, 56);
  EXPECT_EQ(qtftpdb_FIRST_TYPE_table_e, qtftpdb_table_typeappserver_e);
  EXPECT_EQ(QTFTPDB_LAST_TABLE_e, 164);
  // Clearing empties the table but keeps the same object behind both the accessor and the index.
  qtftpdb_get_location_table().clear();
  EXPECT_EQ(&byIndex, &qtftpdb_get_location_table());
}

}  // namespace
