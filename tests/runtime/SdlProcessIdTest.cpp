/*
 * Checks the id that names a process by node, application, type number and instance. The tests
 * cover null detection, equality, ordering, name handling, text output and locality. Every test
 * runs with local node 1, application 600 and a registered type KnownType. Ids built with those
 * values therefore count as local, and that name resolves to a type number.
 */
#include "runtime/SdlProcessId.h"

#include <gtest/gtest.h>

#include "runtime/SdlProcessControl.h"
#include "runtime/SdlService.h"

namespace {

class SdlProcessIdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SdlService::myNodeId = 1;
    SdlService::myAppId = 600;
    SdlProcessControl::createProcessType("KnownType", 0);
  }
};

TEST_F(SdlProcessIdTest, NullIgnoresTheNameAndResetEqualsDefault) {
  // Node and application 0 make the id null whatever name it carries.
  SdlProcessId named(0, 0, "Somewhere", 0, 0);
  EXPECT_TRUE(named.isNull());
  SdlProcessId id(1, 600, 7, 3);
  // reset clears the name pointer as well as the four numbers, so the id compares equal to a
  // default one.
  id.reset();
  EXPECT_EQ(id, SdlProcessId());
  EXPECT_EQ(id.mSdlProcessName, nullptr);
}

TEST_F(SdlProcessIdTest, NumberedIdsDifferingOnlyInNameAreEqual) {
  // Equality looks only at the numbers, so a name on one side and none on the other makes no
  // difference.
  SdlProcessId a(1, 600, "X", 7, 3);
  SdlProcessId b(1, 600, 7, 3);
  EXPECT_EQ(a, b);
}

TEST_F(SdlProcessIdTest, OrderIsInstanceThenNumberThenNodeThenApp) {
  // On each line the left id is larger in every field ranked after the one under test, so it sorts
  // first only because that field outranks the others. Here instance 1 against 2 decides, despite
  // the 9s elsewhere.
  EXPECT_LT(SdlProcessId(9, 9, 9, 1), SdlProcessId(1, 1, 1, 2));
  EXPECT_LT(SdlProcessId(9, 9, 1, 5), SdlProcessId(1, 1, 2, 5));
  EXPECT_LT(SdlProcessId(1, 9, 2, 5), SdlProcessId(2, 1, 2, 5));
  EXPECT_LT(SdlProcessId(1, 1, 2, 5), SdlProcessId(1, 2, 2, 5));
}

TEST_F(SdlProcessIdTest, LocalTypeNamesBecomeNumbersOtherNamesAreInterned) {
  // On the local node and application, a registered type name is turned into its number, the name
  // pointer is left null and the instance becomes 1.
  SdlProcessId local("KnownType");
  EXPECT_EQ(local.mSdlProcessNumber, SdlProcessControl::getProcessNumber("KnownType"));
  EXPECT_EQ(local.mSdlProcessName, nullptr);
  EXPECT_EQ(local.mSdlProcessInstance, 1u);
  EXPECT_STREQ(local.processName(), "KnownType");

  // Node 2 is not local, so the name is kept as a pointer and the number stays 0. A second remote
  // id with the same name gets the very same pointer.
  SdlProcessId remote(2, 700, "KnownType", 0, 1);
  ASSERT_NE(remote.mSdlProcessName, nullptr);
  EXPECT_EQ(remote.mSdlProcessNumber, 0u);
  SdlProcessId again(3, 700, "KnownType", 0, 1);
  EXPECT_EQ(remote.mSdlProcessName, again.mSdlProcessName);
  EXPECT_STREQ(remote.processName(), "KnownType");
  // With no name and an unregistered number, processName falls back to a fixed placeholder.
  EXPECT_STREQ(SdlProcessId(2, 700, 9, 1).processName(), "UnknownProcessName");
}

TEST_F(SdlProcessIdTest, PrintBriefCutsToTheBuffer) {
  SdlProcessId id(1, 2, 3, 4);
  char small[5];
  // Five bytes hold four characters and the terminator, so the brief form is cut after "[1, ".
  EXPECT_STREQ(id.printBrief(small, sizeof small), "[1, ");
  std::string text;
  id.printBrief(text);
  EXPECT_EQ(text, "[1, 2, 3, 4]");
  std::string long_text;
  id.print(long_text);
  EXPECT_EQ(long_text,
            "mSdlNodeId = 1\n mSdlAppId = 2\n mSdlProcessNumber = 3\n mSdlProcessInstance = 4\n");
}

TEST_F(SdlProcessIdTest, IsLocalComparesNodeAndApplication) {
  EXPECT_TRUE(SdlProcessId(1, 600, 5, 1).isLocal());
  EXPECT_FALSE(SdlProcessId(2, 600, 5, 1).isLocal());
  EXPECT_FALSE(SdlProcessId(1, 601, 5, 1).isLocal());
}

}  // namespace
