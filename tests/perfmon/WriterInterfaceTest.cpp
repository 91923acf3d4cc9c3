// The writer interface's answers in each state of a process's store, one case per process (the
// first category a process opens stays its default category).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "perfmon/CPIStore.h"
#include "perfmon/PITrace.h"
#include "perfmon/PIWriter.h"
#include "tests/perfmon/TestCategory.h"

namespace perfmon {
namespace {

using qtftp::test::StoreRoot;

// One state of the writer interface: the name gtest prints for the case, the enable flag handed to
// installTestStore, and the checks run after the store is installed.
struct Case {
  const char* name;
  const char* enableFlag;
  std::function<void(const StoreRoot&)> check;
};

// gtest looks up this PrintTo overload when it prints a Case parameter, so failure messages show
// only the case name rather than the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class WriterInterfaceTest : public ::testing::TestWithParam<Case> {
 protected:
  // gtest builds a new fixture for each parameter, so every case gets its own store root.
  StoreRoot m_root;
};

// Treats a zero answer from the trace singleton's name lookup as "registered". The narrow name is
// widened one char per wchar_t, which suits the plain ASCII names used here.
bool registered(const char* name) {
  std::recursive_mutex* mutex = nullptr;
  return CPITraceBase::instance().GetITraceObjMutexWithAsssociatedName(
             std::wstring(name, name + std::strlen(name)), mutex) == 0;
}

TEST_P(WriterInterfaceTest, Answers) {
  // Each case starts from a store holding the given enable flag and an extra category, "No File",
  // whose XML file is Missing.xml; the last-but-one case opens it.
  qtftp::test::installTestStore(m_root, GetParam().enableFlag,
                                "<Category Name=\"No File\" XmlFilePath=\"Missing.xml\"/>");
  GetParam().check(m_root);
}

const Case kCases[] = {
    {"UpdatesBeforeStatsInitFail", "1",
     [](const StoreRoot&) {
       // Before any successful statsInit, every call answers -1, including a statsInit that names
       // no category.
       EXPECT_EQ(statsUpdate(0, 2, SET_VALUE, "", 1), -1);
       EXPECT_EQ(statsUpdateExt("Test Cat", 0, 2, SET_VALUE, "", 1), -1);
       EXPECT_EQ(statsClearAll(), -1);
       EXPECT_EQ(statsInit(nullptr, nullptr, false), -1);
     }},
    {"AnUnlistedCategoryLeavesNoRegistration", "1",
     [](const StoreRoot&) {
       // An init that fails leaves no category active, so the following update has nowhere to go.
       EXPECT_EQ(statsInit(nullptr, "Unlisted", false), -1);
       EXPECT_FALSE(registered("Unlisted"));
       EXPECT_EQ(statsUpdate(0, 2, SET_VALUE, "", 1), -1);  // no active category
     }},
    {"ASecondStatsInitOfTheSameCategoryIsFine", "1",
     [](const StoreRoot&) {
       EXPECT_EQ(statsInit(nullptr, "Test Cat", false), 0);
       // Repeating the init of an open category is accepted, and the category stays usable for
       // updates.
       EXPECT_EQ(statsInit(nullptr, "Test Cat", false), 0);
       EXPECT_TRUE(registered("Test Cat"));
       EXPECT_EQ(statsUpdate(0, 0, CREATE_INSTANCE, "x", 0), 0);
     }},
    {"FlagZeroRefusesUpdates", "0",
     [](const StoreRoot&) {
       EXPECT_EQ(statsInit(nullptr, "Test Cat", false), 0);
       // With flag "0" the init still succeeds; only the updates are refused, whether through the
       // default category or by name.
       EXPECT_EQ(statsUpdate(0, 0, CREATE_INSTANCE, "x", 0), -1);
       EXPECT_EQ(statsUpdateExt("Test Cat", 0, 0, CREATE_INSTANCE, "x", 0), -1);
     }},
    {"FlagThreeRefusesUpdates", "3",
     [](const StoreRoot&) {
       EXPECT_EQ(statsInit(nullptr, "Test Cat", false), 0);
       EXPECT_EQ(statsUpdate(0, 0, CREATE_INSTANCE, "x", 0), -1);
     }},
    {"FlagTwoWritesButClearsNothing", "2",
     [](const StoreRoot& root) {
       EXPECT_EQ(statsInit(nullptr, "Test Cat", false), 0);
       // With flag "2" updates go through and statsClearAll answers 0. The value checked at offset
       // 28 of the growing area stays 1, and the active category reports zero PI classes.
       EXPECT_EQ(statsUpdate(2, 0, 0, CREATE_INSTANCE, "x", 0), 0);
       EXPECT_EQ(statsClearAll(), 0);
       EXPECT_EQ(root.area(qtftp::test::kGrowingArea).i32(28), 1);  // still in use
       EXPECT_EQ(CPISTOREBase::instance()
                     .g_PIStoreWriterSide()
                     ->getCurrentActiveCategory()
                     ->getNumOfPIClass(),
                 0);
     }},
    {"ACategoryWithoutItsFileOpensButRefusesUpdates", "1",
     [](const StoreRoot&) {
       EXPECT_EQ(statsInit(nullptr, "No File", false), 0);
       // "No File" opens but refuses updates, and as the first category it becomes the default
       // one.
       EXPECT_EQ(statsUpdate(0, 0, CREATE_INSTANCE, "x", 0), -1);
       // The first category stays the default one.
       EXPECT_EQ(statsInit(nullptr, "Test Cat", false), 0);
       // Plain statsUpdate still goes to "No File", so it keeps failing; only statsUpdateExt
       // naming "Test Cat" reaches the second category. A null name in statsUpdateExt is refused.
       EXPECT_EQ(statsUpdate(0, 0, CREATE_INSTANCE, "x", 0), -1);
       EXPECT_EQ(statsUpdateExt("Test Cat", 0, 0, CREATE_INSTANCE, "x", 0), 0);
       EXPECT_EQ(statsUpdateExt("Test Cat", 2, 0, 0, CREATE_INSTANCE, "y", 0), 0);
       EXPECT_EQ(statsUpdateExt("Test Cat", 2, 0, 102, INCREMENT, "", 4), 0);
       EXPECT_EQ(statsUpdateExt(nullptr, 0, 0, CREATE_INSTANCE, "x", 0), -1);
     }},
    {"DestroyIsRefusedUnlessManaged", "1",
     [](const StoreRoot& root) {
       EXPECT_EQ(statsInit(nullptr, "Test Cat", false), 0);
       // Destroy is refused after an init with false and accepted after an init with true. A
       // successful destroy removes the growing area and leaves updates refused until the next
       // init.
       EXPECT_EQ(statsDestroy(), -1);
       EXPECT_EQ(statsUpdate(0, 0, CREATE_INSTANCE, "x", 0), 0);
       EXPECT_EQ(statsInit(nullptr, "Test Cat", true), 0);
       EXPECT_EQ(statsDestroy(), 0);
       EXPECT_FALSE(root.shmExists(qtftp::test::kGrowingArea));
       EXPECT_EQ(statsUpdate(0, 0, CREATE_INSTANCE, "x", 0), -1);
       // Opened again, the store reads the index anew.
       EXPECT_EQ(statsInit(nullptr, "Test Cat", false), 0);
       EXPECT_EQ(statsUpdate(0, 0, CREATE_INSTANCE, "x", 0), 0);
     }},
};

// The case name becomes the test name's suffix, e.g.
// States/WriterInterfaceTest.Answers/FlagZeroRefusesUpdates.
INSTANTIATE_TEST_SUITE_P(States, WriterInterfaceTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NormalizeFunctorTest, MapsTheFiveCharacters) {
  const std::string in = "a*b/c\\d(e)f";
  std::string out;
  for (char c : in) {
    // Traced: '*'→':', '/'→'_', '\\'→'_', '('→'[', ')'→']'; the letters pass through unchanged, so
    // "a*b/c\\d(e)f" becomes "a:b_c_d[e]f".
    out.push_back(normalize_functor(c));
  }
  EXPECT_EQ(out, "a:b_c_d[e]f");
}

}  // namespace
}  // namespace perfmon
