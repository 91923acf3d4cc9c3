// The trace operations of the signal-trace log: each checks its gate, takes a line buffer (and
// gives up silently when dropping leaves none), writes the short or the signal head and its body,
// and queues the line. Any thread after init().
#include <algorithm>
#include <iomanip>
#include <ostream>

#include "runtime/SdlExceptionStateMachine.h"
#include "runtime/SdlIdGenerator.h"
#include "runtime/SdlService.h"
#include "runtime/SdlSystemLog.h"

// Filled by initTraceTypeString(); until that runs, every entry is null, so no line may be
// formatted before init.
const char* SdlSystemLog::mTraceTypeString[EndOfTraceTypeDef + 1] = {};

namespace {

// A default-constructed id, passed wherever a line has no sender, destination or parent pid to
// show.
const SdlProcessId NullPID;
// A default-constructed tag, for lines that belong to no signal.
const SdlSignalTag NullTag;

// A relaxed load, so a change to the global trace flag may reach other threads a little late;
// gates built on it are only approximate.
bool tracing() { return SdlService::mTraceFlag.load(std::memory_order_relaxed) != 0; }

// Both conditions must hold: tracing on and the bit set. For example, traceTagMap writes only when
// mTraceFlag is nonzero and mTraceDataFlags has 0x20 set.
bool dataFlag(unsigned flag) {
  return tracing() && (SdlService::mTraceDataFlags.load(std::memory_order_relaxed) & flag) != 0;
}

// Lets null texts from callers be written as empty text, so addData never receives a null pointer.
const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

// Only SignalRouterThread gives 'R' and both threaded kinds give 'T'; SignalSaveQueue and any
// unknown value give 'U'.
char queueLetter(int traceType) {
  switch (traceType) {
    case SdlSystemLog::SignalRouterThread:
      return 'R';
    case SdlSystemLog::SignalThreadedWithPriorities:
    case SdlSystemLog::SignalThreadedNoPriorities:
      return 'T';
    default:
      return 'U';
  }
}

// One letter per priority; a priority outside the six known values gives 'U' rather than failing.
char priorityLetter(SignalPriority priority) {
  switch (priority) {
    case kHighPriority:
      return 'H';
    case kNormalPriority:
      return 'N';
    case kLowPriority:
      return 'L';
    case kLowestPriority:
      return 'V';
    case kLazyPriority:
      return 'Z';
    case kDbUpdatePriority:
      return 'D';
    default:
      return 'U';
  }
}

}  // namespace

// The entries must stay in the same order as TraceType, because lines index this table by enum
// value. Most labels are padded to nine characters so that columns line up. Stopped maps to an
// empty label, and the last entry belongs to EndOfTraceTypeDef.
void SdlSystemLog::initTraceTypeString() {
  static const char* const kText[EndOfTraceTypeDef + 1] = {
      "SdlSig   ", "SdlSig-O ", "SdlSig-I ", "SdlSig-Q ", "SdlSig-D ",       "SdlSig-S ",
      "TagMap   ", "AlarmErr ", "AlarmWarn", "AlarmInfo", "SdlError ",       "LnkState ",
      "SdlLowLev", "LnkPolOut", "LnkPolIn ", "LnkMsgRcv", "LnkMsgSnt",       "Created  ",
      "Stopping ", "",          "AppInfo  ", "AppError ", "AppStart ",       "NetEvent ",
      "NetError ", "AppStop  ", "FileHead ", "SdlStat  ", "IllegalTraceType"};
  for (int i = 0; i <= EndOfTraceTypeDef; ++i) {
    mTraceTypeString[i] = kText[i];
  }
}

// Pretty printing is the default and is turned off only by the traceNoPrettyPrint bit (0x200).
bool SdlSystemLog::pretty() const {
  return (SdlService::mTraceDataFlags.load(std::memory_order_relaxed) & traceNoPrettyPrint) == 0;
}

