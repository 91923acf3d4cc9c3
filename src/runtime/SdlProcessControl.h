// The registry of process types (numbers 0 to 1023; built-ins 0 to 5, applications from 6) and
// the table of live processes by id. Types register during static initialisation; processes
// are entered, looked up and removed from any thread under the registry's recursive mutex,
// which is always the innermost lock.
#pragma once

#include <list>

#include "runtime/SdlProcessId.h"
#include "runtime/SdlProcessType.h"

class SdlProcessBase;

class SdlProcessControl {
 public:
  static constexpr int kMaxProcessTypes = 1024;
  static constexpr int lastSystemProcessNumber = 5;

  // Registers (or finds) the type `name` (a static text). Registering more than the table
  // holds answers the null type.
  static SdlProcessType createProcessType(const char* name, SdlProcessType::StartSignalRule ssr,
                                          SdlProcessType::ProcessDisposalRule pdr,
                                          int sizeOfSdlProcess);
  static SdlProcessType createProcessType(const char* name, int sizeOfSdlProcess);
  static void createDummyProcessType(const SdlProcessId& id, const char* name);

  // Numbers the process, enters it into the table and answers its id.
  static SdlProcessId startProcess(SdlProcessBase* process);
  static void processStopped(const SdlProcessId& pid);
  static SdlProcessBase* getProcessInstance(const SdlProcessId& pid);
  // The type name, or null for 0 and numbers not given.
  static const char* getProcessName(unsigned number);
  static unsigned getProcessNumber(const char* name);
  // The type of a number in use, else the null type.
  static SdlProcessType getProcessType(unsigned number);
  static void getSdlProcessTypes(std::list<SdlProcessType>& types);
  static size_t liveProcessCount();
};
