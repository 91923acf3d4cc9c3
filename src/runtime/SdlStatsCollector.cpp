// The statistics collector's tables, recording points, dumps and console.
#include "runtime/SdlStatsCollector.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <istream>

#include "runtime/SdlIdGenerator.h"
#include "runtime/SdlOS.h"
#include "runtime/SdlProcessControl.h"
#include "runtime/SdlSignal.h"
#include "runtime/SdlState.h"

// Flags read without a lock by recording threads and flipped by the console thread. IgnoreSdlLevel
// starts on, so runtime signals are hidden from the columned dump by default.
std::atomic<bool> SdlStatsCollector::StatsCollectorEnabled{false};
std::atomic<bool> SdlStatsCollector::StatsCollect{false};
std::atomic<bool> SdlStatsCollector::CreateCopyStatsCollect{false};
std::atomic<bool> SdlStatsCollector::DumpDataStatsCollect{false};
std::atomic<bool> SdlStatsCollector::MarshallingStatsCollect{false};
std::atomic<bool> SdlStatsCollector::EnforceFieldSize{false};
std::atomic<bool> SdlStatsCollector::IgnoreSdlLevel{true};
// StatsRecordsSize is the table length set by allocateTables. StatsRecordsAdded counts the
// (process, state) records held across all chains, and eraseStats subtracts what it clears.
std::atomic<unsigned> SdlStatsCollector::StatsRecordsSize{0};
std::atomic<unsigned> SdlStatsCollector::StatsRecordsAdded{0};
std::mutex SdlStatsCollector::SdlStatsMutex;
// Indexed by signal id; each entry is a chain with one record per (process number, state id) pair
// seen for that signal. Guarded by SdlStatsMutex, which also guards totalStatsTime.
std::vector<std::vector<SdlStats>> SdlStatsCollector::SdlStatsRecords;
SdlPerfTimer SdlStatsCollector::totalStatsTime;
std::mutex SdlStatsCollector::SdlCreateCopyStatsMutex;
// Each per-signal table below holds one record per signal id and has its own mutex, so the three
// kinds of figure are recorded independently.
std::vector<CreateCopyStats> SdlStatsCollector::CreateCopyStatsRecords;
std::mutex SdlStatsCollector::SdlDumpDataStatsMutex;
std::vector<DumpDataStats> SdlStatsCollector::DumpDataStatsRecords;
std::mutex SdlStatsCollector::SdlMarshallingStatsMutex;
std::vector<MarshallingStats> SdlStatsCollector::MarshallingStatsRecords;

namespace {

// Width a name is cut to when EnforceFieldSize is on, leaving one blank before the separator of
// the 20-wide columns.
constexpr size_t kFieldSize = 19;

timeval now() {
  timeval t;
  ::gettimeofday(&t, nullptr);
  return t;
}

// Whole seconds plus the microsecond part as a fraction, e.g. {5, 250000} gives 5.25.
double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// A null text becomes empty, so the dumps never pass null to printf.
std::string name(const char* text, bool cut) {
  std::string s = text != nullptr ? text : "";
  if (cut && s.size() > kFieldSize) {
    s.resize(kFieldSize);
  }
  return s;
}

// True for a name starting with "Sdl" and for the name exactly "Start". A longer name such as
// "StartTimer" gives "StartTime" as its first nine characters and fails the comparison; a null
// name gives false.
bool isRuntimeSignal(const char* signalName) {
  std::string first = name(signalName, false).substr(0, 9);
  return first.rfind("Sdl", 0) == 0 || first == "Start";
}

// Adds `value` to the single record of `id` in `table`, when the table covers the id.
template <class Record>
void addSingle(std::mutex& lock, std::vector<Record>& table, SdlSignalId id, double value,
               double Record::*total) {
  std::scoped_lock guard(lock);
  // An id past the end is dropped, which also covers tables never allocated or already released
  // (size 0).
  if (id >= table.size()) {
    return;
  }
  ++table[id].Count;
  table[id].*total += value;
}

// The four locks in their order.
struct AllLocks {
  // Members are built in declaration order and destroyed in reverse. Every caller in this file
  // passes the same four mutexes in the same order, so two dumps, erases or reallocations never
  // lock each other in opposite orders.
  AllLocks(std::mutex& a, std::mutex& b, std::mutex& c, std::mutex& d)
      : ga(a), gb(b), gc(c), gd(d) {}
  std::scoped_lock<std::mutex> ga;
  std::scoped_lock<std::mutex> gb;
  std::scoped_lock<std::mutex> gc;
  std::scoped_lock<std::mutex> gd;
};

}  // namespace

