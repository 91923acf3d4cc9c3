// The fixture of the phone document tests: the generated schema in an SQLite file for the
// parameters (this node's and the enterprise ones), a key file for stored credentials, and
// helpers that put rows into the in-memory tables, write a stored credential, serialise a tree
// and compare it with a golden file. Every test runs in a process of its own, so the tables and
// caches start empty. The bodies are compiled once into the test-support library
// (PhoneTestSupport.cpp).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "imdb/SchemaDatabaseTest.h"
#include "platform/crypto/VXMEncryption.h"
#include "servicecore/ProcessNode.h"
#include "servicecore/ServiceUtilities.h"
#include "support/StoredSecret.h"
#include "xml/CXMLElement.h"
#include "xml/CXMLStatic.h"
#include "xml/InMemoryTables.h"

namespace qtftp::test {

constexpr const char* kPhoneNode = "11111111-2222-3333-4444-555555555555";
constexpr const char* kEnterpriseNode = "00000000-1111-0000-0000-000000000000";

class PhoneDbTest : public SchemaDatabaseTest {
 protected:
  void SetUp() override;

 public:
  // Enterprise parameters, replacing any value they had, in one run of the database's program;
  // the parameter cache reloads on its next lookup.
  void params(std::initializer_list<std::pair<const char*, const char*>> values);
  void params(const std::vector<std::pair<std::string, std::string>>& values);
  void param(const std::string& name, const std::string& value) {
    params({{name.c_str(), value.c_str()}});
  }

 private:
  int m_params = 0;
};

// The stored form of `clear` as the database holds it (hexadecimal text).
inline std::string storedCredential(const std::string& clear) { return storedForm(clear); }

// The text form with CRLF shown as "\n" for readable failures.
std::string withoutCr(const std::string& text);

// How often `part` stands in `text`, counting from the end of each find.
std::size_t occurrences(const std::string& text, const std::string& part);

// Compares `text` byte for byte with tests/phonexml/golden/<name>; QTFTP_UPDATE_GOLDEN=1
// rewrites the file instead (to be reviewed before it is committed).
void expectGolden(const std::string& text, const std::string& name);

}  // namespace qtftp::test
