// The event list: which waiting events a new one scrubs (a table of cases, including those where
// a distinct event must survive), the group-change mark, GetEvent order and HasWaitingEvent.
#include "notify/ChangeEventList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One event as a case describes it; the table id defaults to -1 and the action to an update, so
// only removals need the fourth field.
struct Event {
  CHANGE_NOTIFY type;
  std::string key;
  int tableId = -1;
  DbUpdateAction action = DB_UPDATE_ENTRY;
};

// Starts from resetBuildInfo so every other field keeps its reset value, then copies in the key,
// table id and action of the event.
CNF_BUILD_INFO infoOf(const Event& e) {
  CNF_BUILD_INFO info = resetBuildInfo();
  info.Pkid = e.key;
  info.tableId = e.tableId;
  info.action = e.action;
  return info;
}

// The waiting events are enqueued oldest first and the added one last; expected is what GetEvent
// hands back afterwards, oldest first.
struct ScrubCase {
  const char* name;
  std::vector<Event> waiting;
  Event added;
  std::vector<Event> expected;  // the list afterwards, oldest first
};

std::ostream& operator<<(std::ostream& out, const ScrubCase& c) { return out << c.name; }

class ScrubTest : public testing::TestWithParam<ScrubCase> {};

// Every event goes in with the group mark false, so only the scrub rules decide what survives.
TEST_P(ScrubTest, LeavesExactlyTheEventsTheNewOneDoesNotCover) {
  const ScrubCase& c = GetParam();
  ChangeEventList list;
  for (const Event& e : c.waiting) {
    list.EnqueueChangeEvent(e.type, infoOf(e), false);
  }
  list.EnqueueChangeEvent(c.added.type, infoOf(c.added), false);
  std::vector<Event> left;
  CHANGE_NOTIFY type{};
  CNF_BUILD_INFO info;
  CNF_OFFCLUSTER_INFO oc;
  // GetEvent returns false once the list is empty, so this drains the whole list in order.
  while (list.GetEvent(type, info, oc)) {
    left.push_back({type, info.Pkid, info.tableId, info.action});
  }
  // The action is not compared: a surviving removal is listed in the expected events without
  // kRemove, as in the unit and dial rule cases.
  ASSERT_EQ(left.size(), c.expected.size());
  for (size_t i = 0; i < left.size(); ++i) {
    EXPECT_EQ(left[i].type, c.expected[i].type) << i;
    EXPECT_EQ(left[i].key, c.expected[i].key) << i;
    EXPECT_EQ(left[i].tableId, c.expected[i].tableId) << i;
  }
}

// Shorthand for the fourth field of the cases that wait as removals.
constexpr DbUpdateAction kRemove = DB_REMOVE_ENTRY;

