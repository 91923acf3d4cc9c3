// Alarm occurrences as application-trace lines.
// handleEvent runs on the raising thread under the alarm mutex.
#include "alarm/SDIAlarmMonitor.h"

#include <cstring>

#include "alarm/AlarmInterface.h"
#include "alarm/AlarmUtility.h"
#include "platform/trace/SDIBase.h"
#include "platform/trace/SDIGOFSingleton.h"

SDIAlarmMonitor::~SDIAlarmMonitor() { AlarmInterface::unregisterMonitor(this); }

void SDIAlarmMonitor::handleEvent(AlarmDefStruct& alarmDefStruct, const char*) {
  const AlarmUtility util;
  // The text reads "name - description", followed by " param:value" for each parameter using its
  // display name; each append is cut at kTextSize.
  char text[kTextSize] = {};
  char deviceName[AlarmValue::kValueSize] = {};
  char ipAddress[AlarmValue::kValueSize] = {};
  util.safeStrCpy(text, alarmDefStruct.strName, kTextSize);
  util.safeStrCat(text, " - ", kTextSize);
  util.safeStrCat(text, alarmDefStruct.strDescription, kTextSize);
  for (const AlarmValue* value : alarmDefStruct.vParams) {
    util.safeStrCat(text, " ", kTextSize);
    util.safeStrCat(text, value->getAlarmParamNameText(), kTextSize);
    util.safeStrCat(text, ":", kTextSize);
    util.safeStrCat(text, value->getAlarmValueStr(), kTextSize);
    // Matching uses the parameter's internal name. A later DeviceName or IPAddr value replaces an
    // earlier one.
    if (std::strcmp(value->getAlarmParamName(), "DeviceName") == 0) {
      util.safeStrCpy(deviceName, value->getAlarmValueStr(), AlarmValue::kValueSize);
    } else if (std::strcmp(value->getAlarmParamName(), "IPAddr") == 0) {
      util.safeStrCpy(ipAddress, value->getAlarmValueStr(), AlarmValue::kValueSize);
    }
  }
  // The tag is "Alarm" plus the IP address when one was given, otherwise the device name; with
  // neither, it stays "Alarm". Empty values are passed to the trace as null.
  char tag[kTagSize] = "Alarm";
  util.safeStrCat(tag, ipAddress[0] != '\0' ? ipAddress : deviceName, kTagSize);
  SDIGOFSingleton<SDIBase>::instance(SDI_CIID_APP)
      ->traceLayer(tag, ipAddress[0] != '\0' ? ipAddress : nullptr,
                   deviceName[0] != '\0' ? deviceName : nullptr,
                   static_cast<SDI_SystemBitType>(0xFFFFFFFF), text);
}
