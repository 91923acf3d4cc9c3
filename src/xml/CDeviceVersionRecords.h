// The device bundle the device builders read: the loader's bundle with its messages written to
// the build trace. Constructed with the service's constants (cross-cluster model 15 and class
// 249, VPN client feature 101, SIP protocol 11 and the two legacy SIP models). One bundle per
// building thread.
#pragma once

#include "loader/DeviceVersionRecords.h"

class CDeviceVersionRecords : public QTFTPDB_DeviceVersionRecords {
 public:
  static constexpr int kSupportFeatureVpnClient = 101;
  static constexpr int kDeviceProtocolSip = 11;
  static constexpr int kClassEmcc = 249;
  static constexpr int kModelEmcc = 15;
  static constexpr int kModelP405 = 7;
  static constexpr int kModelP412 = 8;

  CDeviceVersionRecords();
  ~CDeviceVersionRecords() override;

  // At most 16382 characters of the message, at the detailed level for
  // QTFTPDB_TRACE_LEVEL_DETAILED and at the error level otherwise; nothing for an empty format.
  void AppTracef(QTFTPDB_DeviceVersionRecordsTraceLevel level, const char* format,
                 ...) const override __attribute__((format(printf, 3, 4)));
};
