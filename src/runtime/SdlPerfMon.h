// Queue-delay (code-yellow) monitor of a threaded process's or the router's queue: estimates the
// delay a new signal can expect from a sliding window of samples, and carries the counters a
// congestion policy would use. Called only from the thread that serves the queue.
#pragma once

#include <ace/Time_Value.h>

#include <ctime>
#include <list>
#include <string>

class SdlMsgQueue;

enum CodeYellowType {
  CodeYellowTypeNone = 0,
  CodeYellowTypeListOnly = 1,
  CodeYellowTypeLocal = 2,
  CodeYellowTypeGlobal = 3,
};

class SdlPerfMon {
 public:
  SdlPerfMon(const char* consoleDisplayName, const char* alarmDisplayName, CodeYellowType type);

  void initPerfMonStruct();
  // Adds one sample (waiting x 1000 / handled, high+normal+low) and returns the mean of the last
  // `throttleSampleSize` samples once the window is full.
  unsigned calculateAverageExpectedSignalDelay(unsigned throttleSampleSize);

  std::list<int> mDelayInfoList;
  unsigned averageExpectedDelay = 0;
  unsigned totalCodeYellowEntry = 0;
  unsigned totalCodeYellowExit = 0;
  unsigned mCummulativeCallRejectionDueToCallThrottling = 0;
  unsigned mNumberOfCallsRejectedDueToCallThrottling = 0;
  int mCodeRedEntry = 0;
  bool regressionTest = false;
  ACE_Time_Value codeYellowEntryTime;
  bool bCallThrottlingFlag = false;
  SdlMsgQueue* sdlMsgQueue = nullptr;
  std::time_t refreshRate = 1000;
  std::string consoleDisplayName;
  std::string alarmDisplayName;
  CodeYellowType codeYellowType;
};
