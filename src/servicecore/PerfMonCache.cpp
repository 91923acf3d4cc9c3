// The slots are atomics so that the updates of many serving threads are never lost or torn
// (docs/design.md §7); the per-slot mutexes are kept for the updates the catalogue marks locked,
// which callers may also take around a read-modify-write of their own.
#include "servicecore/PerfMonCache.h"

#include <cstdio>
#include <cstring>

#include "perfmon/PIWriter.h"
#include "platform/trace/SDITrace.h"

// None of the three is pushed by PushChanged; PerfMonPrint reads their current values each time it
// renders.
std::atomic<long> dbLoadupTime{0};
std::atomic<unsigned long> tftpRestartCount{0};
std::atomic<unsigned long> httpRestartCount{0};

// m_iPresent holds the live values and m_iLast holds the values last pushed. PerfMonPrint shows
// m_iLast, so a change that has not yet been pushed does not appear in the text.
std::atomic<unsigned long> PerfMonCache::m_iPresent[PerfMonCache::kSlots];
std::atomic<unsigned long> PerfMonCache::m_iLast[PerfMonCache::kSlots];
std::mutex PerfMonCache::m_mutex[PerfMonCache::kSlots];

// Ties the catalogue to the arrays. The last enumerator must be slot 47, so each PerfMonIndex has
// a name in kNames and a slot in each array. An enumerator added without raising kSlots fails to
// compile.
static_assert(PERF_CHANGE_RECORDS_REFUSED == PerfMonCache::kSlots - 1);

namespace {

// clang-format off
constexpr const char* kNames[PerfMonCache::kSlots] = {
    "",
    "Heartbeat", "Requests", "RequestsProcessed", "RequestsOverflow", "RequestsNotFound",
    "RequestsAborted", "RequestsInProgress", "SegmentsSent", "SegmentsAcknowledged",
    "SegmentsFromDisk", "ChangeNotifications", "UnitChangeNotifications",
    "DeviceChangeNotifications", "BuildCount", "BuildDuration", "BuildUnitCount",
    "BuildDeviceCount", "BuildSignCount", "MaxServingCount", "TftpEncryptCount", "KXPFoundCount",
    "KXPNotFoundCount", "SIPFoundCount", "SIPNotFoundCount", "GKFoundCount", "GKNotFoundCount",
    "LDFoundCount", "LDNotFoundCount", "HttpRequests", "HttpRequestsProcessed",
    "HttpRequestsOverflow", "HttpRequestsNotFound", "HttpRequestsAborted",
    "HttpRequestsServedFromDisk", "HttpConnectRequests", "SoftkeyChangeNotifications",
    "DialruleChangeNotifications", "BuildSoftkeyCount", "BuildDialruleCount",
    "TftpBuildAbortCount", "BuildFeaturePolicyCount", "FeaturePolicyChangeNotifications",
    "BuildServiceProfileCount", "ServiceProfileChangeNotifications", "HttpRequestsInProgress",
    "RequestsToOffCluster", "ChangeRecordsRefused",
};
// clang-format on

constexpr int kLineSize = 64;

// Accepts slot 0, so present(0) and counterName(0) answer (the name is ""). Every update path goes
// through isCounter instead.
bool isSlot(int index) { return index >= 0 && index < PerfMonCache::kSlots; }

// Slot 0 is reserved and never changes.
bool isCounter(int index) { return index >= 1 && index < PerfMonCache::kSlots; }

// The delta is converted to unsigned long, so -1 becomes the largest value and fetch_add wraps
// around to subtract one. A slot at 0 therefore goes to the largest value. decreaseToZero exists
// to avoid that wrap.
void change(int index, long delta, bool locked) {
  if (!isCounter(index)) {
    return;
  }
  auto& slot = PerfMonCache::m_iPresent[index];
  // fetch_add is atomic either way. The mutex only serialises this update against other holders of
  // the same slot's mutex, such as decreaseToZero or a caller's own read-modify-write.
  if (locked) {
    std::scoped_lock guard(PerfMonCache::m_mutex[index]);
    slot.fetch_add(static_cast<unsigned long>(delta));
  } else {
    slot.fetch_add(static_cast<unsigned long>(delta));
  }
}

// Appends one line when buf is set; returns its length (0 when nothing was written).
int appendLine(char*& buf, const char* name, unsigned long value) {
  if (buf == nullptr) {
    return 0;
  }
  char line[kLineSize];
  // The name is right-aligned in at least 27 columns, and longer names are not cut. Example:
  // "Requests" with value 5 gives 19 spaces + "Requests 5\n", 30 characters. Even the longest name
  // plus a 20-digit value fits in 64 bytes.
  const int n = std::snprintf(line, sizeof line, "%27s %lu\n", name, value);
  // Copying n + 1 bytes keeps buf NUL-terminated after each line; the next line starts on that NUL
  // and overwrites it.
  std::memcpy(buf, line, static_cast<std::size_t>(n) + 1);
  buf += n;
  return n;
}

}  // namespace

