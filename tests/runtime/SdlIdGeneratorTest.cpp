/*
 * Checks that SdlIdGenerator gives each new name the next free id above its starting value, keeps
 * that id for repeat lookups and maps ids back to names. It also checks that a second name for an
 * already defined id throws SdlExceptionBase. The last test checks that SdlState's built-in states
 * hold ids 1 to 3 and that states with the same name share one id.
 */
#include "runtime/SdlIdGenerator.h"

#include <gtest/gtest.h>

#include "runtime/SdlExceptionBase.h"
#include "runtime/SdlState.h"

TEST(SdlIdGeneratorTest, NamesGetIdsAboveTheStartingValueAndKeepThem) {
  SdlIdGenerator ids(3);
  ids.predefineIdForName("start", 1);
  // With starting value 3, the first new name gets 4; the id 1 predefined for "start" lies below
  // that and does not shift it.
  EXPECT_EQ(ids.idForName("wait"), 4u);
  EXPECT_EQ(ids.idForName("wait"), 4u);
  EXPECT_STREQ(ids.nameForId(4), "wait");
  // An id that was never handed out reads back as an empty string.
  EXPECT_STREQ(ids.nameForId(99), "");
  EXPECT_TRUE(ids.isNameDefined("wait"));
  EXPECT_FALSE(ids.isNameDefined("other"));
}

TEST(SdlIdGeneratorTest, PredefiningTwiceIsAcceptedButAnotherNameForTheIdThrows) {
  SdlIdGenerator ids(3);
  ids.predefineIdForName("start", 1);
  EXPECT_NO_THROW(ids.predefineIdForName("start", 1));
  try {
    ids.predefineIdForName("other", 1);
    FAIL() << "no exception";
  } catch (const SdlExceptionBase& e) {
    EXPECT_STREQ(e.mMessage, "ID already defined");
    EXPECT_EQ(e.mErrorId, 0);
  }
}

TEST(SdlIdGeneratorTest, NextIdStepsOverAPredefinedId) {
  SdlIdGenerator ids(3);
  ids.predefineIdForName("five", 5);
  EXPECT_EQ(ids.idForName("a"), 4u);
  // "a" takes 4, 5 is already held by "five", so the generator steps over it and "b" gets 6.
  EXPECT_EQ(ids.idForName("b"), 6u);
}

TEST(SdlIdGeneratorTest, NamesFromTransientBuffersStayReadable) {
  SdlIdGenerator ids(500);
  SdlIdentifier id;
  {
    std::string transient = "TransientName";
    // The buffer behind this name is destroyed when the block ends, so the later lookup passes
    // only if the generator keeps its own copy of the text.
    id = ids.idForName(transient.c_str());
  }
  EXPECT_STREQ(ids.nameForId(id), "TransientName");
}

TEST(SdlStateTest, BuiltInStatesHaveFixedIdsAndNamesShareIds) {
  EXPECT_EQ(SdlState::start.mId, 1u);
  EXPECT_EQ(SdlState::star.mId, 2u);
  EXPECT_EQ(SdlState::thisState.mId, 3u);
  SdlState a("sharedName");
  SdlState b("sharedName");
  EXPECT_EQ(a.mId, b.mId);
  // Ids 1 to 3 belong to start, star and thisState, so a fresh name can only get 4 or more.
  EXPECT_GE(a.mId, 4u);
  EXPECT_NO_THROW(SdlState("start", 1));
  EXPECT_THROW(SdlState("notStart", 1), SdlExceptionBase);
}
