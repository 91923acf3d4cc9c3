// A small test category for the counter store, written into a StoreRoot: "Test Cat" with a
// growable multi-instance class (enum 2, ClassId 100, counters 102 and 104, 2 slots, +3), a
// fixed one (enum 3, 2 slots, no growth) and a single-instance class (enum 1).
#pragma once

#include <string>

#include "tests/perfmon/StoreFixture.h"

namespace qtftp::test {

inline constexpr const char* kTestCategory = "Test Cat";
inline constexpr const char* kGrowingArea = "/Category_TestCat_PIClass_GrowingClass_MDB";
inline constexpr const char* kFixedArea = "/Category_TestCat_PIClass_FixedClass_MDB";

inline std::string testCategoryXml() {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<Cat CategoryName="test cat" Language="1033">
  <PIClass ClassEnum="1" ClassId="0" ClassName="Single">
    <DisplayInfo DisplayName="Single"/>
    <PICounter CounterId="2" CounterName="A"><DisplayInfo DisplayName="A"/></PICounter>
  </PIClass>
  <PIClass ClassEnum="2" ClassId="100" ClassName="Growing Class" HasInstance="TRUE"
           InitialSize="2" IncrementalSize="3" LockType="threadlock">
    <DisplayInfo DisplayName="  Growing Class  " HelpText="grows"/>
    <PICounter CounterId="102" CounterName="First"><DisplayInfo DisplayName="First"/></PICounter>
    <PICounter CounterId="104" CounterName="Second"><DisplayInfo DisplayName="Second"/></PICounter>
  </PIClass>
  <PIClass ClassEnum="3" ClassId="200" ClassName="Fixed Class" HasInstance="true"
           InitialSize="2" IncrementalSize="0" LockType="nolock">
    <DisplayInfo DisplayName="Fixed"/>
    <PICounter CounterId="202" CounterName="Only"><DisplayInfo DisplayName="Only"/></PICounter>
  </PIClass>
</Cat>
)";
}

// The index with the test category (and `more` further Category lines), trace file off.
inline void installTestStore(const StoreRoot& root, const std::string& enableFlag = "1",
                             const std::string& more = "") {
  root.write("/usr/local/vx/conf/TestCat.xml", testCategoryXml());
  root.write("/usr/local/vx/conf/PIStore.xml",
             "<PIStore><CategoryList StandaloneFileTrace=\"false\">"
             "<Category Name=\"Test Cat\" XmlFilePath=\"TestCat.xml\" EnableFlag=\"" +
                 enableFlag + "\"/>" + more + "</CategoryList></PIStore>");
}

}  // namespace qtftp::test