// Writes a line whose head carries only the type label; `fill` writes the body. `asApp` sends the
// line through enqueueAppTrace instead of enqueueTraceLine. With enqueueTraceLine, the line count
// of 0 and the returned sub-count are thrown away. When no buffer is free, the trace is lost
// without any report.
template <class Fill>
void SdlSystemLog::shortLine(TraceType type, bool prettyPrint, Fill&& fill, bool asApp) {
  SdlTraceLine* line = getTraceLineBuffer(false);
  if (line == nullptr) {
    return;
  }
  line->beginTraceLineDefinition(prettyPrint, mTraceTypeString[type], SdlTraceLine::NORMAL);
  fill(*line);
  if (asApp) {
    enqueueAppTrace(line);
  } else {
    unsigned long sub = 0;
    enqueueTraceLine(line, 0, sub);
  }
}

// The destination pid comes before the sender pid, and the signal's own tag is used, so every
// signal line shows who it went to, who sent it and its tag.
void SdlSystemLog::signalHead(SdlTraceLine& line, TraceType type, const char* sigName,
                              const char* stateName, SdlSignal& signal) {
  line.beginTraceLineDefinition(pretty(), mTraceTypeString[type], sigName, stateName,
                                signal.mDestinationPid, signal.mSenderPid, signal.mSdlSignalTag,
                                SdlTraceLine::NORMAL);
}

// `counts`: the six queue lengths (high first), or null for a line without a body.
void SdlSystemLog::signalLine(TraceType type, const SdlState* state, const char* stateName,
                              SdlSignal& signal, SignalTraceType traceType, const int* counts,
                              int traceSettings, bool sigTrace) {
  // Only the global disable is checked here; the trace flags are left to the callers, so signal
  // lines are written whenever a caller asks.
  if (mDisableTrace != 0) {
    return;
  }
  SdlTraceLine* line = getTraceLineBuffer(false);
  if (line == nullptr) {
    return;
  }
  // A given state supplies its own name; without one, the caller's text is used, as with the fixed
  // "NA RemoteSignal" of outgoing remote signals.
  signalHead(*line, type, signal.mSignalName,
             state != nullptr ? static_cast<const char*>(state->mName) : stateName, signal);
  // Queued, disposed and enqueued lines pass null counts and so carry only the head, with no
  // bracket and no data dump.
  if (counts != nullptr) {
    line->addData('[');
    line->addData(queueLetter(traceType));
    line->addData(':');
    line->addData(priorityLetter(signal.mPriority));
    line->addData('-');
    // A first count of -1 means only the normal count is shown. For example, threaded, normal
    // priority, counts {-1,7,...} gives "[T:N-N:7] ". Otherwise, router, high priority and counts
    // {1,2,0,0,0,3} give "[R:H-H:1,N:2,L:0,V:0,Z:0,D:3] ".
    if (counts[0] == -1) {
      line->addData("N:");
      line->addData(counts[1]);
    } else {
      static const char* const kLabels[] = {"H:", ",N:", ",L:", ",V:", ",Z:", ",D:"};
      for (int i = 0; i < 6; ++i) {
        line->addData(kLabels[i]);
        line->addData(counts[i]);
      }
    }
    line->addData("] ");
    // Only SdlTransitionTraceNoDumpData suppresses the signal's data; both None and All dump it.
    if (traceSettings != SdlTransitionTraceNoDumpData) {
      signal.dumpData(*line);
    }
  }
  // Signal lines go through enqueueSigTrace; other lines are queued as ordinary lines with line
  // count 0.
  if (sigTrace) {
    enqueueSigTrace(line);
  } else {
    unsigned long sub = 0;
    enqueueTraceLine(line, 0, sub);
  }
}

