// The calling search space section through its caches: members in table order with their own
// index, the two spellings of the wizard id, and the empty or missing elements.
#include "phonexml/CXMLCallingSearchSpace.h"

#include <gtest/gtest.h>

#include <string>

#include "generated/imdb/callingsearchspace.h"
#include "generated/imdb/callingsearchspacemember.h"
#include "generated/imdb/routepartition.h"
#include "phonexml/CXMLCallingSearchSpaceMembers.h"
#include "phonexml/CXMLRoutePartition.h"
#include "phonexml/SectionTest.h"

namespace qtftp::test {
namespace {

// Two calling search spaces and one route partition. Members are added per test and always belong
// to Css-1.
class CallingSearchSpaceTest : public SectionTest {
 protected:
  void SetUp() override {
    useTables({&qtftpdb_get_callingsearchspace_table(),
               &qtftpdb_get_callingsearchspacemember_table(), &qtftpdb_get_routepartition_table()});
    addCss("Css-1");
    addCss("css-empty");
    add<QTFTPDB_ROUTEPARTITION>(qtftpdb_get_routepartition_table(), [](auto& r) {
      r.pkid_m = "rp-1";
      r.name_m = "Internal";
      r.description_m = "On-net";
      r.dialplanwizardgenid_m = 4;
    });
  }
  // Name and description are built from the pkid. The wizard id is -1, so the test also covers a
  // negative value in the output.
  static void addCss(const std::string& pkid) {
    add<QTFTPDB_CALLINGSEARCHSPACE>(qtftpdb_get_callingsearchspace_table(), [&](auto& r) {
      r.pkid_m = pkid;
      r.name_m = "CSS " + pkid;
      r.description_m = "Routes of " + pkid;
      r.clause_m = "Internal:Local";
      r.dialplanwizardgenid_m = -1;
    });
  }
  static void addMember(const std::string& pkid, const std::string& partition, int order) {
    add<QTFTPDB_CALLINGSEARCHSPACEMEMBER>(qtftpdb_get_callingsearchspacemember_table(),
                                          [&](auto& r) {
                                            r.pkid_m = pkid;
                                            r.fkcallingsearchspace_m = interned("Css-1");
                                            r.fkroutepartition_m = interned(partition);
                                            // The stored sort order is written back as the
                                            // member's index attribute.
                                            r.sortorder_m = order;
                                          });
  }
};

TEST_F(CallingSearchSpaceTest, MembersKeepTheirOwnIndexAndPartitionsAreShared) {
  addMember("m1", "rp-1", 3);
  // m2 points at a partition with no row, to show what a member writes for a missing partition.
  addMember("m2", "rp-gone", 1);
  // The partition element spells its field dialPlanWizardGenId, while the calling search space
  // spells it dialPlanWizardGenID.
  const std::string partition =
      "<routePartition  uuid=\"{rp-1}\">\r\n<name>Internal</name>\r\n"
      "<description>On-net</description>\r\n<dialPlanWizardGenId>4</dialPlanWizardGenId>\r\n"
      "</routePartition>\r\n";
  const std::string text = CXMLStatic::XMLCallingSearchSpaceCache.GetXML("Css-1");
  EXPECT_TRUE(text.starts_with(
      "<callingSearchSpace  uuid=\"{Css-1}\">\r\n<name>CSS Css-1</name>\r\n"
      "<description>Routes of Css-1</description>\r\n<clause>Internal:Local</clause>\r\n"
      "<dialPlanWizardGenID>-1</dialPlanWizardGenID>\r\n<members>\r\n"))
      << text;
  // Table order, whichever it is: each member carries its stored sort order.
  EXPECT_NE(text.find("<member  index=\"3\">\r\n" + partition + "</member>\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("<member  index=\"1\">\r\n<routePartition></routePartition>\r\n"
                      "</member>\r\n"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with("</members>\r\n</callingSearchSpace>\r\n"));
  EXPECT_EQ(CXMLStatic::XMLRoutePartitionCache.GetXML("rp-1"), partition);
  // The partition cache answers an empty id with an empty element, unlike the calling search space
  // cache, which answers "".
  EXPECT_EQ(CXMLStatic::XMLRoutePartitionCache.GetXML(""), "<routePartition></routePartition>\r\n");
}

TEST_F(CallingSearchSpaceTest, EmptyAndMissingCallingSearchSpaces) {
  // Without member rows the members element is written empty, and the lookup logs a
  // record-not-found line naming the calling search space.
  EXPECT_EQ(CXMLStatic::XMLCallingSearchSpaceCache.GetXML("css-empty"),
            "<callingSearchSpace  uuid=\"{css-empty}\">\r\n<name>CSS css-empty</name>\r\n"
            "<description>Routes of css-empty</description>\r\n<clause>Internal:Local</clause>\r\n"
            "<dialPlanWizardGenID>-1</dialPlanWizardGenID>\r\n<members></members>\r\n"
            "</callingSearchSpace>\r\n");
  EXPECT_TRUE(m_trace.contains(
      "*** callingsearchspacemember Record not Found, fkCallingSearchSpace[css-empty] ***"));
  EXPECT_EQ(CXMLStatic::XMLCallingSearchSpaceCache.GetXML(""), "");
  // An empty id or an unknown calling search space yields no text at all.
  EXPECT_EQ(CXMLStatic::XMLCallingSearchSpaceCache.GetXML("css-gone"), "");
}

}  // namespace
}  // namespace qtftp::test
