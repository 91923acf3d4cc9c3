// A process type: its number, name, disposal and start-signal rules and its live-instance count,
// held in one record per type for the life of the process; SdlProcessType is a copyable handle
// to that record. Records are made by SdlProcessControl; the instance count changes on any
// thread that builds or deletes a process.
#pragma once

#include <atomic>

#include "runtime/SdlTypes.h"

struct SdlProcessTypeData;

class SdlProcessType {
 public:
  enum ProcessDisposalRule { DeleteOnStop = 0, SaveOnStop = 1 };
  enum StartSignalRule { StartSignalRequired = 0, StartSignalNotRequired = 1 };

  // A handle of the null type ("Invalid SdlProcessTypeData").
  SdlProcessType();
  explicit SdlProcessType(SdlProcessTypeData* data) : sdlProcessTypeData(data) {}

  SdlProcessNumber number() const;
  SdlProcessName name() const;

  SdlProcessTypeData* sdlProcessTypeData;

  static SdlProcessTypeData nullSdlProcessTypeData;
};

struct SdlProcessTypeData {
  SdlProcessNumber sdlProcessNumber = 0;
  SdlProcessName sdlProcessName = "";
  SdlProcessType::ProcessDisposalRule processDisposalRule = SdlProcessType::DeleteOnStop;
  SdlProcessType::StartSignalRule startSignalRule = SdlProcessType::StartSignalRequired;
  // Statistics fields: set at registration, not updated by the runtime.
  int signalCount = 0;
  int saveSignalCount = 0;
  unsigned long totalTime = 0;
  unsigned long signalProcessHWMTime = 0;
  SdlSignalName signalProcessHWMName = "None";
  // Processes of the type now in existence.
  std::atomic<int> processInstanceCount{0};
  int sizeOfSdlProcess = 0;
};

inline SdlProcessType::SdlProcessType() : sdlProcessTypeData(&nullSdlProcessTypeData) {}
inline SdlProcessNumber SdlProcessType::number() const {
  return sdlProcessTypeData->sdlProcessNumber;
}
inline SdlProcessName SdlProcessType::name() const { return sdlProcessTypeData->sdlProcessName; }
