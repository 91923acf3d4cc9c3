// The expected bytes of a legacy binary configuration file, written the way the format
// describes it: list heads, NUL-terminated strings, 32-bit numbers least significant byte first,
// and the trailer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cnfbuild/CCNFData.h"

namespace qtftp::test {

using Bytes = std::vector<uint8_t>;

class Expected {
 public:
  Expected& head(int count, TYPEID type) {
    m_bytes.push_back(static_cast<uint8_t>(count));
    m_bytes.push_back(static_cast<uint8_t>(type));
    return *this;
  }
  Expected& str(const std::string& text) {
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    m_bytes.push_back(0);
    return *this;
  }
  Expected& num(uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
      m_bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
    return *this;
  }
  Expected& octets(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    m_bytes.insert(m_bytes.end(), {a, b, c, d});
    return *this;
  }
  Bytes end() {
    m_bytes.push_back(0x01);
    m_bytes.push_back(0xFF);
    return m_bytes;
  }

 private:
  Bytes m_bytes;
};

// The servers of the legacy cluster's pool dp3 (node-a, 10.1.2.3, node-c) with these ports.
inline Expected poolServers(uint32_t port1, uint32_t port2, uint32_t port3) {
  Expected file;
  file.head(3, TELVANE_SERVER_NAME)
      .str("node-a")
      .str("")
      .str("node-c")
      .head(3, TELVANE_SERVER_IP)
      .num(0)
      .octets(10, 1, 2, 3)
      .num(0)
      .head(3, TELVANE_SERVER_PORT)
      .num(port1)
      .num(port2)
      .num(port3);
  return file;
}

// `file` followed by a phone's four service URLs (its message URL `messages`) and the trailer.
inline Bytes withUrls(Expected file, const std::string& messages) {
  return file.head(4, GENERIC_STRING)
      .str("http://cm/info")
      .str("http://cm/dir")
      .str(messages)
      .str("http://cm/svc")
      .end();
}

}  // namespace qtftp::test
