// Reading a category file into counter classes: the attribute rules, limits and failures.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <iterator>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "perfmon/CPICategory.h"
#include "tests/perfmon/StoreFixture.h"

namespace perfmon {
namespace {

using qtftp::test::StoreRoot;

// Each test writes its XML under the fixture's store root, then reads it as category "Cat Name".
class CategoryFileTest : public ::testing::Test {
 protected:
  // Writes the XML at the fixed path and returns what init returns for it: 0 when read, -1 for
  // another category's file.
  int load(const std::string& xml) {
    m_root.write("/usr/local/vx/conf/C.xml", xml);
    return m_category.init(L"Cat Name", L"/usr/local/vx/conf/C.xml", false, 1);
  }
  StoreRoot m_root;
  CPICategory m_category;
};

// The file's CategoryName is "CAT NAME" and init is asked for "Cat Name", yet the load succeeds.
TEST_F(CategoryFileTest, ClassAttributesFollowTheirRules) {
  // A 300-character class name is kept as its first 255 characters.
  const std::string longName(300, 'n');
  ASSERT_EQ(
      load("<R CategoryName=\"CAT NAME\" Model=\"HTTP-PULL\" BaseURL=\"http://x/\">"
           "<PIClass ClassEnum=\"5\" ClassId=\"10\" ClassName=\"" +
           longName +
           "\" InitialSize=\"9\" IncrementalSize=\"9\" LockType=\"THREADLOCK\"/>"
           "<PIClass ClassEnum=\"6\" HasInstance=\"true\" InitialSize=\"4\" LockType=\"nolock\">"
           "<DisplayInfo DisplayName=\" Six  Class \"/>"
           "<PICounter CounterId=\"2\"/><PICounter CounterId=\"4\"/></PIClass>"
           "<Other><PIClass ClassEnum=\"7\"/></Other></R>"),
      0);
  CPIClass* five = m_category.getPIClassByEnum(5);
  ASSERT_NE(five, nullptr);
  // Class 5 has no HasInstance attribute and is a singleton; class 6 sets HasInstance to true and
  // is not.
  EXPECT_TRUE(five->isSingleton());
  EXPECT_EQ(five->getNumOfCounters(), 0u);
  wchar_t name[512];
  five->getClassName(name, 512);
  EXPECT_EQ(std::wstring(name).size(), 255u);
  // The DisplayName " Six  Class " is found as "Six  Class": the outer spaces are dropped and the
  // inner double space is kept.
  CPIClass* six = m_category.getPIClassByDisplayName(L"Six  Class");
  ASSERT_NE(six, nullptr);
  EXPECT_FALSE(six->isSingleton());
  EXPECT_EQ(six->getNumOfCounters(), 2u);
  // The PIClass inside Other is not a direct child of the root, so it is not read, and the count
  // stays at 2.
  EXPECT_EQ(m_category.getPIClassByEnum(7), nullptr);  // only direct children count
  EXPECT_EQ(m_category.getNumOfPIClass(), 2);
  std::wstring url;
  // A Model of HTTP-PULL makes the category a web query, and BaseURL is returned as its address.
  EXPECT_TRUE(m_category.isWebQuery(url));
  EXPECT_EQ(url, L"http://x/");
  std::list<tagPIClassNameId> set;
  EXPECT_EQ(m_category.getPIClassSet(set), 0);
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(set.back().classEnum, 6u);
  // A second load after a successful init is refused rather than reading the file again.
  EXPECT_EQ(m_category.loadXmlFile(), kCategoryAlreadyLoaded);
}

// A CategoryName other than the one asked for fails init and leaves the category uninitialised, so
// later calls answer with the not-initialised codes.
TEST_F(CategoryFileTest, AFileOfAnotherCategoryOrNoFileFails) {
  EXPECT_EQ(load("<R CategoryName=\"Other\"/>"), -1);
  EXPECT_FALSE(m_category.isInitDone());
  EXPECT_EQ(m_category.getCreatorPid(), kCategoryNotInitialised);
  std::list<tagPIClassNameId> set;
  EXPECT_EQ(m_category.getPIClassSet(set), kCategoryClassSetNotInitialised);
  CPICategory missing;
  // A path with no file also fails init with -1.
  EXPECT_EQ(missing.init(L"Cat Name", L"/usr/local/vx/conf/None.xml", false, 1), -1);
}

// Of two classes with one enum, or with one display name, the first is found by that key; of two
// counters with one display name, or one counter id, the first is; of two DisplayInfo children
// the first names the class or counter.
TEST_F(CategoryFileTest, OfTwoDefinitionsWithOneKeyTheFirstCounts) {
  ASSERT_EQ(load("<R CategoryName=\"Cat Name\">"
                 "<PIClass ClassEnum=\"5\" ClassId=\"10\" ClassName=\"A\">"
                 "<DisplayInfo DisplayName=\"Shown\"/><DisplayInfo DisplayName=\"Later\"/>"
                 "<PICounter CounterId=\"12\"><DisplayInfo DisplayName=\"Same\" HelpText=\"h12\"/>"
                 "<DisplayInfo DisplayName=\"Late\" HelpText=\"late\"/></PICounter>"
                 "<PICounter CounterId=\"14\"><DisplayInfo DisplayName=\"Same\" HelpText=\"h14\"/>"
                 "</PICounter>"
                 "<PICounter CounterId=\"16\"><DisplayInfo DisplayName=\"Sixteen\"/></PICounter>"
                 "<PICounter CounterId=\"16\"><DisplayInfo DisplayName=\"Again\"/></PICounter>"
                 "</PIClass>"
                 "<PIClass ClassEnum=\"5\" ClassId=\"20\" ClassName=\"B\">"
                 "<DisplayInfo DisplayName=\"Other\"/></PIClass>"
                 "<PIClass ClassEnum=\"6\" ClassId=\"30\" ClassName=\"C\">"
                 "<DisplayInfo DisplayName=\"Shown\"/></PIClass></R>"),
            0);
  // Class enum 5 is defined twice, with ClassId 10 and then 20; the lookup by enum returns the
  // first.
  CPIClass* byEnum = m_category.getPIClassByEnum(5);
  ASSERT_NE(byEnum, nullptr);
  EXPECT_EQ(byEnum->getClassId(), 10u);
  // Classes 10 and 30 are both shown as "Shown"; the name lookup returns the first.
  CPIClass* byName = m_category.getPIClassByDisplayName(L"Shown");
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(byName->getClassId(), 10u);
  EXPECT_EQ(m_category.getPIClassByDisplayName(L"Other")->getClassId(), 20u);
  EXPECT_EQ(m_category.getPIClassByEnum(6)->getClassId(), 30u);
  // "Later", the second DisplayInfo of class 10, names nothing.
  EXPECT_EQ(m_category.getPIClassByDisplayName(L"Later"), nullptr);

  // Counters 12 and 14 both use the name "Same"; the first, 12, answers the name and gives "h12"
  // as its help text.
  EXPECT_EQ(byEnum->getCounterIdFromCounterDisplayName(L"Same"), 12);
  wchar_t text[64];
  ASSERT_EQ(byEnum->getCounterExplainTextOf(L"Same", text, 64), 0);
  EXPECT_EQ(std::wstring(text), L"h12");
  // Counters are counted by position from 0: position 2 is the third counter of the class, id 16.
  ASSERT_EQ(byEnum->getCounterDisplayNameOf(2, text, 64), 0);  // counter id 16
  EXPECT_EQ(std::wstring(text), L"Sixteen");
  // The second counter with id 16 keeps its own display name "Again", which still leads to 16.
  EXPECT_EQ(byEnum->getCounterIdFromCounterDisplayName(L"Again"), 16);
  std::list<tagPICounterNameId> counters;
  ASSERT_EQ(byEnum->getCounters(counters), 0);
  std::wstring listed;
  for (const tagPICounterNameId& counter : counters) {
    listed +=
        std::wstring(counter.counterDisplayName) + L"=" + std::to_wstring(counter.counterId) + L" ";
  }
  // The list is in display-name order, with each name once: "Same" only with 12, and no "Late".
  EXPECT_EQ(listed, L"Again=16 Same=12 Sixteen=16 ");
}

// A class's thread lock serialises single value updates among the writer's threads, unless the
// class says "NoLock" in any letter case. Each class here has its own LockType; another thread
// holds the class's thread lock while this one sets a value.
TEST_F(CategoryFileTest, OnlyNoLockInAnyCaseLetsAValueUpdatePassAHeldThreadLock) {
  struct Case {
    const char* attribute;
    bool locked;
  };
  // Only the exact word NoLock, in any letter case, turns the lock off; an empty attribute, no
  // attribute and "NoLocks" all keep it.
  const Case cases[] = {{"LockType=\"NoLock\"", false},
                        {"LockType=\"nolock\"", false},
                        {"LockType=\"NOLOCK\"", false},
                        {"LockType=\"ThreadLock\"", true},
                        {"LockType=\"threadlock\"", true},
                        {"LockType=\"\"", true},
                        {"", true},
                        {"LockType=\"NoLocks\"", true}};
  std::string classes;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Case i gets enum i + 1, ClassId 10(i + 1) and counter id 10(i + 1) + 2, so case 0 is enum 1,
    // class 10, counter 12.
    const std::string id = std::to_string(10 * (i + 1));
    classes += "<PIClass ClassEnum=\"" + std::to_string(i + 1) + "\" ClassId=\"" + id +
               "\" ClassName=\"L" + std::to_string(i) +
               "\" HasInstance=\"true\" InitialSize=\"1\" " + cases[i].attribute +
               "><PICounter CounterId=\"" + std::to_string(10 * (i + 1) + 2) + "\"/></PIClass>";
  }
  m_root.write("/usr/local/vx/conf/C.xml", "<R CategoryName=\"Cat Name\">" + classes + "</R>");
  // Unlike load, init is given true here, before instances are created and values set on each
  // class.
  ASSERT_EQ(m_category.init(L"Cat Name", L"/usr/local/vx/conf/C.xml", true, 1), 0);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].attribute);
    CPIClass* piClass = m_category.getPIClassByEnum(static_cast<int>(i + 1));
    ASSERT_NE(piClass, nullptr);
    ASSERT_EQ(piClass->createInstance(0, L"i"), 0);
    std::promise<void> held;
    std::promise<void> release;
    // The holder thread takes the class's write mutex and reports that it holds it, then keeps it
    // until released; the main thread waits for that report, so the update below starts while the
    // lock is held.
    std::thread holder([&] {
      std::scoped_lock lock(*piClass->writeMutex());
      held.set_value();
      release.get_future().wait();
    });
    held.get_future().wait();
    // The last argument true asks setValue to take the class's thread lock.
    auto update = std::async(std::launch::async, [&] { return piClass->setValue(0, 0, 7, true); });
    // A locked update cannot end while the lock is held, so a short look suffices for it; an
    // unlocked one is waited for.
    const auto waited = update.wait_for(std::chrono::milliseconds(cases[i].locked ? 50 : 10000));
    EXPECT_EQ(waited, cases[i].locked ? std::future_status::timeout : std::future_status::ready);
    release.set_value();
    holder.join();
    // Once the holder lets go, a blocked update also ends and returns 0.
    EXPECT_EQ(update.get(), 0);
    EXPECT_EQ(piClass->setValue(0, 0, 8, false), 0) << "no lock asked for: never waits";
  }
}

}  // namespace
}  // namespace perfmon
