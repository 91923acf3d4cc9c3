// The runtime's signal-trace log, as far as the core runtime calls it: per-thread trace blocks
// (which give every signal a handler sends the tag of the signal being handled), signal lines,
// process events, runtime errors and alarms. THIS IS THE INTERIM BODY: error and alarm lines go
// to standard error as one plain line each and signal, process and application lines are not
// written. The engine (line buffers, numbered trace files, index file, writer thread) replaces
// the bodies in SdlSystemLog.cpp later; the operations and their arguments stay. Any thread.
#pragma once

#include <cstdarg>
#include <string>

#include "runtime/SdlProcessType.h"
#include "runtime/SdlSignal.h"
#include "runtime/SdlState.h"

class SdlExceptionStateMachine;
class SdlProcessBase;
class SdlTraceLine;

// The state of one dispatching thread: the signal (or network operation) it handles now.
struct SdlSystemLogTraceBlock {
  int mTraceType = 0;
  SdlSignal* mSdlSignal = nullptr;
  void* mAsyncOper = nullptr;
  SdlStateId mSdlStateId = 0;
  bool mSaveQueue = false;
  unsigned long mLineCount = 0;
  unsigned long mLineSubCount = 0;
};

class SdlSystemLog {
 public:
  // Trace-data flags (SdlService::mTraceDataFlags) and signal trace categories
  // (SdlService::mTraceTypeFlags, SdlSignal::traceFlag).
  static constexpr unsigned traceSdlLinkState = 0x1;
  static constexpr unsigned traceSdlLowLevel = 0x2;
  static constexpr unsigned traceSdlLinkPoll = 0x4;
  static constexpr unsigned traceSdlLinkMsg = 0x8;
  static constexpr unsigned traceRawData = 0x10;
  static constexpr unsigned traceSdlTagMap = 0x20;
  static constexpr unsigned traceCreate = 0x100;
  static constexpr unsigned traceNoPrettyPrint = 0x200;
  static constexpr unsigned traceSdlStartStop = 0x1000000;
  static constexpr unsigned traceSdlNetworkServiceData = 0x10000000;
  static constexpr unsigned traceSdlNetworkServiceEvents = 0x20000000;
  static constexpr unsigned traceSdlAdminSigs = 0x40000000;
  static constexpr unsigned traceDefault = 0x80000000;
  static constexpr unsigned traceSdlNetEvents = 0x80000000;

  enum TraceType {
    SdlSig = 0,
    SdlSigO,
    SdlSigI,
    SdlSigQ,
    SdlSigD,
    SdlSigS,
    TagMap,
    AlarmErr,
    AlarmWarn,
    AlarmInfo,
    SdlError,
    LnkState,
    SdlLowLev,
    LnkPolOut,
    LnkPolIn,
    LnkMsgRcv,
    LnkMsgSnt,
    Created,
    Stopping,
    Stopped,
    AppInfo,
    AppError,
    AppStarted,
    SdlNetEvent,
    SdlNetErr,
    AppStopped,
    FileHead,
    SdlStat,
    EndOfTraceTypeDef
  };
  enum SignalTraceType {
    SignalRouterThread = 0,
    SignalThreadedWithPriorities = 1,
    SignalThreadedNoPriorities = 2,
    SignalSaveQueue = 3,
  };
  enum TransitionTrace {
    SdlTransitionTraceNone = 0,
    SdlTransitionTraceAll = 1,
    SdlTransitionTraceNoDumpData = 2,
  };

  SdlSystemLog(unsigned traceLineNumber, unsigned traceBufferSize);
  SdlSystemLog(const SdlSystemLog&) = delete;
  SdlSystemLog& operator=(const SdlSystemLog&) = delete;
  virtual ~SdlSystemLog() = default;

  void init();
  virtual bool queuesEmpty();
  virtual void sdlAppStopped(const char* message);
  SdlTraceLine* formatFileHeader(bool cleanDir);
  unsigned long enqueueTraceLine(SdlTraceLine* line, unsigned long lineCount,
                                 unsigned long& subCount);

  // Per-thread trace blocks.
  static void createTraceBlock();
  static void deleteTraceBlock();
  static void beginTraceBlock(SdlSignal* signal, const SdlState& state, SignalTraceType type);
  static void endTraceBlock();
  // The tag of the signal the calling thread handles, or an empty tag.
  static SdlSignalTag* getCurSignalTag();

  // Signal lines.
  void traceSignal(const SdlState& state, SdlSignal& signal, SignalTraceType type, int high,
                   int normal, int low, int lowest, int lazy, int dbUpdate, int traceSettings);
  void traceIncomingRemoteSignal(const SdlState& state, SdlSignal& signal, SignalTraceType type,
                                 int high, int normal, int low, int lowest, int lazy, int dbUpdate,
                                 int traceSettings);
  void traceOutgoingRemoteSignal(SdlSignal& signal, int high, int normal, int low, int lowest,
                                 int lazy, int dbUpdate, int traceSettings);
  void traceQueuedSignal(const SdlState& state, SdlSignal& signal);
  void traceSignalDisposed(const SdlState& state, SdlSignal& signal);
  void traceSignalEnqueued(const SdlState& state, SdlSignal& signal);

  // Tag-map line (gate: tracing on and traceSdlTagMap).
  virtual void traceTagMap(const SdlProcessId& reportingPid, const SdlSignalTag& tag,
                           const char* key, const char* value, const char* key1, const char* value1,
                           const char* key2, const char* value2);

  // Process lines (written only while process-event tracing is on).
  void sdlProcessEventTrace(TraceType event, const SdlProcessType& type, const SdlProcessId& pid,
                            const SdlProcessType& parentType, const SdlProcessId& parentPid);

  // Error lines.
  void sdlError(const SdlExceptionStateMachine& exception, const SdlProcessId& pid);
  void sdlErrorTrace(const char* message, SdlSignal* signal, const char* stateName);
  void sdlProcessError(const SdlProcessId& pid, const char* errorString);
  // Network service lines: events (gate: tracing on and traceSdlNetEvents) and errors.
  void traceSdlNetEvent(const SdlProcessId& pid, const char* message);
  void traceSdlNetErr(const SdlProcessId& pid, const char* errorString);
  void errAlarmEvent(const char* alarmClass, const char* alarmName, const char* severity,
                     const char* message);

  // Application trace.
  virtual bool willAppTrace(const SdlProcessBase* process, int appTraceMask, int traceMask);
  virtual int appTracef(const SdlProcessBase* process, int appTraceMask, int traceMask,
                        const char* format, ...) __attribute__((format(printf, 5, 6)));

  // The description an error line gives a state-machine error id.
  static const char* stateMachineErrorDescription(int errorId);

  static int mDisableTrace;

 protected:
  // Where every line ends up. The interim body writes error and alarm lines to standard error.
  virtual void emitLine(TraceType type, const std::string& signalName, const std::string& stateName,
                        const std::string& body);

 private:
  void signalLine(TraceType type, const char* stateName, SdlSignal& signal,
                  const std::string& body);
};