// Runs only when SDL_COLLECT_STATS is exactly "1". Enabled is set before the thread starts,
// because the thread may clear it on failure; a nonzero result from create is treated as failure
// and undoes the flag.
bool SdlStatsCollector::startStatsThread() {
  const char* value = std::getenv("SDL_COLLECT_STATS");
  if (value == nullptr || std::strcmp(value, "1") != 0) {
    return false;
  }
  StatsCollectorEnabled = true;
  if (SdlOS::create(&SdlStatsCollector::statsThread, nullptr) != 0) {
    StatsCollectorEnabled = false;
    std::printf("Unable to start SDL Debugging Tools...");
    return false;
  }
  return true;
}

// Only StatsCollect gates this. The chain is searched linearly for the (process, state) pair. For
// example, samples of 0.002 and 0.005 leave Count 2, TotalTime 0.007, Low 0.002 and High 0.005;
// dumps multiply these by 1000.
void SdlStatsCollector::addStats(SdlSignalId signalId, SdlProcessNumber processNumber,
                                 SdlStateId stateId, double secs) {
  if (!StatsCollect) {
    return;
  }
  std::scoped_lock guard(SdlStatsMutex);
  if (signalId >= SdlStatsRecords.size()) {
    return;
  }
  for (SdlStats& record : SdlStatsRecords[signalId]) {
    if (record.ProcessNumber == processNumber && record.StateId == stateId) {
      ++record.Count;
      record.TotalTime += secs;
      record.Low = std::min(record.Low, secs);
      record.High = std::max(record.High, secs);
      return;
    }
  }
  // A pair not yet seen starts its own record from this single sample, so every record's Count is
  // at least 1 and the per-record averages never divide by zero.
  SdlStatsRecords[signalId].push_back(SdlStats{processNumber, stateId, 1, secs, secs, secs});
  ++StatsRecordsAdded;
}

// All three flags must be on: the collector running, collection active, and this figure chosen in
// the menu.
void SdlStatsCollector::addCreateCopyStats(SdlSignalId signalId, double secs) {
  if (StatsCollectorEnabled && StatsCollect && CreateCopyStatsCollect) {
    addSingle(SdlCreateCopyStatsMutex, CreateCopyStatsRecords, signalId, secs,
              &CreateCopyStats::TotalTime);
  }
}

void SdlStatsCollector::addDumpDataStats(SdlSignalId signalId, double secs) {
  if (StatsCollectorEnabled && StatsCollect && DumpDataStatsCollect) {
    addSingle(SdlDumpDataStatsMutex, DumpDataStatsRecords, signalId, secs,
              &DumpDataStats::TotalTime);
  }
}

void SdlStatsCollector::addMarshallingStats(SdlSignalId signalId, unsigned size) {
  if (StatsCollectorEnabled && StatsCollect && MarshallingStatsCollect) {
    addSingle(SdlMarshallingStatsMutex, MarshallingStatsRecords, signalId,
              static_cast<double>(size), &MarshallingStats::TotalSize);
  }
}

double SdlStatsCollector::capturedSeconds() {
  const timeval end = StatsCollect ? now() : totalStatsTime._tend;
  return seconds(end) - seconds(totalStatsTime._tstart);
}

// Appends the names of the extra columns that are on, in the CreateCopy, DumpData, Marshall order
// that writeFigures also follows.
std::string SdlStatsCollector::header(const char* separator, const char* const names[3]) {
  std::string extra;
  const bool on[] = {CreateCopyStatsCollect, DumpDataStatsCollect, MarshallingStatsCollect};
  for (int i = 0; i < 3; ++i) {
    if (on[i]) {
      extra += std::string(separator) + names[i];
    }
  }
  return extra;
}

