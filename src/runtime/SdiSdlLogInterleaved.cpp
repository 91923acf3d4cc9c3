// The application-line filter of the interleaved log: instance 0's willTraceFunction, with the
// user text of the signal being handled as the tag when a process is given.
#include "runtime/SdiSdlLogInterleaved.h"

#include "platform/trace/SDIGOFSingleton.h"

namespace {

const char* tagText(const SdlProcessBase* process) {
  return process != nullptr ? SdlSystemLog::getCurSignalTag()->userInfo1 : nullptr;
}

}  // namespace

bool SdiSdlLogInterleaved::willAppTrace(const SdlProcessBase* process, int appTraceMask,
                                        int traceMask) {
  if (mDisableTrace != 0) {
    return false;
  }
  return SDIGOFSingleton<SDIBase>::instance(0)->willTraceFunction(
      tagText(process), static_cast<SDI_SystemBitType>(appTraceMask),
      static_cast<SDI_SystemBitType>(traceMask));
}

bool SdiSdlLogInterleaved::willAppTrace(const SdlProcessBase* process, int appTraceMask) {
  if (mDisableTrace != 0) {
    return false;
  }
  return SDIGOFSingleton<SDIBase>::instance(0)->willTraceFunction(
      tagText(process), static_cast<SDI_SystemBitType>(appTraceMask));
}