void SdlSystemLog::traceSignal(const SdlState& state, SdlSignal& signal, SignalTraceType type,
                               int high, int normal, int low, int lowest, int lazy, int dbUpdate,
                               int traceSettings) {
  // The order must match kLabels in signalLine: high, normal, low, lowest, lazy, dbUpdate.
  const int counts[] = {high, normal, low, lowest, lazy, dbUpdate};
  signalLine(SdlSig, &state, nullptr, signal, type, counts, traceSettings, true);
}

void SdlSystemLog::traceIncomingRemoteSignal(const SdlState& state, SdlSignal& signal,
                                             SignalTraceType type, int high, int normal, int low,
                                             int lowest, int lazy, int dbUpdate,
                                             int traceSettings) {
  const int counts[] = {high, normal, low, lowest, lazy, dbUpdate};
  signalLine(SdlSigI, &state, nullptr, signal, type, counts, traceSettings, true);
}

void SdlSystemLog::traceOutgoingRemoteSignal(SdlSignal& signal, int high, int normal, int low,
                                             int lowest, int lazy, int dbUpdate,
                                             int traceSettings) {
  const int counts[] = {high, normal, low, lowest, lazy, dbUpdate};
  // An outgoing signal has no local state, and its queue letter is always 'R'. It is queued as an
  // ordinary line rather than through enqueueSigTrace.
  signalLine(SdlSigO, nullptr, "NA RemoteSignal", signal, SignalRouterThread, counts, traceSettings,
             false);
}

void SdlSystemLog::traceQueuedSignal(const SdlState& state, SdlSignal& signal) {
  // Of the three body-less signal lines, only the queued line (SdlSig-Q) goes through
  // enqueueSigTrace.
  signalLine(SdlSigQ, &state, nullptr, signal, SignalRouterThread, nullptr, 0, true);
}

void SdlSystemLog::traceSignalDisposed(const SdlState& state, SdlSignal& signal) {
  signalLine(SdlSigD, &state, nullptr, signal, SignalRouterThread, nullptr, 0, false);
}

void SdlSystemLog::traceSignalEnqueued(const SdlState& state, SdlSignal& signal) {
  signalLine(SdlSigS, &state, nullptr, signal, SignalRouterThread, nullptr, 0, false);
}

void SdlSystemLog::forceSignalTrace(SdlSignal* sdlSignal, SdlStateId sdlStateId, int traceType) {
  if (mDisableTrace != 0 || sdlSignal == nullptr) {
    return;
  }
  SdlTraceLine* line = getTraceLineBuffer(false);
  if (line == nullptr) {
    return;
  }
  // Save-queue traces always show SdlSig-Q. Otherwise, a local sender gives SdlSig and a remote
  // sender gives SdlSig-I.
  TraceType type = traceType == SignalSaveQueue      ? SdlSigQ
                   : sdlSignal->mSenderPid.isLocal() ? SdlSig
                                                     : SdlSigI;
  // The state is given only by its id here, so its name is looked up in the global state-id table.
  signalHead(*line, type, sdlSignal->mSignalName, SdlState::stateIds()->nameForId(sdlStateId),
             *sdlSignal);
  // This marker stands in for the queue-count body, so a forced line can be told apart from a
  // normally traced one.
  line->addData("*TraceFlagOverrode");
  enqueueSigTrace(line);
}