// The averages of the extra figures that are on, as columns ("|") or fields (",").
void SdlStatsCollector::writeFigures(std::FILE* out, SdlSignalId id, bool columned) {
  // id is below SdlStatsRecords.size(), and allocateTables gives all four tables the same size, so
  // these indexes stay in range.
  const DumpDataStats* times[] = {&CreateCopyStatsRecords[id], &DumpDataStatsRecords[id]};
  const bool on[] = {CreateCopyStatsCollect, DumpDataStatsCollect};
  for (int i = 0; i < 2; ++i) {
    if (!on[i]) {
      continue;
    }
    // A record with no samples prints NA instead of dividing by zero. Otherwise the average is in
    // milliseconds, e.g. 0.003 s over 2 samples prints 1.500.
    if (times[i]->Count == 0) {
      std::fputs(columned ? "|         NA" : ",NA", out);
    } else {
      std::fprintf(out, columned ? "| %10.3f" : ",%0.3f",
                   times[i]->TotalTime * 1000 / times[i]->Count);
    }
  }
  if (MarshallingStatsCollect) {
    const MarshallingStats& m = MarshallingStatsRecords[id];
    if (m.Count == 0) {
      std::fputs(columned ? "|         NA" : ",NA", out);
    } else {
      // Marshalling figures are sizes, so the average is printed unscaled with no decimals.
      std::fprintf(out, columned ? "| %10.0f" : ",%0.0f", m.TotalSize / m.Count);
    }
  }
}

// Callers must hold all four locks. Each extra column "| %10.3f" is 12 characters wide, so with
// all three extras on the rule is 156 dashes.
void SdlStatsCollector::writeColumned(std::FILE* out) {
  static const char* const kNames[3] = {" CreateCopy", "   DumpData", "   Marshall"};
  const bool on[] = {CreateCopyStatsCollect, DumpDataStatsCollect, MarshallingStatsCollect};
  const std::string rule(120 + 12 * (on[0] + on[1] + on[2]), '-');
  const bool cut = EnforceFieldSize;
  std::fprintf(out,
               "\nSignal Name         | Process Name        | Process State       |  Count|      "
               "Total|    Average|        Low|       High%s\n",
               header("|", kNames).c_str());
  std::fprintf(out, "%s\n", rule.c_str());
  for (SdlSignalId id = 0; id < SdlStatsRecords.size(); ++id) {
    const char* signalName = SdlSignalType::getSignalName(id);
    // The runtime-signal filter applies only here; the delimited dump always lists every signal.
    if (IgnoreSdlLevel && isRuntimeSignal(signalName)) {
      continue;
    }
    for (const SdlStats& r : SdlStatsRecords[id]) {
      // Names are cut only when EnforceFieldSize is on; otherwise a long name pushes the columns
      // out of line.
      std::fprintf(out, "%-20s| %-20s| %-20s| %6d| %10.3f| %10.3f| %10.3f| %10.3f",
                   name(signalName, cut).c_str(),
                   name(SdlProcessControl::getProcessName(r.ProcessNumber), cut).c_str(),
                   name(SdlState::stateIds()->nameForId(r.StateId), cut).c_str(),
                   static_cast<int>(r.Count), r.TotalTime * 1000, r.TotalTime * 1000 / r.Count,
                   r.Low * 1000, r.High * 1000);
      writeFigures(out, id, true);
      std::fprintf(out, "\n");
    }
  }
  std::fprintf(out, "%s\n", rule.c_str());
  std::fprintf(out, "Captured period: %.0f secs.\n", capturedSeconds());
  std::fprintf(out, "Total records: %d\n\n", static_cast<int>(StatsRecordsAdded.load()));
}

void SdlStatsCollector::dumpStats(std::FILE* stream) {
  AllLocks locks(SdlStatsMutex, SdlCreateCopyStatsMutex, SdlDumpDataStatsMutex,
                 SdlMarshallingStatsMutex);
  // A null stream means standard output.
  writeColumned(stream != nullptr ? stream : stdout);
}

void SdlStatsCollector::writeDelimited(std::FILE* out) {
  for (SdlSignalId id = 0; id < SdlStatsRecords.size(); ++id) {
    for (const SdlStats& r : SdlStatsRecords[id]) {
      std::fprintf(out, "%s,%s,%s,%d,%f,%f,%f,%f",
                   name(SdlSignalType::getSignalName(id), false).c_str(),
                   name(SdlProcessControl::getProcessName(r.ProcessNumber), false).c_str(),
                   name(SdlState::stateIds()->nameForId(r.StateId), false).c_str(),
                   static_cast<int>(r.Count), r.TotalTime * 1000, r.TotalTime * 1000 / r.Count,
                   r.Low * 1000, r.High * 1000);
      writeFigures(out, id, false);
      std::fprintf(out, "\n");
    }
  }
}

