// Which lines a sink's settings admit: a table of masks against settings, and device filtering.
#include "platform/trace/SDI.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/trace/TraceTestSupport.h"

namespace {

struct MaskCase {
  const char* name;
  SDI_SystemBitType configured;  // user categories | level bits
  // When set, the line's level must be one of the configured level bits, not merely at or under
  // the configured threshold.
  bool levelAsBitmask;
  bool enabled;
  SDI_SystemBitType line;
  bool traced;
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

class SDIMaskTest : public testing::TestWithParam<MaskCase> {};

// Levels act as a threshold: error passes under significant, while detailed does not. A line
// lacking a category or a level is judged on the part it has, and output bits such as
// SDI_SHOW_TIME play no part.
TEST_P(SDIMaskTest, SettingsDecideWhichLinesAreWritten) {
  const MaskCase& c = GetParam();
  SDI sdi("t", c.configured);
  sdi.setTreatSystemLevelAsBitmaskEnabled(c.levelAsBitmask);
  sdi.setEnabled(c.enabled);
  EXPECT_EQ(sdi.willTrace(c.line), c.traced);
}

constexpr SDI_SystemBitType kBuildSignificant = SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Masks, SDIMaskTest, testing::Values(
    MaskCase{"SameCategoryAndLevel", kBuildSignificant, false, true, SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT, true},
    MaskCase{"ErrorUnderSignificantThreshold", kBuildSignificant, false, true, SDI_TFTP_BUILD | SDI_LEVEL_ERROR, true},
    MaskCase{"DetailedAboveThreshold", kBuildSignificant, false, true, SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, false},
    MaskCase{"OtherCategory", kBuildSignificant, false, true, SDI_TFTP_SERVE | SDI_LEVEL_ERROR, false},
    MaskCase{"AllCategoriesDetailed", SDI_TFTP_ALL | SDI_LEVEL_DETAILED, false, true, SDI_TFTP_SERVE | SDI_LEVEL_ENTRY_EXIT, true},
    MaskCase{"Disabled", SDI_TFTP_ALL | SDI_LEVEL_DETAILED, false, false, SDI_TFTP_SERVE | SDI_LEVEL_ERROR, false},
    MaskCase{"NoLevelConfigured", SDI_TFTP_ALL, false, true, SDI_TFTP_SERVE | SDI_LEVEL_ERROR, false},
    MaskCase{"BitmaskAdmitsOnlyItsBits", kBuildSignificant, true, true, SDI_TFTP_BUILD | SDI_LEVEL_ERROR, false},
    MaskCase{"BitmaskOwnBit", kBuildSignificant, true, true, SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT, true},
    MaskCase{"LineWithoutCategory", kBuildSignificant, false, true, SDI_LEVEL_ERROR, true},
    MaskCase{"LineWithoutLevel", kBuildSignificant, false, true, SDI_TFTP_BUILD, true},
    MaskCase{"OutputBitsIgnored", kBuildSignificant, false, true, SDI_TFTP_BUILD | SDI_LEVEL_ERROR | SDI_SHOW_TIME, true}),
    qtftp::test::CaseName());
// clang-format on

TEST(SDITest, SplitsMasksAndStoresLevelsInDatabaseForm) {
  // The user part keeps the low category bits and the system part keeps the level bits, and both
  // drop the output bits.
  EXPECT_EQ(SDI::userMaskPart(0x8000Fu | SDI_SHOW_TIME), 0xFu);
  EXPECT_EQ(SDI::systemMaskPart(0x8000Fu | SDI_SHOW_TIME), SDI_LEVEL_SIGNIFICANT);
  SDI sdi;
  // The level is taken in database form, the level bit shifted down by 16. So 8 becomes
  // SDI_LEVEL_SIGNIFICANT in the mask, the same bit systemMaskPart took from 0x8000F above.
  sdi.setTraceLevel(8);
  sdi.setUserCategory(SDI_TFTP_SERVE);
  EXPECT_EQ(sdi.mask(), SDI_LEVEL_SIGNIFICANT | SDI_TFTP_SERVE);
  EXPECT_EQ(sdi.EventLevel(SDI_EVENTA_WARNING), 4);
}

TEST(SDITest, DeviceNameTraceAdmitsListedDevicesOnly) {
  SDI sdi("t", SDI_TFTP_ALL | SDI_LEVEL_DETAILED);
  // A writable array, because setDeviceList takes char pointers. The list ends in a null entry,
  // and the length 2 counts that entry.
  char phone[] = "KXP0011";
  char* devices[] = {phone, nullptr};
  sdi.setDeviceList(devices, 2);
  sdi.setDeviceNameTrace(true);
  struct Row {
    const char* device;
    bool nonDevice;
    bool traced;
  };
  // With name filtering on, only the listed device passes. A null device is refused unless
  // non-device lines are included, and including them also admits an empty name.
  const Row rows[] = {{"KXP0011", false, true},
                      {"KXP0022", false, false},
                      {nullptr, false, false},
                      {"", true, true},
                      {nullptr, true, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.device == nullptr ? "null" : row.device);
    sdi.setNonDeviceIncld(row.nonDevice);
    // The level is passed in database form, the level bit shifted down by 16.
    EXPECT_EQ(sdi.willTraceLayer(row.device, SDI_TFTP_SERVE, SDI_LEVEL_ERROR >> 16), row.traced);
  }
  sdi.setDeviceNameTrace(false);
  EXPECT_TRUE(sdi.willTraceLayer("KXP0022", SDI_TFTP_SERVE, SDI_LEVEL_ERROR >> 16));
  // With name filtering off any device passes, but the level check still applies.
  EXPECT_FALSE(sdi.willTraceLayer("KXP0022", SDI_TFTP_SERVE, 0x80));  // level above detailed
}

}  // namespace