void SdlSystemLog::traceTagMap(const SdlProcessId&, const SdlSignalTag& tag, const char* key,
                               const char* value, const char* key1, const char* value1,
                               const char* key2, const char* value2) {
  // Key and value are required; each further pair is optional.
  if (mDisableTrace != 0 || !dataFlag(traceSdlTagMap) || key == nullptr || value == nullptr) {
    return;
  }
  // Never pretty-printed, and queued as an application line through enqueueAppTrace.
  shortLine(
      TagMap, false,
      [&](SdlTraceLine& line) {
        // The body reads "node,app,process,instance.tagId:key=value", for example
        // "1,2,30,4.99:k=v, k1=v1".
        const SdlProcessId& p = tag.pid;
        line.addData(static_cast<unsigned long>(p.mSdlNodeId));
        line.addData(',');
        line.addData(static_cast<unsigned long>(p.mSdlAppId));
        line.addData(',');
        line.addData(static_cast<unsigned long>(p.mSdlProcessNumber));
        line.addData(',');
        line.addData(static_cast<unsigned long>(p.mSdlProcessInstance));
        line.addData('.');
        line.addData(static_cast<unsigned long>(tag.tagId));
        line.addData(':');
        line.addData(key);
        line.addData('=');
        line.addData(value);
        // key2 is looked at only when key1 is present, so a lone second pair is dropped.
        if (key1 != nullptr) {
          line.addData(", ");
          line.addData(key1);
          line.addData('=');
          line.addData(orEmpty(value1));
          if (key2 != nullptr) {
            line.addData(", ");
            line.addData(key2);
            line.addData('=');
            line.addData(orEmpty(value2));
          }
        }
      },
      true);
}

void SdlSystemLog::sdlProcessEventTrace(TraceType event, const SdlProcessType& type,
                                        const SdlProcessId& pid, const SdlProcessType&,
                                        const SdlProcessId& parentPid) {
  // Process create and stop lines need the traceCreate data bit (0x100) as well as tracing on.
  if (mDisableTrace != 0 || !dataFlag(traceCreate)) {
    return;
  }
  SdlTraceLine* line = getTraceLineBuffer(false);
  if (line == nullptr) {
    return;
  }
  // The parent pid fills the second pid slot; the parent type argument is not used.
  line->beginTraceLineDefinition(pretty(), mTraceTypeString[event], nullptr, nullptr, pid,
                                 parentPid, NullTag, SdlTraceLine::NORMAL);
  line->addData("NumOfCurrentInstances: ");
  // The instance count is read at the moment of tracing, so other threads may already have changed
  // it.
  line->addData(type.sdlProcessTypeData->processInstanceCount.load());
  unsigned long sub = 0;
  enqueueTraceLine(line, 0, sub);
}

// Only the listed ids have fixed texts. sdlError writes the exception's own message for id 45;
// every other id gives " Unknown Error.".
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

void SdlSystemLog::sdlError(const SdlExceptionStateMachine& e, const SdlProcessId& pid) {
  if (mDisableTrace != 0) {
    return;
  }
  SdlTraceLine* line = getTraceLineBuffer(false);
  if (line == nullptr) {
    return;
  }
  const int id = e.mErrorId;
  // These ids decide which head fields are filled. Id 99 shows both the signal and the state, id
  // 20 shows only the signal, and ids 40 and 70 show neither.
  const bool withSignal = id == 20 || id == 30 || id == 60 || id == 75 || id == 80 || id == 99;
  const bool withState = id == 60 || id == 75 || id == 80 || id == 99;
  // Uses the local node and app, and keeps only the process number and instance from the given
  // pid.
  SdlProcessId where;
  where.mSdlNodeId = SdlService::myNodeId;
  where.mSdlAppId = SdlService::myAppId;
  where.mSdlProcessNumber = pid.mSdlProcessNumber;
  where.mSdlProcessInstance = pid.mSdlProcessInstance;
  const std::string processName = orEmpty(e.mProcessName);
  // When the pid has no process number but the exception names a process, the id is rebuilt from
  // that name.
  if (!processName.empty() && pid.mSdlProcessNumber == 0) {
    where = SdlProcessId(SdlService::myNodeId, SdlService::myAppId, processName.c_str(), 0,
                         pid.mSdlProcessInstance);
  }
  line->beginTraceLineDefinition(pretty(), mTraceTypeString[SdlError],
                                 withSignal ? SdlSignalType::getSignalName(e.mSignalId) : nullptr,
                                 withState ? static_cast<const char*>(e.mState.mName) : nullptr,
                                 where, NullPID, NullTag, SdlTraceLine::NORMAL);
  line->addData("Error: ");
  line->addData(id == 45 ? static_cast<const char*>(e.mMessage) : stateMachineErrorDescription(id));
  unsigned long sub = 0;
  enqueueTraceLine(line, 0, sub);
}

