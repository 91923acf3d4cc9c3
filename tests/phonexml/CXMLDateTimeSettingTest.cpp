// The date and time group, NTP list, location and region sections over small tables, through
// the fragment caches as the documents call them; missing rows give the dropped or empty
// element and a trace.
#include "phonexml/CXMLDateTimeSetting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generated/imdb/datetimesetting.h"
#include "generated/imdb/location.h"
#include "generated/imdb/ntpserver.h"
#include "generated/imdb/ntpserverdatetimesettingmap.h"
#include "generated/imdb/region.h"
#include "generated/imdb/typetimezone.h"
#include "generated/imdb/typezzntpmode.h"
#include "phonexml/CXMLLocation.h"
#include "phonexml/CXMLNTPServer.h"
#include "phonexml/CXMLRegion.h"
#include "phonexml/SectionTest.h"

namespace qtftp::test {
namespace {

// Fixture for the date/time, NTP, location and region builders. Each helper puts one row into one
// of the tables named in SetUp, and each test adds the rows it needs before it asks a cache for a
// section.
class DateTimeSectionTest : public SectionTest {
 protected:
  // Names the seven tables the tests fill: the group, its time-zone enumeration, the
  // group-to-server map, the servers, the NTP mode enumeration, location and region.
  void SetUp() override {
    useTables({&qtftpdb_get_datetimesetting_table(), &qtftpdb_get_typetimezone_table(),
               &qtftpdb_get_ntpserverdatetimesettingmap_table(), &qtftpdb_get_ntpserver_table(),
               &qtftpdb_get_typezzntpmode_table(), &qtftpdb_get_location_table(),
               &qtftpdb_get_region_table()});
  }
  // Every group gets the name CMLocal and the template M/D/YA, which kHead and the head lambda
  // repeat. `zone` is matched against the enum value given to addZone, so 4 finds the zone row and
  // 99 finds none.
  static void addGroup(const std::string& pkid, int zone) {
    add<QTFTPDB_DATETIMESETTING>(qtftpdb_get_datetimesetting_table(), [&](auto& r) {
      r.pkid_m = pkid;
      r.name_m = "CMLocal";
      r.datetemplate_m = "M/D/YA";
      r.tktimezone_m = zone;
    });
  }
  // The legacy name is written as timeZone and the Olson name as olsonTimeZone. An empty legacy
  // name still writes an empty timeZone element.
  static void addZone(int value, const std::string& legacy, const std::string& olson) {
    add<QTFTPDB_TYPETIMEZONE>(qtftpdb_get_typetimezone_table(), [&](auto& r) {
      r.enum_m = value;
      r.legacyname_m = legacy;
      r.name_m = olson;
    });
  }
  // `mode` is looked up among the addMode enumerations to give the ntpMode text. 0 and 1 have
  // rows; 7 has none and writes an empty ntpMode. An empty IPv6 column writes an empty nameV6.
  static void addServer(const std::string& pkid, const std::string& name, const std::string& v6,
                        int mode) {
    add<QTFTPDB_NTPSERVER>(qtftpdb_get_ntpserver_table(), [&](auto& r) {
      r.pkid_m = pkid;
      r.name_m = name;
      r.ipv6address_m = v6;
      r.tkzzntpmode_m = mode;
    });
  }
  // Group and server keys go through interned, as the foreign key columns hold them.
  // selectionorder decides where the server stands in the group's list.
  static void addMap(const std::string& pkid, const std::string& group, const std::string& server,
                     int order) {
    add<QTFTPDB_NTPSERVERDATETIMESETTINGMAP>(qtftpdb_get_ntpserverdatetimesettingmap_table(),
                                             [&](auto& r) {
                                               r.pkid_m = pkid;
                                               r.fkdatetimesetting_m = interned(group);
                                               r.fkntpserver_m = interned(server);
                                               r.selectionorder_m = order;
                                             });
  }
  // An NTP mode enumeration; its name is the text written inside ntpMode.
  static void addMode(int value, const std::string& name) {
    add<QTFTPDB_TYPEZZNTPMODE>(qtftpdb_get_typezzntpmode_table(), [&](auto& r) {
      r.enum_m = value;
      r.name_m = name;
    });
  }
};

// One expected ntp element, each tag followed by CRLF. Empty `v6` or `mode` gives empty elements,
// not dropped ones.
std::string ntp(const std::string& name, const std::string& v6, const std::string& mode) {
  return "<ntp>\r\n<name>" + name + "</name>\r\n<nameV6>" + v6 + "</nameV6>\r\n<ntpMode>" + mode +
         "</ntpMode>\r\n</ntp>\r\n";
}

// The opening of group dt-1 through dateTemplate. The builder puts two spaces before uuid and
// wraps the pkid in braces.
const char* const kHead =
    "<dateTimeSetting  uuid=\"{dt-1}\">\r\n<name>CMLocal</name>\r\n"
    "<dateTemplate>M/D/YA</dateTemplate>\r\n";

// Sorting by selection order puts s-b (order 1) first, then s-a and s-c (both order 2) in the
// order they were added. s-c's mode 7 has no enumeration row, so its ntpMode is empty.
TEST_F(DateTimeSectionTest, GroupWithServersInSelectionOrder) {
  addGroup("dt-1", 4);
  addZone(4, "Central Standard/Daylight Time", "America/Chicago");
  addMode(0, "Directed Broadcast");
  addMode(1, "Unicast");
  addServer("s-a", "ntp-a.example", "2001:db8::a", 1);
  addServer("s-b", "ntp-b.example", "", 0);
  addServer("s-c", "ntp-c.example", "", 7);
  // Orders 2, 1 and 2: ascending, equal orders keep the table's order.
  addMap("m1", "dt-1", "s-a", 2);
  addMap("m2", "dt-1", "s-b", 1);
  addMap("m3", "dt-1", "s-c", 2);
  const std::string expected = std::string(kHead) +
                               "<timeZone>Central Standard/Daylight Time</timeZone>\r\n"
                               "<olsonTimeZone>America/Chicago</olsonTimeZone>\r\n"
                               "<ntps>\r\n" +
                               ntp("ntp-b.example", "", "Directed Broadcast") +
                               ntp("ntp-a.example", "2001:db8::a", "Unicast") +
                               ntp("ntp-c.example", "", "") + "</ntps>\r\n</dateTimeSetting>\r\n";
  EXPECT_EQ(CXMLStatic::XMLDateTimeSettingCache.GetXML("dt-1"), expected);
  // Asked directly, the NTP list cache returns exactly the ntps block that the group section
  // embeds.
  EXPECT_EQ(CXMLStatic::XMLNTPServerCache.GetXML("dt-1"),
            "<ntps>\r\n" + ntp("ntp-b.example", "", "Directed Broadcast") +
                ntp("ntp-a.example", "2001:db8::a", "Unicast") + ntp("ntp-c.example", "", "") +
                "</ntps>\r\n")
      << "the list is kept under the group's pkid";
}

TEST_F(DateTimeSectionTest, MissingRowsGiveTheDroppedOrEmptyElement) {
  struct Case {
    const char* group;
    const char* expected;
    const char* trace;  // a line the build must trace, or nullptr
  };
  // dt-1's zone has an Olson name but an empty legacy name. dt-nozone points at zone 99, which has
  // no row. dt-lost has a map row whose server s-gone was never added.
  addGroup("dt-1", 4);
  addZone(4, "", "Europe/Paris");
  addGroup("dt-nozone", 99);
  addGroup("dt-lost", 4);
  addMap("m1", "dt-lost", "s-gone", 1);
  // Every found group shares the fixed name and template, so only the uuid differs between cases.
  const auto head = [](const char* group) {
    return "<dateTimeSetting  uuid=\"{" + std::string(group) +
           "}\">\r\n<name>CMLocal</name>\r\n<dateTemplate>M/D/YA</dateTemplate>\r\n";
  };
  const std::vector<Case> cases = {
      // No mapping: exactly four children and no "ntps".
      {"dt-1",
       "<timeZone></timeZone>\r\n<olsonTimeZone>Europe/Paris</olsonTimeZone>\r\n"
       "</dateTimeSetting>\r\n",
       "ntpserverdatetimesettingmap Record not found"},
      {"dt-nozone", "<timeZone></timeZone>\r\n</dateTimeSetting>\r\n", nullptr},
      // A mapping to a missing server: the empty "ntps".
      {"dt-lost",
       "<timeZone></timeZone>\r\n<olsonTimeZone>Europe/Paris</olsonTimeZone>\r\n"
       "<ntps></ntps>\r\n</dateTimeSetting>\r\n",
       "ntpserver Record(s-gone) not found"},
  };
  // Each case compares the whole section and, when a trace line is given, looks for it in m_trace.
  // For dt-nozone the olsonTimeZone element is dropped along with the emptied timeZone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    EXPECT_EQ(CXMLStatic::XMLDateTimeSettingCache.GetXML(c.group), head(c.group) + c.expected);
    if (c.trace != nullptr) {
      EXPECT_TRUE(m_trace.contains(c.trace));
    }
  }
  // An unknown pkid and the empty pkid both give the bare element pair, with no uuid and no
  // children.
  for (const char* group : {"missing", ""}) {
    SCOPED_TRACE(group);
    EXPECT_EQ(CXMLStatic::XMLDateTimeSettingCache.GetXML(group),
              "<dateTimeSetting></dateTimeSetting>\r\n");
  }
  // For the empty key the NTP list is the empty string, not an empty ntps pair, and the build
  // leaves a trace naming CXMLNTPServer::BuildFromId.
  EXPECT_EQ(CXMLStatic::XMLNTPServerCache.GetXML(""), "");
  EXPECT_TRUE(m_trace.contains("CXMLNTPServer::BuildFromId()"));
}

TEST_F(DateTimeSectionTest, LocationAndRegion) {
  // The immersive kbits value 384 is set but does not appear in the expected element. The video
  // value -1 is written as stored.
  QTFTPDB_LOCATION location;
  location.pkid_m = "loc-1";
  location.name_m = "Hub_None";
  location.id_m = 12;
  location.withinlocation_kbits_m = 0;
  location.withinlocation_videokbits_m = -1;
  location.withinlocation_immersivekbits_m = 384;
  put(qtftpdb_get_location_table(), location);
  EXPECT_EQ(CXMLStatic::XMLLocationCache.GetXML("loc-1"),
            "<location  uuid=\"{loc-1}\">\r\n<name>Hub_None</name>\r\n<id>12</id>\r\n"
            "<kbits>0</kbits>\r\n<videoKbits>-1</videoKbits>\r\n</location>\r\n");
  // A missing pkid and the empty pkid both give the empty string. Only the missing pkid is checked
  // for its trace, which names it in parentheses.
  EXPECT_EQ(CXMLStatic::XMLLocationCache.GetXML("loc-2"), "");
  EXPECT_EQ(CXMLStatic::XMLLocationCache.GetXML(""), "");
  EXPECT_TRUE(m_trace.contains("CXMLLocation::BuildFromId(loc-2)"));

  // The ampersand in the name shows that text is escaped to &amp; when written.
  QTFTPDB_REGION region;
  region.pkid_m = "reg-1";
  region.name_m = "Default & More";
  put(qtftpdb_get_region_table(), region);
  // The region is built directly through BuildFromId rather than a cache, then rendered with
  // toXmlText.
  CXMLRegion found;
  found.BuildFromId("reg-1");
  EXPECT_EQ(toXmlText(found),
            "<region  uuid=\"{reg-1}\">\r\n<name>Default &amp; More</name>\r\n</region>\r\n");
  CXMLRegion missing;
  // A region pkid with no row renders as the empty string, not as an empty element.
  missing.BuildFromId("reg-2");
  EXPECT_EQ(toXmlText(missing), "");
}

}  // namespace
}  // namespace qtftp::test
