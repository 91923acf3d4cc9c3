// The application trace's settings of one service type, read from the configuration database
// (trace row of this node, service-type row, enterprise parameters, devices marked for trace)
// and from the preferences store (trace folders); progress and failures go to the local syslog.
// Used once at start-up by the service's trace control, on the thread that sets the trace up.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "platform/trace/SDIBaseConfigData.h"

// The database's service-type enumeration (the values this service uses).
enum DBLTypeService {
  SERVICE_TFTP = 1,
  SERVICE_ENTERPRISE_WIDE = 11,
};

class SDIDBConfigData : public SDIBaseConfigData {
 public:
  // Result codes of Read().
  static constexpr int kNoClusterIdResult = 9;
  static constexpr int kSqlException = 10;
  static constexpr int kStdException = 11;
  static constexpr int kProcessNodeIdException = 14;
  static constexpr int kNoProcessNode = 15;
  static constexpr int kNoTraceRow = 17;
  static constexpr int kNoTypeServiceRow = 18;

  static constexpr std::size_t kDeviceNameSize = 131;
  // The stand-in of the platform's package query that prints the product version
  // ("<version>-<release>" on its first line); run without a shell (tools/productversion).
  static constexpr const char* kVersionProgram = "/usr/local/platform/bin/productversion";

  explicit SDIDBConfigData(DBLTypeService serviceType);
  ~SDIDBConfigData() override;

  int Read() override;

  // The critical line of the last Read() that failed (its step and, for a database error, the
  // database's message); empty after one that succeeded. Kept for the start that ends on it:
  // the syslog may be out of reach.
  const std::string& failure() const { return m_failure; }

  DBLTypeService m_ServiceType;

 private:
  class Steps;
  void releaseDevices();
  void readVersion();
  // Logs `text` as a critical line and keeps it as the failure; returns `result`.
  int fail(int result, std::string text);

  // The storage of m_DeviceList's entries.
  std::array<std::unique_ptr<char[]>, kMaxDevices> m_deviceNames;
  std::string m_failure;
};