void SdlSystemLog::sdlErrorTrace(const char* message, SdlSignal* signal, const char* stateName) {
  if (mDisableTrace != 0) {
    return;
  }
  SdlTraceLine* line = getTraceLineBuffer(false);
  if (line == nullptr) {
    return;
  }
  // With a signal, the head takes that signal's pids and tag; without one, it shows only the state
  // name.
  if (signal != nullptr) {
    signalHead(*line, SdlError, signal->mSignalName, stateName, *signal);
  } else {
    line->beginTraceLineDefinition(pretty(), mTraceTypeString[SdlError], nullptr, stateName,
                                   NullPID, NullPID, NullTag, SdlTraceLine::NORMAL);
  }
  line->addData(orEmpty(message));
  unsigned long sub = 0;
  enqueueTraceLine(line, 0, sub);
}

void SdlSystemLog::sdlProcessError(const SdlProcessId& pid, const char* errorString) {
  if (mDisableTrace != 0) {
    return;
  }
  SdlTraceLine* line = getTraceLineBuffer(false);
  if (line == nullptr) {
    return;
  }
  line->beginTraceLineDefinition(pretty(), mTraceTypeString[SdlError], nullptr, nullptr, pid,
                                 NullPID, NullTag, SdlTraceLine::NORMAL);
  line->addData(orEmpty(errorString));
  unsigned long sub = 0;
  enqueueTraceLine(line, 0, sub);
}

// Alarm lines are written whatever the trace flags are; only the global disable stops them.
void SdlSystemLog::errAlarmEvent(const char* alarmClass, const char* alarmName,
                                 const char* severity, const char* message) {
  if (mDisableTrace != 0) {
    return;
  }
  shortLine(
      AlarmErr, pretty(),
      [&](SdlTraceLine& line) {
        line.formatAlarmEventInfo(orEmpty(alarmClass), orEmpty(alarmName), orEmpty(severity),
                                  orEmpty(message));
      },
      false);
}

void SdlSystemLog::warnAlarmEvent(const char* alarmClass, const char* alarmName,
                                  const char* severity, const char* message) {
  if (mDisableTrace != 0) {
    return;
  }
  shortLine(
      AlarmWarn, pretty(),
      [&](SdlTraceLine& line) {
        line.formatAlarmEventInfo(orEmpty(alarmClass), orEmpty(alarmName), orEmpty(severity),
                                  orEmpty(message));
      },
      false);
}

void SdlSystemLog::infoAlarmEvent(const char* alarmClass, const char* alarmName,
                                  const char* severity, const char* message) {
  if (mDisableTrace != 0) {
    return;
  }
  SdlTraceLine* line = getTraceLineBuffer(false);
  if (line == nullptr) {
    return;
  }
  // Unlike the error and warning alarms, the head is built here with explicit null pids and tag,
  // through the full form of beginTraceLineDefinition.
  line->beginTraceLineDefinition(pretty(), mTraceTypeString[AlarmInfo], nullptr, nullptr, NullPID,
                                 NullPID, NullTag, SdlTraceLine::NORMAL);
  line->formatAlarmEventInfo(orEmpty(alarmClass), orEmpty(alarmName), orEmpty(severity),
                             orEmpty(message));
  unsigned long sub = 0;
  enqueueTraceLine(line, 0, sub);
}

