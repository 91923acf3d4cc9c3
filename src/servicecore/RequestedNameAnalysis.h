// What a requested configuration-file name asks for: its form (plain, signed, encrypted, legacy
// text, trust list), the device name inside it and the device's key. Called by the TFTP
// on-the-fly build and the HTTP dynamic-file builder on their own threads; no state of its own,
// the device lookups go through DeviceDirectory.
#pragma once

#include <memory>
#include <optional>
#include <string>

enum RequestedFileType {
  FILE_CNF = 0,
  FILE_XML = 1,
  FILE_JSON = 2,
  FILE_XML_SGN = 3,
  FILE_ENC_SGN = 4,
  FILE_JSON_SGN = 5,
  FILE_INVALID = 6,
};

// The device tables as the analysis needs them: a row's key and device class. Implemented over
// the in-memory device and cross-cluster device tables; any thread.
class DeviceDirectory {
 public:
  struct Device {
    std::string pkid;  // for a cross-cluster entry: the key of the device it stands for
    int tkclass = 0;
  };
  virtual ~DeviceDirectory() = default;
  // The device named `name`, letter case ignored.
  virtual std::optional<Device> findDevice(const std::string& name) = 0;
  // The cross-cluster dynamic device named `name`, letter case ignored.
  virtual std::optional<Device> findCrossClusterDevice(const std::string& name) = 0;
};
using DeviceDirectoryPtr = std::unique_ptr<DeviceDirectory>;

class RequestedNameAnalysis {
 public:
  explicit RequestedNameAnalysis(DeviceDirectory& devices) : m_devices(devices) {}

  static RequestedFileType retrieveTypeOfRequest(const std::string& name);
  static void getDeviceNameFromRequest(std::string& name);
  static bool getUpdatedFileName(std::string& name);
  // The device's key, "XMLDefault", or "" (no device whose file is built); `name` may be
  // rewritten (replaceDashWithSlash) on the way.
  std::string getIDForRequest(std::string& name);

 private:
  DeviceDirectory& m_devices;
};

// "_" before the first "@" becomes "/".
void replaceDashWithSlash(std::string& name);
