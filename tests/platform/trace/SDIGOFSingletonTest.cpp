// The instance holder: which object each id gets, installation of instance 0, re-creation after
// destruction and the order of destruction at exit.
#include "platform/trace/SDIGOFSingleton.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/trace/TraceTestSupport.h"

namespace {

using Holder = SDIGOFSingleton<SDIBase>;

struct InstanceCase {
  const char* name;
  int installedId;  // -1: nothing installed
  int askedId;
  bool getsInstalled;  // else instance 0
};

void PrintTo(const InstanceCase& c, std::ostream* os) { *os << c.name; }

class SDIGOFSingletonTest : public testing::TestWithParam<InstanceCase> {};

TEST_P(SDIGOFSingletonTest, AnswersTheInstanceOrInstanceZero) {
  const InstanceCase& c = GetParam();
  SDIBase* installed = nullptr;
  if (c.installedId >= 0) {
    auto object = std::make_unique<SDIBase>("installed", SDI_LEVEL_ERROR);
    installed = object.get();
    Holder::install(c.installedId, std::move(object));
  }
  SDIBase* zero = Holder::instance(SDI_CIID_APP);
  ASSERT_NE(zero, nullptr);
  SDIBase* answer = Holder::instance(c.askedId);
  EXPECT_EQ(answer, c.getsInstalled ? installed : zero);
  EXPECT_EQ(Holder::instance(c.askedId), answer);  // the fast path gives the same object
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Ids, SDIGOFSingletonTest, testing::Values(
    InstanceCase{"OutOfRangeGivesZero", -1, 7, false},
    InstanceCase{"NegativeGivesZero", -1, -1, false},
    InstanceCase{"MissingThreeGivesZero", -1, 3, false},
    InstanceCase{"OtherInstalledGivesZero", 4, 3, false},
    InstanceCase{"InstalledThree", 3, 3, true},
    InstanceCase{"InstalledZero", 0, 0, true},
    InstanceCase{"InstalledZeroServesMissingIds", 0, 5, true}),
    qtftp::test::CaseName());
// clang-format on

TEST(SDIGOFSingletonInstallTest, InstallReplacesInstanceZeroAndHandsBackThePrevious) {
  SDIBase* created = Holder::instance(SDI_CIID_APP);
  EXPECT_EQ(created->name(), "");
  auto interceptor = std::make_unique<SDIBase>("interceptor", 0);
  SDIBase* installed = interceptor.get();
  std::unique_ptr<SDIBase> previous = Holder::install(SDI_CIID_APP, std::move(interceptor));
  EXPECT_EQ(previous.get(), created);
  EXPECT_EQ(Holder::instance(SDI_CIID_APP), installed);
  EXPECT_EQ(Holder::destroyer[SDI_CIID_APP]._doomed, installed);
  EXPECT_EQ(Holder::instDestroyed[SDI_CIID_APP].load(), 0);
}

TEST(SDIGOFSingletonInstallTest, OutOfRangeInstallIsRefused) {
  auto object = std::make_unique<SDIBase>("x", 0);
  SDIBase* raw = object.get();
  EXPECT_EQ(Holder::install(6, std::move(object)).get(), raw);
}

TEST(SDIGOFSingletonInstallTest, DestroyedInstanceZeroIsMadeAgain) {
  SDIBase* first = Holder::instance(SDI_CIID_APP);
  // What the exit destroyer leaves behind: the object gone, the slot empty and marked.
  std::unique_ptr<SDIBase> owned(Holder::destroyer[SDI_CIID_APP].release());
  Holder::instances[SDI_CIID_APP].store(nullptr);
  Holder::instDestroyed[SDI_CIID_APP].store(1);
  owned.reset();
  SDIBase* again = Holder::instance(7);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Holder::instDestroyed[SDI_CIID_APP].load(), 0);
  EXPECT_EQ(Holder::instance(SDI_CIID_APP), again);
  (void)first;
}

TEST(SDIGOFSingletonExitTest, DestroyersDeleteFromFiveDownToZero) {
  // Trivially destructible, so still there while the destroyers run.
  static char order[SDI_CIID_COUNT + 1];
  static int count;
  struct Noting : SDIBase {
    explicit Noting(char id) : SDIBase("n", 0), m_id(id) {}
    ~Noting() override {
      order[count++] = m_id;
      if (m_id == '0') {
        std::fputs(order, stderr);
      }
    }
    char m_id;
  };
  // Runs the exit sequence in a child so that the parent's destroyers stay untouched.
  EXPECT_EXIT(
      {
        for (int id = 0; id < SDI_CIID_COUNT; ++id) {
          Holder::install(id, std::make_unique<Noting>(static_cast<char>('0' + id)));
        }
        std::exit(0);
      },
      testing::ExitedWithCode(0), "543210");
}

}  // namespace