// Callers check the gates. The tag of a running network operation takes the place of the current
// signal's tag. getCurSignalTag gives an empty tag when the thread handles no signal, so `tag` is
// never null.
void SdlSystemLog::netLine(TraceType type, const SdlProcessId& pid, const char* message) {
  SdlTraceLine* line = getTraceLineBuffer(false);
  if (line == nullptr) {
    return;
  }
  const SdlSignalTagBase* tag = getCurSignalTag();
  if (const SdlSignalTag* operationTag = currentOperationTag()) {
    tag = operationTag;
  }
  line->beginTraceLineDefinition(pretty(), mTraceTypeString[type], nullptr, nullptr, pid, NullPID,
                                 *tag, SdlTraceLine::NORMAL);
  line->addData(orEmpty(message));
  unsigned long sub = 0;
  enqueueTraceLine(line, 0, sub);
}

void SdlSystemLog::traceSdlNetEvent(const SdlProcessId& pid, const char* message) {
  if (mDisableTrace != 0 || !dataFlag(traceSdlNetEvents)) {
    return;
  }
  netLine(SdlNetEvent, pid, message);
}

// Network errors are written whatever the trace flags are; only net events need traceSdlNetEvents.
void SdlSystemLog::traceSdlNetErr(const SdlProcessId& pid, const char* errorString) {
  if (mDisableTrace != 0) {
    return;
  }
  netLine(SdlNetErr, pid, errorString);
}

// Every link line needs tracing on and its own data bit. The line is pretty-printed when allowed
// and queued as an ordinary line.
void SdlSystemLog::linkLine(TraceType type, unsigned flag, const char* message) {
  if (mDisableTrace != 0 || !dataFlag(flag)) {
    return;
  }
  shortLine(
      type, pretty(), [&](SdlTraceLine& line) { line.addData(orEmpty(message)); }, false);
}

void SdlSystemLog::sdlLinkStateTrace(const char* message) {
  linkLine(LnkState, traceSdlLinkState, message);
}
void SdlSystemLog::sdlLowLevelTrace(const char* message) {
  linkLine(SdlLowLev, traceSdlLowLevel, message);
}
void SdlSystemLog::sdlLinkPollOutTrace(const char* message) {
  // Poll-out and poll-in share traceSdlLinkPoll; received and sent messages share traceSdlLinkMsg.
  linkLine(LnkPolOut, traceSdlLinkPoll, message);
}
void SdlSystemLog::sdlLinkPollInTrace(const char* message) {
  linkLine(LnkPolIn, traceSdlLinkPoll, message);
}
void SdlSystemLog::sdlLinkMsgRcvTrace(const char* message) {
  linkLine(LnkMsgRcv, traceSdlLinkMsg, message);
}
void SdlSystemLog::sdlLinkMsgSentTrace(const char* message) {
  linkLine(LnkMsgSnt, traceSdlLinkMsg, message);
}

// ---------------------------------------------------------------------------------------------
// Application trace.

bool SdlSystemLog::willAppTrace(const SdlProcessBase*, int appTraceMask, int) {
  // The process and traceMask arguments are ignored; only the application mask has to overlap
  // mTraceTypeFlags.
  return mDisableTrace == 0 && tracing() &&
         (static_cast<unsigned>(appTraceMask) &
          SdlService::mTraceTypeFlags.load(std::memory_order_relaxed)) != 0;
}

bool SdlSystemLog::willAppTrace(const SdlProcessBase* process, int appTraceMask) {
  // The qualified call skips virtual dispatch, so an override of the three-argument form does not
  // change this form.
  return SdlSystemLog::willAppTrace(process, appTraceMask, 0);
}

// Returns 1 when a line was queued, and 0 when tracing is disabled or no buffer is free. A null
// `args` writes `format` as literal text, so any '%' in it is not interpreted.
int SdlSystemLog::writeApp(const char* format, va_list* args) {
  if (mDisableTrace != 0) {
    return 0;
  }
  SdlTraceLine* line = getTraceLineBuffer(false);
  if (line == nullptr) {
    return 0;
  }
  // Application lines are never pretty-printed and always carry the AppInfo label.
  line->beginTraceLineDefinition(false, mTraceTypeString[AppInfo], SdlTraceLine::NORMAL);
  if (args != nullptr) {
    line->formatPrintf(format, *args);
  } else {
    line->addData(format);
  }
  enqueueAppTrace(line);
  return 1;
}

