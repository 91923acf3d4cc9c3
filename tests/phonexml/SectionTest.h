// The shared fixtures of the phone section tests: rows made by a filling function and put into
// their in-memory table, every fragment cache emptied before a test, the trace captured, and,
// for sections that read service or enterprise parameters, a real SQLite database holding them.
#pragma once

#include <gtest/gtest.h>

#include <openssl/rand.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>

#include "imdb/SchemaDatabaseTest.h"
#include "platform/crypto/VXMEncryption.h"
#include "service/TraceCapture.h"
#include "servicecore/ProcessNode.h"
#include "servicecore/ServiceUtilities.h"
#include "support/ClusterSecuritySwitch.h"
#include "support/StoredSecret.h"
#include "support/TempRoot.h"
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

// A fresh stored-credential key under the test's root.
inline void writeCryptoKey(const TempRoot& root) {
  const std::filesystem::path key = root.path() / std::string(VXMEncryption::kKeyFile).substr(1);
  std::filesystem::create_directories(key.parent_path());
  unsigned char material[VXMEncryption::kKeyFileSize];
  RAND_bytes(material, sizeof material);
  std::ofstream(key, std::ios::binary).write(reinterpret_cast<char*>(material), sizeof material);
}

// The stored form of `clear` as the database holds it: hexadecimal ciphertext.
inline std::string storedSecret(const std::string& clear) { return storedForm(clear); }

inline void clearFragmentCaches() {
  CXMLStatic::XMLDevicePoolCache.Clear();
  CXMLStatic::XMLCommonPhoneConfigCache.Clear();
  CXMLStatic::XMLSIPProfileCache.Clear();
  CXMLStatic::XMLLocationCache.Clear();
  CXMLStatic::XMLRoutePartitionCache.Clear();
  CXMLStatic::XMLEnterpriseParamsCache.Clear();
  CXMLStatic::XMLURLCache.Clear();
  CXMLStatic::XMLEntPhoneServiceCache.Clear();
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

// Sections over in-memory rows only, under a private root: the tables a test names are
// emptied, and no parameter is configured (each reads as missing).
class SectionTest : public testing::Test {
 protected:
  void useTables(std::initializer_list<QTFTPDB_TABLE*> tables) {
    clearTables(tables);
    clearFragmentCaches();
    qtftp::test::setClusterSecure(false);
  }
  TempRoot m_root;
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
    qtftp::test::setClusterSecure(false);
  }
  // Sets the parameter of this node and empties the caches that may hold the old value.
  void param(const std::string& name, const std::string& value) {
    m_shell->run(insertParam(name, value));
    clearFragmentCaches();
  }
  // Replaces every parameter by these of this node, in one run of the database's program (each
  // run costs a start of the program and its reading of the whole schema), and empties the
  // caches that may hold old values.
  void replaceParams(std::initializer_list<std::pair<std::string, std::string>> values) {
    std::string sql = "DELETE FROM processconfig;";
    for (const auto& [name, value] : values) {
      sql += "\n" + insertParam(name, value);
    }
    m_shell->run(sql);
    clearFragmentCaches();
  }
  TraceCapture m_trace;
  int m_params = 0;

 private:
  std::string insertParam(const std::string& name, const std::string& value) {
    const std::string pkid = "p" + std::to_string(++m_params);
    return "INSERT INTO processconfig (pkid, fkprocessnode, paramname, paramvalue, tkservice) "
           "VALUES ('" +
           pkid + "', '" + nodeId + "', '" + name + "', '" + value + "', 0);";
  }
};

}  // namespace qtftp::test