// The file goes to the working directory as stats-YYYYMMDD-HHMMSS with .csv or .txt. Two dumps
// within one second overwrite each other, because the file is opened with "w".
void SdlStatsCollector::dumpStatsFile(bool delimited) {
  const time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char fileName[64];
  std::snprintf(fileName, sizeof fileName,
                delimited ? "stats-%04ld%02ld%02ld-%02ld%02ld%02ld.csv"
                          : "stats-%04ld%02ld%02ld-%02ld%02ld%02ld.txt",
                static_cast<long>(local.tm_year + 1900), static_cast<long>(local.tm_mon + 1),
                static_cast<long>(local.tm_mday), static_cast<long>(local.tm_hour),
                static_cast<long>(local.tm_min), static_cast<long>(local.tm_sec));
  std::FILE* out = std::fopen(fileName, "w");
  if (out == nullptr) {
    std::printf("Unable to open trace file.");
    return;
  }
  // Unpadded names for the comma-separated header line.
  static const char* const kNames[3] = {"CreateCopy", "DumpData", "Marshall"};
  {
    AllLocks locks(SdlStatsMutex, SdlCreateCopyStatsMutex, SdlDumpDataStatsMutex,
                   SdlMarshallingStatsMutex);
    std::fprintf(out, "Captured %.0f secs with %d recs\n", capturedSeconds(),
                 static_cast<int>(StatsRecordsAdded.load()));
    std::fprintf(out, "Signal Name,Process Name,Process State,Count,Total,Average,Low,High%s\n",
                 header(",", kNames).c_str());
    if (delimited) {
      writeDelimited(out);
    } else {
      writeColumned(out);
    }
  }
  std::fclose(out);
  std::printf("\nStats written to file %s\n\n", fileName);
}

// Table sizes are kept, so recording can go on at once. The chains are emptied and the single
// records reset, but the captured period's times are left as they are.
void SdlStatsCollector::eraseStats() {
  AllLocks locks(SdlStatsMutex, SdlCreateCopyStatsMutex, SdlDumpDataStatsMutex,
                 SdlMarshallingStatsMutex);
  for (auto& chain : SdlStatsRecords) {
    // Subtracting each chain's size brings the record count back to zero without a separate reset.
    StatsRecordsAdded -= static_cast<unsigned>(chain.size());
    chain.clear();
  }
  for (auto& r : CreateCopyStatsRecords) {
    r = CreateCopyStats{};
  }
  for (auto& r : DumpDataStatsRecords) {
    r = DumpDataStats{};
  }
  for (auto& r : MarshallingStatsRecords) {
    r = MarshallingStats{};
  }
}