int SdlSystemLog::appTrace(const SdlProcessBase* process, int appTraceMask, int traceMask,
                           const char* str) {
  if (str != nullptr && willAppTrace(process, appTraceMask, traceMask)) {
    // The string is passed as text, not as a format. The return value is 0 whether or not a line
    // was written.
    writeApp(str, nullptr);
  }
  return 0;
}

int SdlSystemLog::appTracef(const SdlProcessBase* process, int appTraceMask, int traceMask,
                            const char* format, ...) {
  if (format == nullptr || !willAppTrace(process, appTraceMask, traceMask)) {
    return 0;
  }
  // The list lives only for this call, and writeApp formats from it before va_end.
  va_list args;
  va_start(args, format);
  int written = writeApp(format, &args);
  va_end(args);
  return written;
}

// Applies no mask and ignores squelchSuffix; the caller is expected to have filtered already, so
// only a null format or the global disable stops it.
int SdlSystemLog::appTracef(const SdlProcessBase*, const char* format, va_list* pArgList, bool) {
  if (format == nullptr) {
    return 0;
  }
  return writeApp(format, pArgList);
}

int SdlSystemLog::appTrace(const SdlProcessBase* process, int appTraceMask, const char* str) {
  if (str != nullptr && willAppTrace(process, appTraceMask)) {
    writeApp(str, nullptr);
  }
  return 0;
}

int SdlSystemLog::appTracef(const SdlProcessBase* process, int appTraceMask, const char* format,
                            ...) {
  if (format == nullptr || !willAppTrace(process, appTraceMask)) {
    return 0;
  }
  va_list args;
  va_start(args, format);
  int written = writeApp(format, &args);
  va_end(args);
  return written;
}

// Gated like willAppTrace but with an unsigned bitmask, and queued as an ordinary line, not
// through enqueueAppTrace.
void SdlSystemLog::deprecatedAppTrace(unsigned bitmask, const SdlProcessId&, const char* message) {
  if (mDisableTrace != 0 || !tracing() ||
      (bitmask & SdlService::mTraceTypeFlags.load(std::memory_order_relaxed)) == 0) {
    return;
  }
  shortLine(
      AppInfo, false, [&](SdlTraceLine& line) { line.addData(orEmpty(message)); }, false);
}

void SdlSystemLog::deprecatedAppError(const SdlProcessId&, const char* message) {
  if (mDisableTrace != 0) {
    return;
  }
  // Application errors are written whatever the trace flags are.
  shortLine(
      AppError, false, [&](SdlTraceLine& line) { line.addData(orEmpty(message)); }, false);
}

void SdlSystemLog::dumpRawData(std::ostream& stream, const void* addr, size_t size) {
  if (mDisableTrace != 0 || addr == nullptr) {
    return;
  }
  // Clamped to the configured data size. For example, five bytes 01..05 with a limit of 8 give
  // "01020304 05".
  size = std::min<size_t>(size, SdlService::mTraceDataSize.load());
  // The caller's format flags and fill character are saved and restored afterwards, so the
  // stream's formatting is unchanged; the width resets after each output by itself.
  const std::ios::fmtflags flags = stream.flags();
  const char fill = stream.fill();
  const auto* bytes = static_cast<const unsigned char*>(addr);
  stream << std::hex << std::setfill('0');
  for (size_t i = 0; i < size; ++i) {
    stream << std::setw(2) << static_cast<unsigned>(bytes[i]);
    if (i % 4 == 3) {
      stream << ' ';
    }
  }
  stream.flags(flags);
  stream.fill(fill);
}
