// Interim bodies of the signal-trace log's operations (see SdlSystemLog.h): the trace blocks are
// complete, error and alarm lines go to standard error, the rest is not written yet.
#include "runtime/SdlSystemLog.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>

#include "runtime/SdlExceptionStateMachine.h"
#include "runtime/SdlService.h"

int SdlSystemLog::mDisableTrace = 0;

namespace {

thread_local SdlSystemLogTraceBlock tlsBlock;
thread_local bool tlsHasBlock = false;

// Per thread, so that a caller that writes into the answered tag disturbs no other thread.
SdlSignalTag& emptyTag() {
  thread_local SdlSignalTag tag;
  tag = SdlSignalTag();
  return tag;
}

const char* kTypeColumn[] = {"SdlSig   ", "SdlSig-O ", "SdlSig-I ", "SdlSig-Q ",       "SdlSig-D ",
                             "SdlSig-S ", "TagMap   ", "AlarmErr ", "AlarmWarn",       "AlarmInfo",
                             "SdlError ", "LnkState ", "SdlLowLev", "LnkPolOut",       "LnkPolIn ",
                             "LnkMsgRcv", "LnkMsgSnt", "Created  ", "Stopping ",       "",
                             "AppInfo  ", "AppError ", "AppStart ", "NetEvent ",       "NetError ",
                             "AppStop  ", "FileHead ", "SdlStat  ", "IllegalTraceType"};

}  // namespace

SdlSystemLog::SdlSystemLog(unsigned, unsigned) {
  if (std::getenv("SDLLOG_DISABLE") != nullptr) {
    mDisableTrace = 1;
  }
}

void SdlSystemLog::init() {}

bool SdlSystemLog::queuesEmpty() { return true; }

void SdlSystemLog::sdlAppStopped(const char*) {}

SdlTraceLine* SdlSystemLog::formatFileHeader(bool) { return nullptr; }

unsigned long SdlSystemLog::enqueueTraceLine(SdlTraceLine*, unsigned long lineCount,
                                             unsigned long&) {
  return lineCount;
}

void SdlSystemLog::createTraceBlock() {
  tlsBlock = SdlSystemLogTraceBlock();
  tlsHasBlock = true;
}

void SdlSystemLog::deleteTraceBlock() { tlsHasBlock = false; }

void SdlSystemLog::beginTraceBlock(SdlSignal* signal, const SdlState& state, SignalTraceType type) {
  assert(tlsHasBlock && "a dispatching thread must call createTraceBlock first");
  tlsBlock.mSdlSignal = signal;
  tlsBlock.mSdlStateId = state.mId;
  tlsBlock.mTraceType = type;
  tlsBlock.mAsyncOper = nullptr;
  tlsBlock.mLineCount = 0;
  tlsBlock.mLineSubCount = 0;
}

void SdlSystemLog::endTraceBlock() {
  tlsBlock.mSdlSignal = nullptr;
  tlsBlock.mAsyncOper = nullptr;
  tlsBlock.mSdlStateId = 0;
  tlsBlock.mSaveQueue = false;
  tlsBlock.mLineCount = 0;
  tlsBlock.mLineSubCount = 0;
}

SdlSignalTag* SdlSystemLog::getCurSignalTag() {
  if (!tlsHasBlock || tlsBlock.mSdlSignal == nullptr) {
    return &emptyTag();
  }
  return &tlsBlock.mSdlSignal->mSdlSignalTag;
}

void SdlSystemLog::signalLine(TraceType type, const char* stateName, SdlSignal& signal,
                              const std::string& body) {
  if (mDisableTrace != 0) {
    return;
  }
  emitLine(type, signal.mSignalName != nullptr ? signal.mSignalName : "",
           stateName != nullptr ? stateName : "", body);
}

void SdlSystemLog::traceSignal(const SdlState& state, SdlSignal& signal, SignalTraceType, int, int,
                               int, int, int, int, int) {
  signalLine(SdlSig, state.mName, signal, "");
}

void SdlSystemLog::traceIncomingRemoteSignal(const SdlState& state, SdlSignal& signal,
                                             SignalTraceType, int, int, int, int, int, int, int) {
  signalLine(SdlSigI, state.mName, signal, "");
}

void SdlSystemLog::traceOutgoingRemoteSignal(SdlSignal& signal, int, int, int, int, int, int, int) {
  signalLine(SdlSigO, "NA RemoteSignal", signal, "");
}

void SdlSystemLog::traceQueuedSignal(const SdlState& state, SdlSignal& signal) {
  signalLine(SdlSigQ, state.mName, signal, "");
}

void SdlSystemLog::traceSignalDisposed(const SdlState& state, SdlSignal& signal) {
  signalLine(SdlSigD, state.mName, signal, "");
}

void SdlSystemLog::traceSignalEnqueued(const SdlState& state, SdlSignal& signal) {
  signalLine(SdlSigS, state.mName, signal, "");
}

