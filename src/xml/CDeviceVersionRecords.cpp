// The device bundle's trace hook.
#include "xml/CDeviceVersionRecords.h"

#include <cstdarg>
#include <cstdio>

#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"

// Hands the class constants to the loader's bundle in the order its constructor takes them.
CDeviceVersionRecords::CDeviceVersionRecords()
    : QTFTPDB_DeviceVersionRecords(kSupportFeatureVpnClient, kDeviceProtocolSip, kClassEmcc,
                                   kModelEmcc, kModelP405, kModelP412) {}

CDeviceVersionRecords::~CDeviceVersionRecords() {
  AppTracef(QTFTPDB_TRACE_LEVEL_DETAILED, "CDeviceVersionRecords::~CDeviceVersionRecords()");
}

void CDeviceVersionRecords::AppTracef(QTFTPDB_DeviceVersionRecordsTraceLevel level,
                                      const char* format, ...) const {
  if (format == nullptr || *format == '\0') {
    return;
  }
  // vsnprintf cuts a longer message to 16382 characters plus the terminator.
  char text[16383];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Any level other than QTFTPDB_TRACE_LEVEL_DETAILED is traced at the error level.
  const SDI_SystemBitType bits =
      level == QTFTPDB_TRACE_LEVEL_DETAILED ? SDI_LEVEL_DETAILED : SDI_LEVEL_ERROR;
  // The formatted text goes in as an argument to "%s\n", so a '%' inside it is not read as a
  // format again.
  tracef(SDI_TFTP_BUILD | bits, "%s\n", text);
}