// A failing store leaves the slots untouched, because they are zeroed only after both calls
// succeed. The catch handles only C-string throws.
bool PerfMonCache::Init() {
  try {
    if (perfmon::statsInit(nullptr, kCategory, false) != 0 ||
        perfmon::statsUpdate(0, 0, perfmon::CREATE_INSTANCE, kCategory, 0) != 0) {
      tracef(SDI_TFTP_SYSTEM | SDI_LEVEL_ERROR, "PerfMonCache::Init() - counter store refused");
      return false;
    }
  } catch (const char* text) {
    tracef(SDI_TFTP_SYSTEM | SDI_LEVEL_ERROR, "PerfMonCache::Init() - %s", text);
    return false;
  }
  for (int i = 0; i < kSlots; ++i) {
    m_iPresent[i] = 0;
    m_iLast[i] = 0;
  }
  return true;
}

void PerfMonCache::IncreaseCounter(int counter, bool UseInterlockedIncrement) {
  // The id maps to a slot by integer division: ids 10 and 11 both update slot 5
  // (RequestsNotFound). Ids 0 and 1 map to slot 0, which passes isSlot but is then ignored by
  // change.
  const int index = counter / 2;
  if (isSlot(index)) {
    change(index, 1, UseInterlockedIncrement);
  }
}

void PerfMonCache::DecreaseCounter(int counter, bool UseInterlockedIncrement) {
  const int index = counter / 2;
  if (isSlot(index)) {
    change(index, -1, UseInterlockedIncrement);
  }
}

void PerfMonCache::add(PerfMonIndex index, long delta, bool locked) {
  change(index, delta, locked);
}

// A plain atomic store without the slot's mutex, so it can land between a locked holder's load and
// its own store.
void PerfMonCache::set(PerfMonIndex index, unsigned long value) {
  if (isCounter(index)) {
    m_iPresent[index] = value;
  }
}

bool PerfMonCache::decreaseToZero(PerfMonIndex index) {
  if (!isCounter(index)) {
    return false;
  }
  std::scoped_lock guard(m_mutex[index]);
  auto& slot = m_iPresent[index];
  // The lock orders the locked updates; the exchange also keeps an unlocked one from being lost.
  unsigned long value = slot.load();
  // On a failed swap, compare_exchange_weak reloads value, so the loop ends either at zero or
  // after taking exactly one off. Example: a value of 1 becomes 0 and the call returns true; a
  // value of 0 skips the loop and returns false.
  while (value > 0 && !slot.compare_exchange_weak(value, value - 1)) {
  }
  return value > 0;
}

unsigned long PerfMonCache::present(PerfMonIndex index) {
  return isSlot(index) ? m_iPresent[index].load() : 0;
}

// Slot 0 is scanned too, but it never changes after Init, so it is never pushed. Values are cut to
// 32 bits for the store.
int PerfMonCache::PushChanged() {
  int written = 0;
  for (int i = 0; i < kSlots; ++i) {
    const unsigned long value = m_iPresent[i].load();
    if (value == m_iLast[i].load()) {
      continue;
    }
    m_iLast[i] = value;
    perfmon::statsUpdate(0, static_cast<std::uint32_t>(2 * i), perfmon::SET_VALUE, "",
                         static_cast<std::uint32_t>(value));
    ++written;
  }
  return written;
}

// bufsize is checked only after each line is added, so the counter lines can run past it by one
// line. A negative bufsize skips them entirely. Example: with bufsize 0, the first line is
// written, then the loop breaks, then the three trailing lines are written. The trailing lines are
// written whatever bufsize says.
int PerfMonCache::PerfMonPrint(char* buf, int bufsize) {
  int total = 0;
  if (bufsize >= 0) {
    for (int i = 1; i < kSlots; ++i) {
      total += appendLine(buf, kNames[i], m_iLast[i].load());
      if (total > bufsize) {
        break;
      }
    }
  }
  total += appendLine(buf, "TftpdbLoadupTime", static_cast<unsigned long>(dbLoadupTime.load()));
  total += appendLine(buf, "TftpRestartListenCount", tftpRestartCount.load());
  total += appendLine(buf, "HttpRestartListenCount", httpRestartCount.load());
  return total;
}

// Out-of-range indexes get "" rather than a null pointer, so the result can go straight into a
// format.
const char* PerfMonCache::counterName(int index) { return isSlot(index) ? kNames[index] : ""; }
