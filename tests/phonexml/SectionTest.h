// The shared fixtures of the phone section tests: rows made by a filling function and put into
// their in-memory table, every fragment cache emptied before a test, the trace captured, and,
// for sections that read service or enterprise parameters, a real SQLite database holding them.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "imdb/SchemaDatabaseTest.h"
#include "service/CServiceModule.h"
#include "service/TraceCapture.h"
#include "xml/CXMLStatic.h"
#include "xml/InMemoryTables.h"

namespace qtftp::test {

// Puts a row made by `fill` into `table`.
template <class Row, class Table, class Fill>
void add(Table& table, Fill fill) {
  Row row;
  fill(row);
  put(table, row);
}

inline void clearFragmentCaches() {
  CXMLStatic::XMLDevicePoolCache.Clear();
  CXMLStatic::XMLCommonPhoneConfigCache.Clear();
  CXMLStatic::XMLSIPProfileCache.Clear();
  CXMLStatic::XMLLocationCache.Clear();
  CXMLStatic::XMLRoutePartitionCache.Clear();
  CXMLStatic::XMLEnterpriseParamsCache.Clear();
  CXMLStatic::XMLDateTimeSettingCache.Clear();
  CXMLStatic::XMLCallingSearchSpaceCache.Clear();
  CXMLStatic::XMLCallingSearchSpaceMembersCache.Clear();
  CXMLStatic::XMLTelvaneCache.Clear();
  CXMLStatic::XMLTelvaneGroupCache.Clear();
  CXMLStatic::XMLTelvaneGroupMembersCache.Clear();
  CXMLStatic::XMLTVSGroupCache.Clear();
  CXMLStatic::XMLNTPServerCache.Clear();
  CXMLStatic::XMLSRSTInfoCache.Clear();
  CXMLStatic::XMLMobilityCache.Clear();
  CXMLStatic::XMLVPNGroupCache.Clear();
}

// Sections over in-memory rows only: the tables a test names are emptied, and no parameter is
// configured (each reads as missing).
class SectionTest : public testing::Test {
 protected:
  void useTables(std::initializer_list<QTFTPDB_TABLE*> tables) {
    clearTables(tables);
    clearFragmentCaches();
    CServiceModule::m_bClusterIsSecure = false;
  }
  TraceCapture m_trace;
};

// Sections that read parameters: this node's parameters live in a real SQLite database.
class ParamSectionTest : public SchemaDatabaseTest {
 protected:
  void SetUp() override {
    SchemaDatabaseTest::SetUp();
    nodeId = "11111111-2222-3333-4444-555555555555";
  }
  void useTables(std::initializer_list<QTFTPDB_TABLE*> tables) {
    clearTables(tables);
    clearFragmentCaches();
    CServiceModule::m_bClusterIsSecure = false;
  }
  // Sets the parameter of this node and empties the caches that may hold the old value.
  void param(const std::string& name, const std::string& value) {
    const std::string pkid = "p" + std::to_string(++m_params);
    m_shell->run(
        "INSERT INTO processconfig (pkid, fkprocessnode, paramname, paramvalue, tkservice) "
        "VALUES ('" +
        pkid + "', '" + nodeId + "', '" + name + "', '" + value + "', 0);");
    clearFragmentCaches();
  }
  TraceCapture m_trace;
  int m_params = 0;
};

}  // namespace qtftp::test
