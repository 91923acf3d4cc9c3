// A plain process: its signals are delivered and its handlers run on the router thread, shared
// by every plain process of the node. Application classes derive from it and supply fireSignal
// (their table's dispatch) and initSdlStateMachine.
#pragma once

#include "runtime/SdlProcessBase.h"

class SdlProcess : public SdlProcessBase {
 public:
  SdlProcess(SdlProcessType type, const SdlProcessId& parent) : SdlProcessBase(type, parent) {}
  void fireSignal(SdlSignal& signal) override = 0;
};