void SdlSystemLog::traceTagMap(const SdlProcessId&, const SdlSignalTag& tag, const char* key,
                               const char* value, const char* key1, const char* value1,
                               const char* key2, const char* value2) {
  if (mDisableTrace != 0 || SdlService::mTraceFlag == 0 ||
      (SdlService::mTraceDataFlags & traceSdlTagMap) == 0 || key == nullptr || value == nullptr) {
    return;
  }
  const SdlProcessId& p = tag.pid;
  std::string body = std::to_string(p.mSdlNodeId) + "," + std::to_string(p.mSdlAppId) + "," +
                     std::to_string(p.mSdlProcessNumber) + "," +
                     std::to_string(p.mSdlProcessInstance) + "." + std::to_string(tag.tagId) + ":" +
                     key + "=" + value;
  if (key1 != nullptr) {
    body += std::string(", ") + key1 + "=" + (value1 != nullptr ? value1 : "");
    if (key2 != nullptr) {
      body += std::string(", ") + key2 + "=" + (value2 != nullptr ? value2 : "");
    }
  }
  emitLine(TagMap, "", "", body);
}

void SdlSystemLog::sdlProcessEventTrace(TraceType event, const SdlProcessType& type,
                                        const SdlProcessId&, const SdlProcessType&,
                                        const SdlProcessId&) {
  if (mDisableTrace != 0 || SdlService::mTraceFlag == 0 ||
      (SdlService::mTraceDataFlags & traceCreate) == 0) {
    return;
  }
  emitLine(event, "", "",
           "NumOfCurrentInstances: " +
               std::to_string(type.sdlProcessTypeData->processInstanceCount.load()));
}

const char* SdlSystemLog::stateMachineErrorDescription(int errorId) {
  switch (errorId) {
    case 20:
      return " Description: An input signal is defined without a state";
    case 30:
      return " Description: Consecutive inputs defined without transitions";
    case 40:
      return " Description: A transition is defined without a input";
    case 60:
      return " Description: The state machine definition is not complete. FSM.definitionDone "
             "probably not called.";
    case 70:
      return " Description: Start Signal not defined.";
    case 75:
      return " Description: State definition for signal conflicts with Star state definition";
    case 80:
      return " Description: kAllStates cannot be defined in Star State.";
    case 99:
      return " Description: A transition is not defined for the input signal. Check state "
             "machine definition in initStateMachine().";
    default:
      return " Unknown Error.";
  }
}

void SdlSystemLog::sdlError(const SdlExceptionStateMachine& e, const SdlProcessId&) {
  if (mDisableTrace != 0) {
    return;
  }
  const int id = e.mErrorId;
  const bool withSignal = id == 20 || id == 30 || id == 60 || id == 75 || id == 80 || id == 99;
  const bool withState = id == 60 || id == 75 || id == 80 || id == 99;
  std::string description = id == 45 ? e.mMessage : stateMachineErrorDescription(id);
  emitLine(SdlError, withSignal ? SdlSignalType::getSignalName(e.mSignalId) : "",
           withState ? e.mState.mName : "", "Error: " + description);
}

void SdlSystemLog::sdlErrorTrace(const char* message, SdlSignal* signal, const char* stateName) {
  if (mDisableTrace != 0) {
    return;
  }
  emitLine(SdlError,
           (signal != nullptr && signal->mSignalName != nullptr) ? signal->mSignalName : "",
           stateName != nullptr ? stateName : "", message != nullptr ? message : "");
}

void SdlSystemLog::sdlProcessError(const SdlProcessId&, const char* errorString) {
  if (mDisableTrace != 0) {
    return;
  }
  emitLine(SdlError, "", "", errorString != nullptr ? errorString : "");
}

void SdlSystemLog::traceSdlNetEvent(const SdlProcessId&, const char* message) {
  if (mDisableTrace != 0 || SdlService::mTraceFlag == 0 ||
      (SdlService::mTraceDataFlags & traceSdlNetEvents) == 0) {
    return;
  }
  emitLine(SdlNetEvent, "", "", message != nullptr ? message : "");
}

void SdlSystemLog::traceSdlNetErr(const SdlProcessId&, const char* errorString) {
  if (mDisableTrace != 0) {
    return;
  }
  emitLine(SdlNetErr, "", "", errorString != nullptr ? errorString : "");
}

void SdlSystemLog::errAlarmEvent(const char* alarmClass, const char* alarmName,
                                 const char* severity, const char* message) {
  if (mDisableTrace != 0) {
    return;
  }
  emitLine(AlarmErr, "", "",
           std::string("AlarmClass: ") + alarmClass + ", AlarmName: " + alarmName +
               ", AlarmSeverity: " + severity + ", AlarmMessage: " + message);
}

bool SdlSystemLog::willAppTrace(const SdlProcessBase*, int appTraceMask, int) {
  return mDisableTrace == 0 && SdlService::mTraceFlag != 0 &&
         (static_cast<unsigned>(appTraceMask) & SdlService::mTraceTypeFlags) != 0;
}

int SdlSystemLog::appTracef(const SdlProcessBase* process, int appTraceMask, int traceMask,
                            const char* format, ...) {
  if (format == nullptr || !willAppTrace(process, appTraceMask, traceMask)) {
    return 0;
  }
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  emitLine(AppInfo, "", "", text);
  return 1;
}

void SdlSystemLog::emitLine(TraceType type, const std::string& signalName,
                            const std::string& stateName, const std::string& body) {
  if (type != SdlError && type != AlarmErr) {
    return;
  }
  std::fprintf(stderr, "%s|%s|%s|%s\n", kTypeColumn[type], signalName.c_str(), stateName.c_str(),
               body.c_str());
}
