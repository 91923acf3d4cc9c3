/*
 * Estimates the expected signal delay from a sliding window of samples. Each sample is the high,
 * normal and low signals waiting times 1000, divided by the signals handled at those priorities.
 */
#include "runtime/SdlPerfMon.h"

#include "runtime/SdlMsgQueue.h"

SdlPerfMon::SdlPerfMon(const char* console, const char* alarm, CodeYellowType type)
    : consoleDisplayName(console != nullptr ? console : ""),
      alarmDisplayName(alarm != nullptr ? alarm : ""),
      codeYellowType(type) {
  initPerfMonStruct();
  regressionTest = false;
}

void SdlPerfMon::initPerfMonStruct() {
  refreshRate = 1000;
  bCallThrottlingFlag = false;
  mDelayInfoList.clear();
  averageExpectedDelay = 0;
  totalCodeYellowEntry = 0;
  totalCodeYellowExit = 0;
  mCummulativeCallRejectionDueToCallThrottling = 0;
  mNumberOfCallsRejectedDueToCallThrottling = 0;
  mCodeRedEntry = 0;
  codeYellowEntryTime = ACE_Time_Value::zero;
}

unsigned SdlPerfMon::calculateAverageExpectedSignalDelay(unsigned n) {
  if (sdlMsgQueue == nullptr) {
    return 0;
  }
  SdlMsgQueueBase& q = sdlMsgQueue->queue();
  // Once the queues have drained to zero, old samples no longer describe the load, so the window
  // is emptied and the estimate returns 0.
  if (q.getQueuesHitZero()) {
    mDelayInfoList.clear();
    averageExpectedDelay = 0;
    return 0;
  }
  // Trims the window if the sample size was lowered since the last call.
  while (mDelayInfoList.size() > n) {
    mDelayInfoList.pop_front();
  }
  if (mDelayInfoList.size() < n) {
    long waiting =
        static_cast<long>(q.size(kHighPriority)) + q.size(kNormalPriority) + q.size(kLowPriority);
    long handled = q.getHighPrioritySignalsHandled() + q.getNormalPrioritySignalsHandled() +
                   q.getLowPrioritySignalsHandled();
    if (waiting < 1 || handled < 1) {
      mDelayInfoList.clear();
      averageExpectedDelay = 0;
    } else {
      // Example: 50 signals waiting and 200 handled give a sample of 50 * 1000 / 200 = 250.
      mDelayInfoList.push_back(static_cast<int>((waiting * 1000) / handled));
    }
  }
  if (n == 0) {
    averageExpectedDelay = 0;
  } else if (mDelayInfoList.size() == n) {
    long sum = 0;
    for (int sample : mDelayInfoList) {
      sum += sample;
    }
    // Example: n = 3 with samples 250, 300 and 350 gives 300. The oldest sample is then dropped,
    // so the next call adds one sample and the window slides by one.
    averageExpectedDelay = static_cast<unsigned>(sum / static_cast<long>(n));
    mDelayInfoList.pop_front();
  }
  return averageExpectedDelay;
}