// clang-format off
const ScrubCase kScrubCases[] = {
  {"GroupSameKeyKeepsTheLater", {{CN_GROUP, "g", 31}}, {CN_GROUP, "g", 31}, {{CN_GROUP, "g", 31}}},
  {"GroupOtherKeyKeepsBoth", {{CN_GROUP, "g", 31}}, {CN_GROUP, "h", 31},
   {{CN_GROUP, "g", 31}, {CN_GROUP, "h", 31}}},
  {"EmptyGroupRemovesGroupDeviceUnitKeepsSoftkeyAndDialRule",
   {{CN_GROUP, "g", 31}, {CN_DEVICE, "d"}, {CN_UNIT, "u", 58}, {CN_SOFTKEY, "s", 87},
    {CN_DIALRULE, "r", 38}},
   {CN_GROUP, "", 88}, {{CN_SOFTKEY, "s", 87}, {CN_DIALRULE, "r", 38}, {CN_GROUP, "", 88}}},
  {"DialRuleRemovesItsInfo", {{CN_DIALRULE_INFO, "r", 39}}, {CN_DIALRULE, "r", 38},
   {{CN_DIALRULE, "r", 38}}},
  {"DialRuleInfoRemovesItsRule", {{CN_DIALRULE, "r", 38}}, {CN_DIALRULE_INFO, "r", 39},
   {{CN_DIALRULE_INFO, "r", 39}}},
  {"SoftkeyKeepsGroupOfSameKey", {{CN_GROUP, "k", 31}}, {CN_SOFTKEY, "k", 87},
   {{CN_GROUP, "k", 31}, {CN_SOFTKEY, "k", 87}}},
  {"DeviceRemovalSurvivesEveryEventOfItsKey", {{CN_DEVICE, "d", 25, kRemove}},
   {CN_DEVICE, "d", 25}, {{CN_DEVICE, "d", 25}, {CN_DEVICE, "d", 25}}},
  {"SecondItlRemovesTheFirstWhateverTheKey", {{CN_ITLFILEGEN, "a"}}, {CN_ITLFILEGEN, "b"},
   {{CN_ITLFILEGEN, "b"}}},
  {"NonConfigFilesRemovesOnlyThoseOfTable4",
   {{CN_NONCONFIGFILES, "x", 4}, {CN_NONCONFIGFILES, "y", 7}}, {CN_NONCONFIGFILES, "z", 4},
   {{CN_NONCONFIGFILES, "y", 7}, {CN_NONCONFIGFILES, "z", 4}}},
  {"EmptyKeyMatchesOnlyEmptyKey", {{CN_SOFTKEY, "", 87}, {CN_SOFTKEY, "s", 87}},
   {CN_SOFTKEY, "", 87}, {{CN_SOFTKEY, "s", 87}, {CN_SOFTKEY, "", 87}}},
  // A removal is not covered by a rebuild of another kind: the unit or dial rule would be
  // rebuilt from a row that no longer exists and its old file served on.
  {"UnitRemovalSurvivesUnitInfo", {{CN_UNIT, "u", 58, kRemove}}, {CN_UNIT_INFO, "u", 59},
   {{CN_UNIT, "u", 58}, {CN_UNIT_INFO, "u", 59}}},
  {"DialRuleRemovalSurvivesDialRuleInfo", {{CN_DIALRULE, "r", 38, kRemove}},
   {CN_DIALRULE_INFO, "r", 39}, {{CN_DIALRULE, "r", 38}, {CN_DIALRULE_INFO, "r", 39}}},
  {"UnitRemovalIsReplacedByALaterUnitEvent", {{CN_UNIT, "u", 58, kRemove}}, {CN_UNIT, "u", 58},
   {{CN_UNIT, "u", 58}}},
  // Group events of one key from two tables select different devices.
  {"GroupOfSameKeyFromAnotherTableStays", {{CN_GROUP, "g", 12}}, {CN_GROUP, "g", 13},
   {{CN_GROUP, "g", 12}, {CN_GROUP, "g", 13}}},
  {"ServiceProfileOfUserAndOfProfileTableStay", {{CN_SERVICE_PROFILE, "p", 46}},
   {CN_SERVICE_PROFILE, "p", 101}, {{CN_SERVICE_PROFILE, "p", 46}, {CN_SERVICE_PROFILE, "p", 101}}},
  {"ServiceProfileSameKeySameTableKeepsTheLater", {{CN_SERVICE_PROFILE, "p", 101}},
   {CN_SERVICE_PROFILE, "p", 101}, {{CN_SERVICE_PROFILE, "p", 101}}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rules, ScrubTest, testing::ValuesIn(kScrubCases),
                         [](const auto& info) { return std::string(info.param.name); });

// These go in through the off-cluster overload, which takes no group mark; both identical events
// stay queued.
TEST(ChangeEventListTest, RemoteClusterEventsAreNeverScrubbed) {
  ChangeEventList list;
  CNF_OFFCLUSTER_INFO oc;
  oc.Pkid = "rc";
  list.EnqueueChangeEvent(CN_REMOTE_CLUSTER_SERVICE, oc);
  list.EnqueueChangeEvent(CN_REMOTE_CLUSTER_SERVICE, oc);
  EXPECT_EQ(list.size(), 2u);
  CHANGE_NOTIFY type{};
  CNF_BUILD_INFO info;
  CNF_OFFCLUSTER_INFO got;
  // The off-cluster event fills only its own structure, so the build info's key stays empty.
  ASSERT_TRUE(list.GetEvent(type, info, got));
  EXPECT_EQ(type, CN_REMOTE_CLUSTER_SERVICE);
  EXPECT_EQ(got.Pkid, "rc");
  EXPECT_TRUE(info.Pkid.empty());
}

// The second event sets the mark, yet taking the first, unmarked one clears it while the marked
// one still waits.
TEST(ChangeEventListTest, GettingAnyGroupEventClearsTheMark) {
  ChangeEventList list;
  CNF_BUILD_INFO first = resetBuildInfo();
  first.Pkid = "a";
  CNF_BUILD_INFO second = resetBuildInfo();
  second.Pkid = "b";
  list.EnqueueChangeEvent(CN_GROUP, first, false);
  list.EnqueueChangeEvent(CN_GROUP, second, true);
  EXPECT_TRUE(list.groupChange());
  CHANGE_NOTIFY type{};
  CNF_BUILD_INFO info;
  CNF_OFFCLUSTER_INFO oc;
  // The oldest event comes out first, so this is "a", not the marked "b".
  ASSERT_TRUE(list.GetEvent(type, info, oc));
  EXPECT_EQ(info.Pkid, "a");
  EXPECT_FALSE(list.groupChange()) << "cleared by the unmarked event, though b still waits";
  EXPECT_TRUE(list.HasWaitingEvent("b"));
}

// A true mark counts only for group types: it is ignored for a softkey and set for CN_GROUP_VX.
TEST(ChangeEventListTest, MarkIsSetOnlyForGroupTypes) {
  ChangeEventList list;
  list.EnqueueChangeEvent(CN_SOFTKEY, resetBuildInfo(), true);
  EXPECT_FALSE(list.groupChange());
  list.EnqueueChangeEvent(CN_GROUP_VX, resetBuildInfo(), true);
  EXPECT_TRUE(list.groupChange());
}

// Keys compare exactly, case included, and an empty key never matches even while an event with
// that key waits.
TEST(ChangeEventListTest, HasWaitingEventMatchesKeysExactlyAndNeverTheEmptyKey) {
  ChangeEventList list;
  EXPECT_FALSE(list.HasWaitingEvent("k"));
  CNF_BUILD_INFO info = resetBuildInfo();
  // A reset build info gives an empty key here, so this event waits without ever being found by
  // key.
  list.EnqueueChangeEvent(CN_SOFTKEY, info, false);
  EXPECT_FALSE(list.HasWaitingEvent("")) << "an empty key waits, but never matches";
  info.Pkid = "Key";
  list.EnqueueChangeEvent(CN_FEATURECONTROLPOLICY, info, false);
  EXPECT_TRUE(list.HasWaitingEvent("Key"));
  EXPECT_FALSE(list.HasWaitingEvent("key"));
}

// On an empty list GetEvent returns false and leaves every output as it was, so a caller must
// check the result rather than the outputs.
TEST(ChangeEventListTest, GetEventOnAnEmptyListWritesNothing) {
  ChangeEventList list;
  // Preset to a type no call here enqueues, so any write to it would show.
  CHANGE_NOTIFY type = CN_WLAN;
  CNF_BUILD_INFO info;
  info.Pkid = "untouched";
  CNF_OFFCLUSTER_INFO oc;
  EXPECT_FALSE(list.GetEvent(type, info, oc));
  EXPECT_EQ(type, CN_WLAN);
  EXPECT_EQ(info.Pkid, "untouched");
}

}  // namespace
