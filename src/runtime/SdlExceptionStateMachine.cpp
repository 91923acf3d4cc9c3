/*
 * Constructs the state-machine exception in three ways, each passing the id and message to
 * SdlExceptionBase. When no state is given, the state is built from the text "NA".
 */
#include "runtime/SdlExceptionStateMachine.h"

// Without a signal, the signal id is 0.
SdlExceptionStateMachine::SdlExceptionStateMachine(int errorId, const char* message,
                                                   SdlProcessName processName)
    : SdlExceptionStateMachine(errorId, message, processName, 0) {}

SdlExceptionStateMachine::SdlExceptionStateMachine(int errorId, const char* message,
                                                   SdlProcessName processName, SdlSignalId signalId)
    : SdlExceptionBase(errorId, message),
      mProcessName(processName),
      mState("NA"),
      mSignalId(signalId) {}

// The given state is copied into the exception, so it does not depend on the state object living
// on.
SdlExceptionStateMachine::SdlExceptionStateMachine(int errorId, const char* message,
                                                   SdlProcessName processName,
                                                   const SdlState& state, SdlSignalId signalId)
    : SdlExceptionBase(errorId, message),
      mProcessName(processName),
      mState(state),
      mSignalId(signalId) {}
