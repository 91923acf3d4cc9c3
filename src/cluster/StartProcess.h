// How every cluster process is made: built and started under a lock of its own type, since the
// first construction declares the type's state table; a state table that cannot be declared is
// reported to the runtime's log and gives the null id. The runtime owns a started process and
// deletes it when it stops. Any thread.
#pragma once

#include <mutex>

#include "runtime/SdlExceptionStateMachine.h"
#include "runtime/SdlProcessId.h"
#include "runtime/SdlService.h"

// `make()` builds the process (nullptr: none is to be made) and runs under the type's lock.
template <class Process, class Make>
SdlProcessId startClusterProcess(Make make) {
  static std::mutex creation;  // one per instantiation; each type is made in one place
  std::scoped_lock guard(creation);
  try {
    Process* process = make();
    return process != nullptr ? process->startProcess() : SdlProcessId();
  } catch (const SdlExceptionStateMachine& e) {
    if (SdlService::sdlSystemLog != nullptr) {
      SdlService::sdlSystemLog->sdlError(e, SdlProcessId());
    }
    return SdlProcessId();
  }
}
