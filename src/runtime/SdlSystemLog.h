// The runtime's signal-trace log: turns trace requests from any thread into numbered, time-
// stamped lines (SdlTraceLine, built in pre-allocated slots outside the lock) and writes them in
// order into a rotating set of files "SDL<node>_<app>_<n>.txt" with an index file, on its own
// writer thread. Any thread may trace; numbering, rotation and queueing sit under mLogMutex; the
// files belong to the writer thread. Per-thread trace blocks tie application lines to the signal
// their thread is handling.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <iosfwd>
#include <memory>
#include <vector>

#include "platform/trace/fastGettimeofday.h"
#include "runtime/SdlMutex.h"
#include "runtime/SdlProcessType.h"
#include "runtime/SdlSignal.h"
#include "runtime/SdlState.h"
#include "runtime/SdlTraceLine.h"

class SdlExceptionStateMachine;
class SdlLogQueue;
class SdlProcessBase;

// The state of one dispatching thread: the signal (or network operation) it handles now.
struct SdlSystemLogTraceBlock {
  int mTraceType = 0;
  SdlSignal* mSdlSignal = nullptr;
  void* mAsyncOper = nullptr;
  SdlStateId mSdlStateId = 0;
  bool mSaveQueue = false;
  unsigned long mLineCount = 0;
  unsigned long mLineSubCount = 0;
  // The tag of mAsyncOper's operation (the network area owns the operation type).
  const SdlSignalTag* mAsyncTag = nullptr;
};

