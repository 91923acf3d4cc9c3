// The statistics collector, a debugging aid switched on by SDL_COLLECT_STATS=1: the dispatcher
// and the signal copy record how long each signal took per process class and state, and a
// console thread on standard input and output shows, clears and saves the figures. Recording
// happens on every dispatching thread; each table has its own mutex, the dumps take all four in
// one order (records, create-copy, dump-data, marshalling).
#pragma once

#include <sys/time.h>

#include <atomic>
#include <cstdio>
#include <iosfwd>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/SdlTypes.h"

struct SdlStats {
  SdlProcessNumber ProcessNumber;
  SdlStateId StateId;
  unsigned Count;
  double TotalTime;
  double Low;
  double High;
};

struct CreateCopyStats {
  unsigned Count = 0;
  double TotalTime = 0;
};
using DumpDataStats = CreateCopyStats;

struct MarshallingStats {
  unsigned Count = 0;
  double TotalSize = 0;
};

struct SdlPerfTimer {
  timeval _tstart{};
  timeval _tend{};
};

class SdlStatsCollector {
 public:
  // Starts the console thread when SDL_COLLECT_STATS is exactly "1".
  static bool startStatsThread();
  static void addStats(SdlSignalId signalId, SdlProcessNumber processNumber, SdlStateId stateId,
                       double seconds);
  static void addCreateCopyStats(SdlSignalId signalId, double seconds);
  static void addDumpDataStats(SdlSignalId signalId, double seconds);
  static void addMarshallingStats(SdlSignalId signalId, unsigned size);
  // The columned table; standard output when `stream` is null.
  static void dumpStats(std::FILE* stream);
  // "stats-<date>-<time>.csv" (delimited) or ".txt" in the working folder.
  static void dumpStatsFile(bool delimited);
  static void eraseStats();
  static void* statsThread(void* arg);

  // The console: sizes the tables, records, and answers choices read from `in` until "q" or
  // the end of `in`. statsThread runs it on standard input and output.
  static void runConsole(std::istream& in);

  static std::atomic<bool> StatsCollectorEnabled;
  static std::atomic<bool> StatsCollect;
  static std::atomic<bool> CreateCopyStatsCollect;
  static std::atomic<bool> DumpDataStatsCollect;
  static std::atomic<bool> MarshallingStatsCollect;
  static std::atomic<bool> EnforceFieldSize;
  static std::atomic<bool> IgnoreSdlLevel;
  static std::atomic<unsigned> StatsRecordsSize;
  static std::atomic<unsigned> StatsRecordsAdded;

 private:
  static void printMenu();
  static bool allocateTables();
  static void releaseTables();
  static double capturedSeconds();
  static std::string header(const char* separator, const char* const names[3]);
  static void writeColumned(std::FILE* out);
  static void writeDelimited(std::FILE* out);
  static void writeFigures(std::FILE* out, SdlSignalId id, bool columned);

  // Lock order: SdlStatsMutex, SdlCreateCopyStatsMutex, SdlDumpDataStatsMutex,
  // SdlMarshallingStatsMutex.
  static std::mutex SdlStatsMutex;
  static std::vector<std::vector<SdlStats>> SdlStatsRecords;  // guarded by SdlStatsMutex
  static SdlPerfTimer totalStatsTime;                         // guarded by SdlStatsMutex
  static std::mutex SdlCreateCopyStatsMutex;
  static std::vector<CreateCopyStats> CreateCopyStatsRecords;  // guarded by the mutex above
  static std::mutex SdlDumpDataStatsMutex;
  static std::vector<DumpDataStats> DumpDataStatsRecords;  // guarded by the mutex above
  static std::mutex SdlMarshallingStatsMutex;
  static std::vector<MarshallingStats> MarshallingStatsRecords;  // guarded by the mutex above
};
