// The phone document fixture and the golden-file comparison of PhoneTestSupport.h, compiled once
// into the test-support library.
#include "phonexml/PhoneTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qtftp::test {

void PhoneDbTest::SetUp() {
  SchemaDatabaseTest::SetUp();
  nodeId = kPhoneNode;
  // The first character of kKeyFile is dropped so that a leading separator cannot make operator/
  // discard the test root.
  const std::filesystem::path key = m_root.path() / std::string(VXMEncryption::kKeyFile).substr(1);
  std::filesystem::create_directories(key.parent_path());
  // The key's content is fixed, kKeyFileSize bytes of 'k', and so is the same in every run, unlike
  // the random key of writeCryptoKey.
  std::ofstream(key, std::ios::binary) << std::string(VXMEncryption::kKeyFileSize, 'k');
}

// Copies the pairs into strings and passes them to the vector overload.
void PhoneDbTest::params(std::initializer_list<std::pair<const char*, const char*>> values) {
  std::vector<std::pair<std::string, std::string>> all;
  for (const auto& [name, value] : values) {
    all.emplace_back(name, value);
  }
  params(all);
}

void PhoneDbTest::params(const std::vector<std::pair<std::string, std::string>>& values) {
  std::string sql;
  for (const auto& [name, value] : values) {
    // The counter gives each inserted row its own pkid (p1, p2, …) across every call in a test.
    const std::string pkid = "p" + std::to_string(++m_params);
    // The DELETE before each INSERT replaces any earlier value of the name, so the name ends up
    // with a single row.
    sql += "DELETE FROM processconfig WHERE paramname = '" + name + "';";
    sql +=
        "INSERT INTO processconfig (pkid, fkprocessnode, paramname, paramvalue, tkservice) "
        "VALUES ('" +
        pkid + "', '" + kEnterpriseNode + "', '" + name + "', '" + value + "', 0);";
  }
  // All the statements go to the database's program in one run.
  m_shell->run(sql);
  // The cache is cleared after the rows change so its next lookup reads the new values.
  CXMLStatic::XMLEnterpriseParamsCache.Clear();
}

// Drops every '\r', so a CRLF line ends as LF and the texts compare by their lines alone.
std::string withoutCr(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') {
      out += c;
    }
  }
  return out;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // Each search starts past the previous match, so matches do not overlap: "aa" occurs twice in
  // "aaaa", not three times.
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

void expectGolden(const std::string& text, const std::string& name) {
  const std::string path = std::string(QTFTP_SOURCE_DIR) + "/tests/phonexml/golden/" + name;
  // Only the first character is checked, so any value starting with '1' rewrites the golden file;
  // the comparison below still runs and then passes.
  if (const char* update = std::getenv("QTFTP_UPDATE_GOLDEN"); update && *update == '1') {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::ifstream in(path, std::ios::binary);
  // The path is printed if the golden file cannot be opened.
  ASSERT_TRUE(in.good()) << path;
  std::stringstream golden;
  golden << in.rdbuf();
  // The texts are compared without CRs first, so a real content difference fails with readable
  // lines; the exact comparison then catches a difference in line endings alone.
  EXPECT_EQ(withoutCr(text), withoutCr(golden.str())) << name;
  EXPECT_EQ(text, golden.str()) << name << ": same lines, other bytes";
}

}  // namespace qtftp::test
