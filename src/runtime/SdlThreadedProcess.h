// A process with its own seven-priority queue and reader thread: the router thread only moves
// its signals into the queue (inputSignal), the reader thread runs the handlers. The reader
// starts when the start signal arrives, handles that signal before anything already queued and,
// once a handler has stopped the process, sends the process its stop signal, on which the
// router deletes it. Signals still queued then are deleted undelivered, and their number traced.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "runtime/SdlMsgQueue.h"
#include "runtime/SdlPerfMon.h"
#include "runtime/SdlProcessBase.h"

class SdlThreadedProcess : public SdlProcessBase {
 public:
  SdlThreadedProcess(SdlProcessType type, const SdlProcessId& parent, bool usePriorityQueues,
                     const char* consoleDisplayName, const char* alarmName,
                     CodeYellowType codeYellowType);
  SdlThreadedProcess(SdlProcessType type, const SdlProcessId& parent, unsigned stackSize,
                     bool usePriorityQueues, const char* consoleDisplayName, const char* alarmName,
                     CodeYellowType codeYellowType);
  ~SdlThreadedProcess() override;

  // Router thread: starts the reader on the start signal, then queues; answers false (the
  // queue owns the signal) unless the queue refused it.
  bool inputSignal(SdlSignal* signal, SdlSystemLog::SignalTraceType traceType, int high, int normal,
                   int low, int lowest, int lazy, int dbUpdate) override;
  void fireSignal(SdlSignal& signal) override = 0;
  int getProcessQueueEntries() override;
  virtual int getProcessNormalPriorityQueueEntries();

  // Marks the process stopped; the reader sends the stop signal when its loop ends.
  void stopProcess() { SdlProcessBase::stopProcess(false); }
  void createPerfMon(const char* consoleDisplayName, const char* alarmName, CodeYellowType type);

  static void* threadQueueReaderInit(void* process);

  size_t mStackSize = 0;
  SdlMsgQueue sdlMsgQueue;
  bool usePriorityQueues;
  std::atomic<bool> noThrYield{false};
  SdlPerfMon* sdlPerfMon = nullptr;

 private:
  void threadQueueReader();
  // Reader thread: hands one signal to the state machine, and deletes it unless kept.
  void dispatch(SdlSignal* signal, SdlSystemLog::SignalTraceType traceType, int high, int normal,
                int low, int lowest, int lazy, int dbUpdate);
  void deleteQueuedSignals();

  std::atomic<bool> mReaderStarted{false};
  // The start signal, handed to the reader ahead of everything queued.
  std::unique_ptr<SdlSignal> mStartSignal;
  // Set by the reader as its last touch of this object.
  std::atomic<bool> mReaderLeft{false};
};
