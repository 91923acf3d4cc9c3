// The exception of a faulty state-machine declaration (ids 20, 30, 40, 45, 70, 80) or of a
// signal the table cannot place (60, 99). Thrown by SdlStateMachine, caught and traced by the
// dispatcher and by the process classes' create functions.
#pragma once

#include "runtime/SdlExceptionBase.h"
#include "runtime/SdlState.h"

class SdlExceptionStateMachine : public SdlExceptionBase {
 public:
  enum ErrorId {
    kNoSignalState = 20,
    kDuplicateInputs = 30,
    kNoProceedingInput = 40,
    kDuplicateTransition = 45,
    kDefinitionNotDone = 60,
    kNoStartSignal = 70,
    kStarConflict = 75,
    kAllSignalsInStar = 80,
    kNoTransition = 99,
  };

  SdlExceptionStateMachine(int errorId, const char* message, SdlProcessName processName);
  SdlExceptionStateMachine(int errorId, const char* message, SdlProcessName processName,
                           SdlSignalId signalId);
  SdlExceptionStateMachine(int errorId, const char* message, SdlProcessName processName,
                           const SdlState& state, SdlSignalId signalId);

  SdlProcessName mProcessName;
  SdlState mState;
  SdlSignalId mSignalId;
};