// The size is the last signal id plus 1, so every registered id indexes a slot. Without an id
// generator the size is 1. assign discards any earlier content.
bool SdlStatsCollector::allocateTables() {
  const unsigned size = SdlSignalType::sdlSignalIds != nullptr
                            ? static_cast<unsigned>(SdlSignalType::sdlSignalIds->lastId()) + 1
                            : 1;
  try {
    // The locks live inside the try, so they are released before the catch returns false.
    AllLocks locks(SdlStatsMutex, SdlCreateCopyStatsMutex, SdlDumpDataStatsMutex,
                   SdlMarshallingStatsMutex);
    SdlStatsRecords.assign(size, {});
    CreateCopyStatsRecords.assign(size, {});
    DumpDataStatsRecords.assign(size, {});
    MarshallingStatsRecords.assign(size, {});
    StatsRecordsSize = size;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Under the four locks, so no recording thread is inside a table while it goes.
void SdlStatsCollector::releaseTables() {
  AllLocks locks(SdlStatsMutex, SdlCreateCopyStatsMutex, SdlDumpDataStatsMutex,
                 SdlMarshallingStatsMutex);
  // Afterwards every recording call finds its id past the end and returns.
  SdlStatsRecords.clear();
  CreateCopyStatsRecords.clear();
  DumpDataStatsRecords.clear();
  MarshallingStatsRecords.clear();
}

void SdlStatsCollector::printMenu() {
  // A menu line reads "Do Not …" when its flag is on, because choosing it turns the flag off.
  auto dont = [](bool on) { return on ? "Do Not " : ""; };
  auto yn = [](bool on) { return on ? 'Y' : 'N'; };
  std::printf("SDL Stats Collector\n---------------------\n0) Display Menu\n");
  std::printf("1) %s Collecting Stats\n", StatsCollect ? "Stop" : "Start");
  std::printf("2) %sCollect CreateCopy Times\n", dont(CreateCopyStatsCollect));
  std::printf("3) %sCollect DumpData Times\n", dont(DumpDataStatsCollect));
  std::printf("4) %sCollect Marshalling Times\n", dont(MarshallingStatsCollect));
  std::printf("5) Dump Statistics\n");
  std::printf("6) %sEnforce Field Size\n", dont(EnforceFieldSize));
  std::printf("7) %sFilter SDL-level Signals\n", dont(IgnoreSdlLevel));
  std::printf("8) Dump Stats to file (csv)\n9) Dump Stats to file (columned)\n");
  std::printf("x) Clear Statistics\nq) Terminate Stats Collector\n");
  std::printf(
      "\n[Stats: %c, CreateCopy: %c, DumpData: %c, Marshall: %c Enforce Size: %c, Filter: "
      "%c]\n",
      yn(StatsCollect), yn(CreateCopyStatsCollect), yn(DumpDataStatsCollect),
      yn(MarshallingStatsCollect), yn(EnforceFieldSize), yn(IgnoreSdlLevel));
}

// The tables must be allocated first. Collection starts at once with a fresh start time, and each
// input word is one choice, of which only the first character counts.
void SdlStatsCollector::runConsole(std::istream& in) {
  if (!allocateTables()) {
    std::printf("Unable to allocate memory. Exiting SDL Stats Collecting.\n");
    StatsCollectorEnabled = false;
    return;
  }
  std::printf("Records initialized for %d records.\n", static_cast<int>(StatsRecordsSize.load()));
  {
    // Set under SdlStatsMutex because the dumps read it under that lock.
    std::scoped_lock guard(SdlStatsMutex);
    totalStatsTime._tstart = now();
  }
  StatsCollect = true;
  auto toggle = [](std::atomic<bool>& flag) { flag = !flag; };
  for (;;) {
    printMenu();
    std::fflush(stdout);
    char word[32] = {};
    // The end of the input ends the console like "q": repeating the last choice would spin.
    if (!(in >> std::setw(sizeof word) >> word)) {
      word[0] = 'q';
    }
    switch (word[0]) {
      case '1': {
        std::scoped_lock guard(SdlStatsMutex);
        (StatsCollect ? totalStatsTime._tend : totalStatsTime._tstart) = now();
        toggle(StatsCollect);
        break;
      }
      case '2':
        toggle(CreateCopyStatsCollect);
        break;
      case '3':
        toggle(DumpDataStatsCollect);
        break;
      case '4':
        toggle(MarshallingStatsCollect);
        break;
      case '5':
        dumpStats(nullptr);
        break;
      case '6':
        toggle(EnforceFieldSize);
        break;
      case '7':
        toggle(IgnoreSdlLevel);
        break;
      case '8':
        dumpStatsFile(true);
        break;
      case '9':
        dumpStatsFile(false);
        break;
      case 'x':
      case 'X':
        eraseStats();
        break;
      case 'q':
      case 'Q':
        // Enabled is cleared first, which stops the CreateCopy, DumpData and Marshalling
        // recorders. The tables are then emptied and released, so any later call returns early.
        StatsCollectorEnabled = false;
        eraseStats();
        releaseTables();
        std::printf("SDL Stats Collection Thread Done.\n");
        std::fflush(stdout);
        return;
      // An unknown choice prints a blank line and shows the menu again.
      default:
        std::printf("\n");
        break;
    }
  }
}

// Thread entry: the console reads its choices from standard input until "q" or the end of input.
void* SdlStatsCollector::statsThread(void*) {
  runConsole(std::cin);
  return nullptr;
}
