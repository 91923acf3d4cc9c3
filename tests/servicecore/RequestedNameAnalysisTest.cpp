// Requested-name analysis: the form a name asks for, the device name in it, and the device key
// found through a small in-memory directory (the device tables are their own area's).
#include "servicecore/RequestedNameAnalysis.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <map>
#include <string>

namespace {

struct TypeCase {
  const char* name;
  RequestedFileType type;
};

TEST(RequestedNameAnalysisTest, TheNameDecidesTheFormAskedFor) {
  // In these cases the suffix decides the form, and the JSON names match whatever their letter
  // case. A name starting with lower-case sip is FILE_CNF even when it ends in .xml.
  // KXPDefault.cnf, which has no .xml, and the empty name are both FILE_INVALID.
  const TypeCase cases[] = {
      {"KXP0011AABBCCDD.cnf.xml", FILE_XML},
      {"KXP0011AABBCCDD.cnf.xml.sgn", FILE_XML_SGN},
      {"KXP0011AABBCCDD.cnf.xml.enc.sgn", FILE_ENC_SGN},
      {"sip0011AABBCCDD.cnf", FILE_CNF},
      {"sipx.xml", FILE_CNF},
      {"CAConfig.JSON", FILE_JSON},
      {"caconfig.json.SGN", FILE_JSON_SGN},
      {"KXPDefault.cnf", FILE_INVALID},
      {"", FILE_INVALID},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RequestedNameAnalysis::retrieveTypeOfRequest(c.name), c.type);
  }
}

struct NameCase {
  std::string request;
  std::string device;
};

TEST(RequestedNameAnalysisTest, TheDeviceNameIsTheNameBeforeItsFirstCnf) {
  const std::string longTail(40, 'A');
  // The device name is the part before the first .cnf. A plx_ prefix is dropped only when the
  // whole request is at least 48 characters. For example, 4 + 36 + 8 = 48 loses the prefix, while
  // 4 + 35 + 8 = 47 keeps it. A 54-character name with no .cnf stays whole.
  const NameCase cases[] = {
      {"KXP0011AABBCCDD.cnf.xml.sgn", "KXP0011AABBCCDD"},
      {"KXP0011AABBCCDD", "KXP0011AABBCCDD"},
      {"plx_" + longTail + ".cnf.xml", longTail},  // 52 characters: prefix goes
      {"plx_" + std::string(36, 'D') + ".cnf.xml", std::string(36, 'D')},  // 48: the shortest
      {"plx_" + std::string(35, 'B') + ".cnf.xml", "plx_" + std::string(35, 'B')},  // 47
      {"plx_" + std::string(50, 'C'), "plx_" + std::string(50, 'C')},  // long, no ".cnf"
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.request);
    // getDeviceNameFromRequest rewrites its argument in place, so the loop works on a copy and
    // leaves the case intact.
    std::string name = c.request;
    RequestedNameAnalysis::getDeviceNameFromRequest(name);
    EXPECT_EQ(name, c.device);
  }
}

TEST(RequestedNameAnalysisTest, OnlyALowerCaseSipPrefixBecomesKxp) {
  std::string name = "sip0011AABBCCDD";
  // The call returns true only when it rewrote the prefix. The capitalised Sip does not match, so
  // the name comes back unchanged.
  EXPECT_TRUE(RequestedNameAnalysis::getUpdatedFileName(name));
  EXPECT_EQ(name, "KXP0011AABBCCDD");
  std::string capital = "Sip0011AABBCCDD";
  EXPECT_FALSE(RequestedNameAnalysis::getUpdatedFileName(capital));
  EXPECT_EQ(capital, "Sip0011AABBCCDD");
}

TEST(RequestedNameAnalysisTest, ReplaceDashWithSlashStopsAtTheFirstAt) {
  std::string name = "a_b_c@d_e";
  // Only the underscores before the first @ become slashes; the one after it is left as it is.
  replaceDashWithSlash(name);
  EXPECT_EQ(name, "a/b/c@d_e");
}

// Devices by name, letter case ignored.
class TableDirectory : public DeviceDirectory {
 public:
  // devices answers findDevice and remote answers findCrossClusterDevice. lookups counts calls to
  // either, so a test can show that a request was answered without the directory.
  std::map<std::string, Device> devices;
  std::map<std::string, Device> remote;
  int lookups = 0;

  // DeviceDirectory
  std::optional<Device> findDevice(const std::string& name) override { return find(devices, name); }
  std::optional<Device> findCrossClusterDevice(const std::string& name) override {
    return find(remote, name);
  }

 private:
  // A linear scan with strcasecmp, so kxp0011aabbccdd finds the KXP0011AABBCCDD entry. An unknown
  // name returns nullopt.
  std::optional<Device> find(const std::map<std::string, Device>& table, const std::string& name) {
    ++lookups;
    for (const auto& [key, device] : table) {
      if (strcasecmp(key.c_str(), name.c_str()) == 0) {
        return device;
      }
    }
    return std::nullopt;
  }
};

TEST(RequestedNameAnalysisTest, TheKeyComesFromDevicesOfIncludedClassesOnly) {
  TableDirectory directory;
  // The number in each Device decides the outcome in these cases: entries with 1 and 249 yield
  // their key, while 17 and 3 yield an empty one. The exception is the slash entry, which is
  // reached only by rewriting the request.
  directory.devices = {{"KXP0011AABBCCDD", {"pk-phone", 1}},
                       {"GW0011", {"pk-gateway", 17}},
                       {"user/phone@example.com", {"pk-slash", 17}}};
  directory.remote = {{"KXPREMOTE", {"pk-remote-device", 249}}, {"KXPODD", {"pk-odd", 3}}};
  RequestedNameAnalysis analysis(directory);
  struct KeyCase {
    const char* request;
    const char* key;
    const char* nameAfter;
  };
  const KeyCase cases[] = {
      {"kxp0011aabbccdd", "pk-phone", "kxp0011aabbccdd"},
      {"GW0011", "", "GW0011"},
      {"kxpremote", "pk-remote-device", "kxpremote"},
      {"KXPODD", "", "KXPODD"},
      // No class test on the rewritten path; the caller's name keeps the rewritten form.
      {"user_phone@example.com", "pk-slash", "user/phone@example.com"},
      {"nobody", "", "nobody"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.request);
    std::string name = c.request;
    EXPECT_EQ(analysis.getIDForRequest(name), c.key);
    EXPECT_EQ(name, c.nameAfter);
  }
  // lookups is reset so the count covers only the xmldefault request. That request gets XMLDefault
  // without the directory being asked at all.
  directory.lookups = 0;
  std::string fallback = "xmldefault";
  EXPECT_EQ(analysis.getIDForRequest(fallback), "XMLDefault");
  EXPECT_EQ(directory.lookups, 0);
}

}  // namespace
