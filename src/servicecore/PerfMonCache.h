// The service's performance counters in process memory: 48 slots (slot 0 reserved), counter id
// = 2 x slot. Components update a slot cheaply from any thread; once a second the timer thread
// pushes the slots that changed to the counter store (category "Norva TFTP"), and
// PerfMonPrint renders the last pushed values as the diagnostic "PerfMon.txt". Static members
// only. Updates and reads are single atomic operations; the "locked" updates also take the
// slot's own mutex.
#pragma once

#include <atomic>
#include <mutex>

// Slots of the catalogue, by the name the counter store shows.
enum PerfMonIndex : int {
  PERF_HEARTBEAT = 1,
  PERF_REQUESTS,
  PERF_REQUESTS_PROCESSED,
  PERF_REQUESTS_OVERFLOW,
  PERF_REQUESTS_NOT_FOUND,
  PERF_REQUESTS_ABORTED,
  PERF_REQUESTS_IN_PROGRESS,
  PERF_SEGMENTS_SENT,
  PERF_SEGMENTS_ACKNOWLEDGED,
  PERF_SEGMENTS_FROM_DISK,
  PERF_CHANGE_NOTIFICATIONS,
  PERF_UNIT_CHANGE_NOTIFICATIONS,
  PERF_DEVICE_CHANGE_NOTIFICATIONS,
  PERF_BUILD_COUNT,
  PERF_BUILD_DURATION,
  PERF_BUILD_UNIT_COUNT,
  PERF_BUILD_DEVICE_COUNT,
  PERF_BUILD_SIGN_COUNT,
  PERF_MAX_SERVING_COUNT,
  PERF_TFTP_ENCRYPT_COUNT,
  PERF_KXP_FOUND_COUNT,
  PERF_KXP_NOT_FOUND_COUNT,
  PERF_SIP_FOUND_COUNT,
  PERF_SIP_NOT_FOUND_COUNT,
  PERF_GK_FOUND_COUNT,
  PERF_GK_NOT_FOUND_COUNT,
  PERF_LD_FOUND_COUNT,
  PERF_LD_NOT_FOUND_COUNT,
  PERF_HTTP_REQUESTS,
  PERF_HTTP_REQUESTS_PROCESSED,
  PERF_HTTP_REQUESTS_OVERFLOW,
  PERF_HTTP_REQUESTS_NOT_FOUND,
  PERF_HTTP_REQUESTS_ABORTED,
  PERF_HTTP_REQUESTS_SERVED_FROM_DISK,
  PERF_HTTP_CONNECT_REQUESTS,
  PERF_SOFTKEY_CHANGE_NOTIFICATIONS,
  PERF_DIALRULE_CHANGE_NOTIFICATIONS,
  PERF_BUILD_SOFTKEY_COUNT,
  PERF_BUILD_DIALRULE_COUNT,
  PERF_TFTP_BUILD_ABORT_COUNT,
  PERF_BUILD_FEATURE_POLICY_COUNT,
  PERF_FEATURE_POLICY_CHANGE_NOTIFICATIONS,
  PERF_BUILD_SERVICE_PROFILE_COUNT,
  PERF_SERVICE_PROFILE_CHANGE_NOTIFICATIONS,
  PERF_HTTP_REQUESTS_IN_PROGRESS,
  PERF_REQUESTS_TO_OFF_CLUSTER,
  PERF_CHANGE_RECORDS_REFUSED,
};

// Printed with the counters, never pushed: seconds of the start-up table load, restarts of the
// TFTP listen thread, restarts of the HTTP listen (nothing changes it).
extern std::atomic<long> dbLoadupTime;
extern std::atomic<unsigned long> tftpRestartCount;
extern std::atomic<unsigned long> httpRestartCount;

class PerfMonCache {
 public:
  static constexpr int kSlots = 48;
  // A buffer of this size holds PerfMonPrint's whole text whatever bufsize says.
  static constexpr int kPrintBufferSize = 4096;
  static constexpr const char* kCategory = "Norva TFTP";

  // Opens the category, creates instance 0 and zeroes every slot; false (traced) when the
  // counter store refuses. Once at start-up, before any counter is used.
  static bool Init();

  // counter is a counter id (slot = counter / 2); ids outside 0..95 change nothing.
  static void IncreaseCounter(int counter, bool UseInterlockedIncrement);
  static void DecreaseCounter(int counter, bool UseInterlockedIncrement);

  // Direct updates by slot, for the catalogue's "+1" and "set" events; locked as the catalogue
  // says. Slots outside 1..47 change nothing.
  static void add(PerfMonIndex index, long delta, bool locked);
  static void set(PerfMonIndex index, unsigned long value);
  // Takes one off a locked count of things pending, never below zero; false (nothing changed)
  // when it was zero already, so that an answer nobody waits for cannot wrap the count.
  static bool decreaseToZero(PerfMonIndex index);
  static unsigned long present(PerfMonIndex index);

  // Timer thread: writes every slot whose value changed since its last push (SET_VALUE,
  // instance 0, id 2 x slot). Returns the number of slots written.
  static int PushChanged();

  // The last pushed values, one "%27s %lu\n" line per counter, then the three trailing lines.
  // bufsize bounds the counter lines only after each line; buf must hold kPrintBufferSize
  // bytes. Returns the characters written (0 for a null buf).
  static int PerfMonPrint(char* buf, int bufsize);

  static const char* counterName(int index);

  static std::atomic<unsigned long> m_iPresent[kSlots];
  static std::atomic<unsigned long> m_iLast[kSlots];
  static std::mutex m_mutex[kSlots];
};