// What a tool reading a core image needs to find the lines not yet written (32-bit layout).
struct core_recoverty_info_helper_t {
  std::int32_t size;
  std::int32_t version;
  bool isRecovered;
  bool isThreaded;
  std::int32_t numTraceLines;
  std::int32_t traceLineSize;
  std::int32_t traceLineOverhead;
  std::uint32_t ptrTraceLineQueueBuffer;
  bool isSetvbuffered;
  std::uint32_t ptrToStreamBuffer;
  std::int32_t streamBufSize;
  char sFileName[128];
  char sTraceFilePath[256];
  char sRamFsDestPath[256];
};
static_assert(sizeof(core_recoverty_info_helper_t) == 680);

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

  static constexpr unsigned kStreamBufferSize = 8192;
  // Bytes a line buffer slot spends on its header.
  static constexpr unsigned kLineOverhead = 12;

  SdlSystemLog(unsigned traceLineNumber, unsigned traceBufferSize);
  SdlSystemLog(const SdlSystemLog&) = delete;
  SdlSystemLog& operator=(const SdlSystemLog&) = delete;
  // Stops the writer (after it has written what is queued, bounded) so that it never touches a
  // destroyed log.
  virtual ~SdlSystemLog();

  void init();

  // Taking, filling and queueing lines.
  SdlTraceLine* getTraceLineBuffer(bool overrideDropFlag);
  unsigned long enqueueTraceLine(SdlTraceLine* line, unsigned long lineCount,
                                 unsigned long& subCount);
  unsigned long enqueueAppTrace(SdlTraceLine* line);
  void enqueueSigTrace(SdlTraceLine* line);
  SdlTraceLine* formatFileHeader(bool cleanDir);
  virtual int getAppTraceSize();
  virtual bool queuesEmpty();
  void sdlAppStarted();
  virtual void sdlAppStopped(const char* message);

  // Per-thread trace blocks.
  static void createTraceBlock();
  static void deleteTraceBlock();
  static void beginTraceBlock(SdlSignal* signal, const SdlState& state, SignalTraceType type);
  // Before a network operation completes; `operationTag` is the operation's signal tag.
  static void beginTraceBlock(void* asyncOperation, const SdlSignalTag* operationTag);
  static void endTraceBlock();
  // The tag of the signal the calling thread handles, or an empty tag.
  static SdlSignalTag* getCurSignalTag();
  static void updateCurSignalTagUserInfo(const char* userInfo1, const char* userInfo2);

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
  void forceSignalTrace(SdlSignal* sdlSignal, SdlStateId sdlStateId, int traceType);

  // Tag-map line (gate: tracing on and traceSdlTagMap).
  virtual void traceTagMap(const SdlProcessId& reportingPid, const SdlSignalTag& tag,
                           const char* key, const char* value, const char* key1, const char* value1,
                           const char* key2, const char* value2);

  // Process lines (written only while process-event tracing is on).
  void sdlProcessEventTrace(TraceType event, const SdlProcessType& type, const SdlProcessId& pid,
                            const SdlProcessType& parentType, const SdlProcessId& parentPid);

  // Error and alarm lines.
  void sdlError(const SdlExceptionStateMachine& exception, const SdlProcessId& pid);
  void sdlErrorTrace(const char* message, SdlSignal* signal, const char* stateName);
  void sdlProcessError(const SdlProcessId& pid, const char* errorString);
  void errAlarmEvent(const char* alarmClass, const char* alarmName, const char* severity,
                     const char* message);
  void warnAlarmEvent(const char* alarmClass, const char* alarmName, const char* severity,
                      const char* message);
  void infoAlarmEvent(const char* alarmClass, const char* alarmName, const char* severity,
                      const char* message);

  // Network and link lines.
  void traceSdlNetEvent(const SdlProcessId& pid, const char* message);
  void traceSdlNetErr(const SdlProcessId& pid, const char* errorString);
  void sdlLinkStateTrace(const char* message);
  void sdlLowLevelTrace(const char* message);
  void sdlLinkPollOutTrace(const char* message);
  void sdlLinkPollInTrace(const char* message);
  void sdlLinkMsgRcvTrace(const char* message);
  void sdlLinkMsgSentTrace(const char* message);

  // Application trace. The mask forms write when willAppTrace admits the mask; the va_list form
  // (the trace interceptor's, after its own filtering) writes whatever the mask; a null
  // `pArgList` writes `format` as text.
  virtual bool willAppTrace(const SdlProcessBase* process, int appTraceMask, int traceMask);
  virtual int appTrace(const SdlProcessBase* process, int appTraceMask, int traceMask,
                       const char* str);
  virtual int appTracef(const SdlProcessBase* process, int appTraceMask, int traceMask,
                        const char* format, ...) __attribute__((format(printf, 5, 6)));
  virtual int appTracef(const SdlProcessBase* process, const char* format, va_list* pArgList,
                        bool squelchSuffix);
  virtual int appTrace(const SdlProcessBase* process, int appTraceMask, const char* str);
  virtual int appTracef(const SdlProcessBase* process, int appTraceMask, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  virtual bool willAppTrace(const SdlProcessBase* process, int appTraceMask);
  void deprecatedAppTrace(unsigned bitmask, const SdlProcessId& sourcePid, const char* message);
  void deprecatedAppError(const SdlProcessId& sourcePid, const char* message);

  // Hex dump of at most mTraceDataSize bytes, four bytes per group.
  static void dumpRawData(std::ostream& stream, const void* addr, size_t size);

  // The description an error line gives a state-machine error id.
  static const char* stateMachineErrorDescription(int errorId);
  static const char* traceTypeString(TraceType type) { return mTraceTypeString[type]; }

  // Statistics of the pool (for the statistics line and tests).
  int numDroppedTraces() const { return mNumDroppedTraces.load(); }
  size_t numTraceLineBuffers() const { return mNumTraceLineBuffers; }
  // Whether the writer thread runs (it ends after writing the application-stopped line).
  bool writerRunning() const { return mWriterRunning.load(); }

  static int mDisableTrace;
  static core_recoverty_info_helper_t core_recovery_info_helper;

 protected:
  // Every line as it is queued to the writer, under the log mutex (a seam for tests).
  virtual void lineQueued(const SdlTraceLine& line);

  int mDisableFileWrites = 0;

 private:
  static void* writerInit(void* self);
  void writer();
  void writeToFile(SdlTraceLine* line);
  void openNewTraceFile();
  void nextFileIndex();
  void removeTraceFiles();
  void queueLocked(SdlTraceLine* line, unsigned bytes);
  unsigned long numberLocked(SdlTraceLine* line, unsigned long lineCount, unsigned long subCount);
  void startNewFileLocked();
  void statisticsLocked();
  void resetStatistics();
  static void initTraceTypeString();
  bool pretty() const;
  template <class Fill>
  void shortLine(TraceType type, bool prettyPrint, Fill&& fill, bool asApp);
  void signalHead(SdlTraceLine& line, TraceType type, const char* sigName, const char* stateName,
                  SdlSignal& signal);
  void signalLine(TraceType type, const SdlState* state, const char* stateName, SdlSignal& signal,
                  SignalTraceType traceType, const int* counts, int traceSettings, bool sigTrace);
  void netLine(TraceType type, const SdlProcessId& pid, const char* message);
  void linkLine(TraceType type, unsigned flag, const char* message);
  static const SdlSignalTag* currentOperationTag();
  int writeApp(const char* format, va_list* args);

  SdlRecursiveMutex mLogMutex;
  fastGettimeofday mTimeOfDay{true};  // guarded by mLogMutex
  size_t mNumTraceLineBuffers;
  size_t mTraceLineBufferSize;
  int mNumStreamsBuffers = 1;
  int mAllowDropTrace = 0;
  std::atomic<int> mNumDroppedTraces{0};
  int mNumLinesWritten = 0;            // guarded by mLogMutex
  long mBytesWritten = 0;              // guarded by mLogMutex
  std::atomic<int> mFreeBufferLWM{0};  // statistics: updated without the lock
  std::atomic<int> mFreeBufferLWM_persistent{0};
  time_t mLastStatsDump = 0;         // guarded by mLogMutex
  unsigned mFileLineCount = 0;       // guarded by mLogMutex
  unsigned long mFileByteCount = 0;  // guarded by mLogMutex
  int mRememberedDay = 0;            // guarded by mLogMutex
  unsigned long mLineCount = 0;      // guarded by mLogMutex
  unsigned mFileCount = 0;           // guarded by mLogMutex
  std::atomic<unsigned long long> mNextUid{1};
  tm mStartTime{};
  char mLocalServerIp[255] = {};
  char mLocalHostName[255] = {};

  // Writer thread only.
  unsigned mFileIndex = 0;
  char mFilePath[1024] = {};
  FILE* mTraceFileStream = nullptr;
  char mTraceFilenameFormat[255] = {};
  char mTraceFilename[1024] = {};
  FILE* mIndexFileStream = nullptr;
  char mIndexFilenameFormat[255] = {};
  char mIndexFilename[1024] = {};
  long mReportLines = 0;
  long mReportBytes = 0;
  time_t mReportTime = 0;

  static const char* mTraceTypeString[EndOfTraceTypeDef + 1];
  std::unique_ptr<char[]> mStreamsBuffer;
  std::unique_ptr<char[]> mQueueDataBuffer;
  std::vector<std::unique_ptr<SdlTraceLine>> mLines;
  std::unique_ptr<SdlLogQueue> mQueue;
  std::unique_ptr<SdlLogQueue> mFreeQueue;
  std::atomic<bool> mThreadStop{true};
  std::atomic<bool> mWriterRunning{false};
  std::atomic<bool> mStopRequested{false};
  bool mTraceThread = true;
};
