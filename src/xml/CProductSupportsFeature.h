// What a product or model supports for a device protocol, from the product-supports-feature
// table: yes/no questions, a feature's parameter text, and the two model lists (models without
// a configuration file, models left out of the default XML file) built once per process. Static
// members only. Any thread: the questions are single index lookups under the tables' lock; the
// lists are read and built under cacheLock and handed out as copies.
#pragma once

#include <string>
#include <vector>

#include "servicecore/RWLock.h"

struct FeatureConfigFiles {
  long m_model = 0;
  long m_prot = 0;
  std::string m_configVal;
};
using ConfigList = std::vector<FeatureConfigFiles>;

class CProductSupportsFeature {
 public:
  static constexpr int kDeviceProtocolNotSpecified = 99;
  static constexpr int kSupportsLegacyDevice = 2;
  static constexpr int kSupportsExpansionModule = 42;
  static constexpr int kSupportsTypesOfTftpConfigFiles = 65;
  static constexpr int kSupportsKemMatrix = 86;
  static constexpr int kSupportsTimod36 = 95;
  static constexpr int kSupportsVomod36 = 111;
  static constexpr int kSupportsLumod = 148;

  static bool ProductSupportsFeature(int product, int feature, int protocol);
  static bool ModelSupportsFeature(int model, int feature, int protocol);
  // Features 42, 148, 111, 95 in that order; true at the first supported one.
  static bool ProductSupportsExpansionFeature(int product, int protocol);
  // The param of the first row of all four values; empty when there is none.
  static std::string GetParam(int product, int model, int feature, int protocol);
  // Copies of the lists, each built on the first call that finds it empty and kept for the life
  // of the process.
  static void GetNotSupportedModels(ConfigList& out);
  static void GetNotSupportedXMLDefaultModels(ConfigList& out);

 private:
  static RWLock cacheLock;
  static ConfigList m_configNotSupportedCache;            // guarded by cacheLock
  static ConfigList m_configNotSupportedXMLDefaultCache;  // guarded by cacheLock
};
