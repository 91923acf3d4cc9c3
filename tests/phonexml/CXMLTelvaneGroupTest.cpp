// The call-control server group and TVS sections over small tables, through the caches as the
// documents call them: ranks for priorities, the shared server fragment, the IPv6 switch and
// the TVS port parameter, and the empty elements of missing rows.
#include "phonexml/CXMLTelvaneGroup.h"

#include <gtest/gtest.h>

#include <string>

#include "generated/imdb/processnode.h"
#include "generated/imdb/telvane.h"
#include "generated/imdb/telvanegroup.h"
#include "generated/imdb/telvanegroupmember.h"
#include "phonexml/CXMLTVSGroup.h"
#include "phonexml/CXMLTelvane.h"
#include "phonexml/CXMLTelvaneGroupMembers.h"
#include "phonexml/SectionTest.h"

namespace qtftp::test {
namespace {

// Fixture over the group, member, server and process node tables; each test runs once per backend
// listed in the instantiation at the end.
class TelvaneGroupTest : public ParamSectionTest {
 protected:
  // The base setup runs first, then useTables names the tables these sections read, and the rows
  // follow. Group g-1 gets four members whose priorities and servers cover sorting, a repeated
  // server and a server whose node row is missing; g-empty gets none.
  void SetUp() override {
    ParamSectionTest::SetUp();
    useTables({&qtftpdb_get_telvanegroup_table(), &qtftpdb_get_telvanegroupmember_table(),
               &qtftpdb_get_telvane_table(), &qtftpdb_get_processnode_table()});
    addGroup("g-1", "Default", true);
    // No member points at g-empty, so its members element is written empty.
    addGroup("g-empty", "Nobody", false);
    addServer("cm-a", "node-a", 5060);
    // A SIP port of 0 is still written, as <sipPort>0</sipPort>.
    addServer("cm-b", "node-b", 0);
    // node-gone has no process node row, so cm-lost renders as an empty telvane element and leaves
    // a Not Found trace.
    addServer("cm-lost", "node-gone", 2000);
    addNode("node-a", "cm-a.example", "fd00::a");
    // An empty IPv6 name gives an empty ipv6Addr element when IPv6 is on, not a missing one.
    addNode("node-b", "10.0.0.2", "");
    // Stored priorities 20, 5, 10 and 10: written as ranks 0..3, equal ones in table order.
    addMember("m1", "g-1", "cm-a", 20);
    addMember("m2", "g-1", "cm-b", 5);
    // m3 and m4 share priority 10; m3 comes first in the table and takes rank 1, m4 rank 2 and m1
    // at 20 rank 3, while m2 at 5 takes rank 0.
    addMember("m3", "g-1", "cm-lost", 10);
    addMember("m4", "g-1", "cm-a", 10);
  }
  // Fills one group row; tftpDefault is written as true or false in the group element.
  static void addGroup(const std::string& pkid, const std::string& name, bool tftpDefault) {
    add<QTFTPDB_TELVANEGROUP>(qtftpdb_get_telvanegroup_table(), [&](auto& r) {
      r.pkid_m = pkid;
      r.name_m = name;
      r.tftpdefault_m = tftpDefault;
    });
  }
  // Every server gets the same fixed ports and description, which the server() helper below writes
  // back out; only the SIP port varies.
  static void addServer(const std::string& pkid, const std::string& node, int sipPort) {
    add<QTFTPDB_TELVANE>(qtftpdb_get_telvane_table(), [&](auto& r) {
      r.pkid_m = pkid;
      r.fkprocessnode_m = interned(node);
      r.description_m = "CM " + pkid;
      r.ethernetphoneport_m = 2000;
      r.sipport_m = sipPort;
      r.sipsecuredport_m = 5061;
      r.sipoauthport_m = 5090;
      r.sipoauthmraport_m = 5091;
      r.mgcplistenport_m = 2427;
      r.mgcpkeepaliveport_m = 2428;
    });
  }
  // The node's name appears twice in a server element, as name and as processNodeName, and is the
  // TVS address; the IPv6 name feeds ipv6Addr.
  static void addNode(const std::string& pkid, const std::string& name, const std::string& v6) {
    add<QTFTPDB_PROCESSNODE>(qtftpdb_get_processnode_table(), [&](auto& r) {
      r.pkid_m = pkid;
      r.name_m = name;
      r.ipv6name_m = v6;
    });
  }
  // A member links a group to a server by key; the stored priority only orders the members and is
  // not written.
  static void addMember(const std::string& pkid, const std::string& group,
                        const std::string& server, int priority) {
    add<QTFTPDB_TELVANEGROUPMEMBER>(qtftpdb_get_telvanegroupmember_table(), [&](auto& r) {
      r.pkid_m = pkid;
      r.fktelvanegroup_m = interned(group);
      r.fktelvane_m = interned(server);
      r.priority_m = priority;
    });
  }
};

// Expected text of one telvane element. With IPv6 on, ipv6Addr follows the name, and an empty
// address still yields the element with nothing inside. The port values must match those addServer
// stores.
std::string server(const std::string& pkid, const std::string& name, const std::string& v6,
                   const std::string& sipPort, bool ipv6) {
  return "<telvane>\r\n<name>" + name + "</name>\r\n" +
         (ipv6 ? (v6.empty() ? "<ipv6Addr></ipv6Addr>\r\n" : "<ipv6Addr>" + v6 + "</ipv6Addr>\r\n")
               : "") +
         "<description>CM " + pkid +
         "</description>\r\n<ports>\r\n<ethernetPhonePort>2000</ethernetPhonePort>\r\n"
         "<sipPort>" +
         sipPort +
         "</sipPort>\r\n<securedSipPort>5061</securedSipPort>\r\n"
         "<sipOAuthPort>5090</sipOAuthPort>\r\n<sipMRAOAuthPort>5091</sipMRAOAuthPort>\r\n"
         "<mgcpPorts>\r\n<listen>2427</listen>\r\n<keepAlive>2428</keepAlive>\r\n</mgcpPorts>\r\n"
         "</ports>\r\n<processNodeName>" +
         name + "</processNodeName>\r\n</telvane>\r\n";
}

// Expected members list of g-1 in rank order: cm-b at 0, the empty element of cm-lost at 1, and
// cm-a's identical fragment at ranks 2 and 3.
std::string members(bool ipv6) {
  const std::string a = server("cm-a", "cm-a.example", "fd00::a", "5060", ipv6);
  // The two spaces before priority are part of the expected output.
  return "<members>\r\n<member  priority=\"0\">\r\n" + server("cm-b", "10.0.0.2", "", "0", ipv6) +
         "</member>\r\n<member  priority=\"1\">\r\n<telvane></telvane>\r\n</member>\r\n"
         "<member  priority=\"2\">\r\n" +
         a + "</member>\r\n<member  priority=\"3\">\r\n" + a + "</member>\r\n</members>\r\n";
}

TEST_P(TelvaneGroupTest, MembersAreRankedAndServersSharedWithAndWithoutIPv6) {
  // IPv6 is off in the first round and switched on before the second, so the same cache calls must
  // return the ipv6Addr elements once the parameter changes.
  for (const bool ipv6 : {false, true}) {
    SCOPED_TRACE(ipv6 ? "IPv6 on" : "IPv6 off");
    if (ipv6) {
      param("EnableIPV6", "T");
    }
    EXPECT_EQ(CXMLStatic::XMLTelvaneGroupCache.GetXML("g-1"),
              "<telvaneGroup>\r\n<name>Default</name>\r\n<tftpDefault>true</tftpDefault>\r\n" +
                  members(ipv6) + "</telvaneGroup>\r\n");
    // The members cache gives the same text that the group element embeds.
    EXPECT_EQ(CXMLStatic::XMLTelvaneGroupMembersCache.GetXML("g-1"), members(ipv6));
    // cm-lost gives the empty element in both rounds, with and without IPv6.
    EXPECT_EQ(CXMLStatic::XMLTelvaneCache.GetXML("cm-lost"), "<telvane></telvane>\r\n");
  }
  // The trace names the missing node together with the server key.
  EXPECT_TRUE(
      m_trace.contains("*** CXMLTelvane::BuildFromId(cm-lost), processnode(node-gone) "
                       "Not Found ***"));
}

TEST_P(TelvaneGroupTest, EmptyAndMissingGroups) {
  // A group with no members still writes the members element, with start and end tags on one line.
  EXPECT_EQ(CXMLStatic::XMLTelvaneGroupCache.GetXML("g-empty"),
            "<telvaneGroup>\r\n<name>Nobody</name>\r\n<tftpDefault>false</tftpDefault>\r\n"
            "<members></members>\r\n</telvaneGroup>\r\n");
  // The nameless members list still counts as a child: start and end tag on their own lines.
  EXPECT_EQ(CXMLStatic::XMLTVSGroupCache.GetXML("g-empty"), "<TVS>\r\n</TVS>\r\n");
  // An empty key and an unknown key both give the empty group and TVS elements, with nothing
  // inside.
  for (const char* id : {"", "g-unknown"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(CXMLStatic::XMLTelvaneGroupCache.GetXML(id), "<telvaneGroup></telvaneGroup>\r\n");
    EXPECT_EQ(CXMLStatic::XMLTVSGroupCache.GetXML(id), "<TVS></TVS>\r\n");
  }
  // An unknown server key fails before any node lookup, so its trace names no process node.
  EXPECT_EQ(CXMLStatic::XMLTelvaneCache.GetXML("cm-none"), "<telvane></telvane>\r\n");
  EXPECT_TRUE(m_trace.contains("*** CXMLTelvane::BuildFromId(cm-none), Not Found ***"));
}

TEST_P(TelvaneGroupTest, TvsMembersCarryThePortParameter) {
  // Without TVSPort every member's port is 0, no ipv6Addr is written, and the member whose server
  // has no node keeps only its start and end tags.
  const std::string noPort =
      "<TVS>\r\n<members>\r\n<member  priority=\"0\">\r\n<port>0</port>\r\n"
      "<address>10.0.0.2</address>\r\n</member>\r\n<member  priority=\"1\">\r\n</member>\r\n"
      "<member  priority=\"2\">\r\n<port>0</port>\r\n<address>cm-a.example</address>\r\n"
      "</member>\r\n<member  priority=\"3\">\r\n<port>0</port>\r\n"
      "<address>cm-a.example</address>\r\n</member>\r\n</members>\r\n</TVS>\r\n";
  EXPECT_EQ(CXMLStatic::XMLTVSGroupCache.GetXML("g-1"), noPort);
  // The TVS section logs its own failure for cm-lost, under the CXMLTVSTelvane name.
  EXPECT_TRUE(
      m_trace.contains("*** CXMLTVSTelvane::BuildFromId(cm-lost), processnode(node-gone) "
                       "Not Found ***"));
  // With the port parameter and IPv6 set, each written member gets port 2445 and an ipv6Addr after
  // the address, which stays empty for node-b.
  param("TVSPort", "2445");
  param("EnableIPV6", "T");
  EXPECT_EQ(CXMLStatic::XMLTVSGroupCache.GetXML("g-1"),
            "<TVS>\r\n<members>\r\n<member  priority=\"0\">\r\n<port>2445</port>\r\n"
            "<address>10.0.0.2</address>\r\n<ipv6Addr></ipv6Addr>\r\n</member>\r\n"
            "<member  priority=\"1\">\r\n</member>\r\n<member  priority=\"2\">\r\n"
            "<port>2445</port>\r\n<address>cm-a.example</address>\r\n"
            "<ipv6Addr>fd00::a</ipv6Addr>\r\n</member>\r\n<member  priority=\"3\">\r\n"
            "<port>2445</port>\r\n<address>cm-a.example</address>\r\n"
            "<ipv6Addr>fd00::a</ipv6Addr>\r\n</member>\r\n</members>\r\n</TVS>\r\n");
}

// Only the SQLite backend is instantiated; backendName names the instance.
INSTANTIATE_TEST_SUITE_P(SQLite, TelvaneGroupTest, testing::Values(Backend::SQLite), backendName);

}  // namespace
}  // namespace qtftp::test
