// Reading a category file into counter classes: the attribute rules, limits and failures.
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "perfmon/CPICategory.h"
#include "tests/perfmon/StoreFixture.h"

namespace perfmon {
namespace {

using qtftp::test::StoreRoot;

class CategoryFileTest : public ::testing::Test {
 protected:
  int load(const std::string& xml) {
    m_root.write("/usr/local/vx/conf/C.xml", xml);
    return m_category.init(L"Cat Name", L"/usr/local/vx/conf/C.xml", false, 1);
  }
  StoreRoot m_root;
  CPICategory m_category;
};

TEST_F(CategoryFileTest, ClassAttributesFollowTheirRules) {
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
  EXPECT_TRUE(five->isSingleton());
  EXPECT_EQ(five->getNumOfCounters(), 0u);
  wchar_t name[512];
  five->getClassName(name, 512);
  EXPECT_EQ(std::wstring(name).size(), 255u);
  CPIClass* six = m_category.getPIClassByDisplayName(L"Six  Class");
  ASSERT_NE(six, nullptr);
  EXPECT_FALSE(six->isSingleton());
  EXPECT_EQ(six->getNumOfCounters(), 2u);
  EXPECT_EQ(m_category.getPIClassByEnum(7), nullptr);  // only direct children count
  EXPECT_EQ(m_category.getNumOfPIClass(), 2);
  std::wstring url;
  EXPECT_TRUE(m_category.isWebQuery(url));
  EXPECT_EQ(url, L"http://x/");
  std::list<tagPIClassNameId> set;
  EXPECT_EQ(m_category.getPIClassSet(set), 0);
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(set.back().classEnum, 6u);
  EXPECT_EQ(m_category.loadXmlFile(), kCategoryAlreadyLoaded);
}

TEST_F(CategoryFileTest, AFileOfAnotherCategoryOrNoFileFails) {
  EXPECT_EQ(load("<R CategoryName=\"Other\"/>"), -1);
  EXPECT_FALSE(m_category.isInitDone());
  EXPECT_EQ(m_category.getCreatorPid(), kCategoryNotInitialised);
  std::list<tagPIClassNameId> set;
  EXPECT_EQ(m_category.getPIClassSet(set), kCategoryClassSetNotInitialised);
  CPICategory missing;
  EXPECT_EQ(missing.init(L"Cat Name", L"/usr/local/vx/conf/None.xml", false, 1), -1);
}

}  // namespace
}  // namespace perfmon
