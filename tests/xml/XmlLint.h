// Checks a built document with xmllint: well-formed XML, or xmllint's complaint. The device
// files use the "xsi" and "dcx" prefixes without declaring them (the devices read them so);
// a document without an XML declaration is checked inside a wrapper that declares them.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace qtftp::test {

inline std::string xmllintComplaint(const std::string& document) {
  std::string path = (std::filesystem::temp_directory_path() / "xmllintXXXXXX").string();
  const int fd = ::mkstemp(path.data());
  if (fd < 0) {
    return "cannot make a temporary file";
  }
  ::close(fd);
  const bool declared = document.rfind("<?xml", 0) == 0;
  std::ofstream(path, std::ios::binary)
      << (declared ? document
                   : "<lint xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                     "xmlns:dcx=\"urn:dcx\">" +
                         document + "</lint>");
  std::string output;
  if (FILE* pipe = ::popen(("xmllint --noout --nonet '" + path + "' 2>&1").c_str(), "r")) {
    std::array<char, 512> chunk{};
    while (std::fgets(chunk.data(), chunk.size(), pipe) != nullptr) {
      output += chunk.data();
    }
    if (::pclose(pipe) != 0 && output.empty()) {
      output = "xmllint failed";
    }
  } else {
    output = "cannot run xmllint";
  }
  std::filesystem::remove(path);
  return output;
}

// xmllint's complaint about a device file as served: its XML declaration set aside, so the
// document is checked inside the wrapper that declares the prefixes it uses undeclared.
inline std::string deviceFileComplaint(const std::string& file) {
  const std::size_t end = file.rfind("<?xml", 0) == 0 ? file.find("?>") : std::string::npos;
  return xmllintComplaint(end == std::string::npos ? file : file.substr(end + 2));
}

inline void expectWellFormed(const std::string& document) {
  EXPECT_EQ(xmllintComplaint(document), "") << document;
}

}  // namespace qtftp::test
