// The builder's statistics and its millisecond clock.
#include "servicecore/BuildStatistics.h"

#include <sys/time.h>

#include <cstdint>

#include "servicecore/PerfMonCache.h"

namespace {

// The names a record's forms take once signed: the XML file, and the encrypted XML file.
constexpr std::string_view kSignedXml = ".cnf.xml.sgn";
// This text does not contain kSignedXml, so an encrypted name never passes the signed-XML test,
// and the other way round.
constexpr std::string_view kSignedEncryptedXml = ".cnf.xml.enc.sgn";

bool names(std::string_view fileName, std::string_view form) {
  // A substring test, not a suffix test: "SEP1.cnf.xml.sgn" names the signed form, and so does any
  // name holding that text elsewhere.
  return fileName.find(form) != std::string_view::npos;
}

}  // namespace

unsigned long tickCountOf(long seconds, long microseconds) {
  // Seconds are cut to 32 bits before the multiplication, and the sum wraps modulo 2^32, about
  // 49.7 days of milliseconds; e.g. 5 s and 2500 µs give 5000 + 2 = 5002.
  return static_cast<std::uint32_t>(static_cast<std::uint32_t>(seconds) * 1000U +
                                    static_cast<std::uint32_t>(microseconds) / 1000U);
}

unsigned long GetTickCount() {
  timeval now{};
  if (gettimeofday(&now, nullptr) != 0) {
    return 0;
  }
  return tickCountOf(now.tv_sec, now.tv_usec);
}

unsigned long elapsedTicks(unsigned long start, unsigned long end) {
  // The unsigned subtraction spans a wrap: start 4294967290 and end 5 give 11.
  const std::uint32_t elapsed = static_cast<std::uint32_t>(end) - static_cast<std::uint32_t>(start);
  return elapsed == 0 ? 1 : elapsed;
}

BuildStatistics& BuildStatistics::instance() {
  // A function-local static, created once on first use; the language makes that creation
  // thread-safe.
  static BuildStatistics statistics;
  return statistics;
}

void BuildStatistics::reset(Kind kind) {
  m_count[index(kind)] = 0;
  m_time[index(kind)] = 0;
}

void BuildStatistics::record(Kind kind, unsigned long elapsedMs, bool counted) {
  // The time is added whether or not the file is counted, so a single-file update raises
  // time(kind) but not count(kind).
  if (counted) {
    ++m_count[index(kind)];
  }
  m_time[index(kind)] += static_cast<int>(elapsedMs);
}

int BuildStatistics::count(Kind kind) const { return m_count[index(kind)]; }

void BuildStatistics::decrement(std::atomic<int>& count) {
  int value = count;
  // On failure compare_exchange_weak reloads value, so the loop ends at 0 or after one successful
  // swap; two threads that both see 1 leave 0, not -1.
  while (value > 0 && !count.compare_exchange_weak(value, value - 1)) {
  }
}

void BuildStatistics::sharedFileRemoved(Kind kind, std::string_view xmlFileName) {
  // The kind's count always drops; the signed count drops only for a signed XML name.
  removeFile(kind);
  if (names(xmlFileName, kSignedXml)) {
    removeSigned();
  }
}

void BuildStatistics::deviceFilesRemoved(std::string_view xmlFileName,
                                         std::string_view encFileName) {
  // The two tests are independent, so one device can take one off both counts.
  if (names(xmlFileName, kSignedXml)) {
    removeSigned();
  }
  if (names(encFileName, kSignedEncryptedXml)) {
    removeEncrypted();
  }
}

int BuildStatistics::time(Kind kind) const { return m_time[index(kind)]; }

void BuildStatistics::copyToCounters() const {
  // Only the counts are copied, never the times; each is read on its own, so the set is not one
  // snapshot.
  const auto value = [](int v) { return static_cast<unsigned long>(v); };
  PerfMonCache::set(PERF_BUILD_UNIT_COUNT, value(count(Kind::Units)));
  PerfMonCache::set(PERF_BUILD_DEVICE_COUNT, value(count(Kind::Devices)));
  PerfMonCache::set(PERF_BUILD_SIGN_COUNT, value(signCount()));
  PerfMonCache::set(PERF_BUILD_SOFTKEY_COUNT, value(count(Kind::Softkeys)));
  PerfMonCache::set(PERF_BUILD_DIALRULE_COUNT, value(count(Kind::Dialrules)));
  PerfMonCache::set(PERF_BUILD_SERVICE_PROFILE_COUNT, value(count(Kind::ServiceProfiles)));
  PerfMonCache::set(PERF_BUILD_FEATURE_POLICY_COUNT, value(count(Kind::FeatureControlPolicies)));
  PerfMonCache::set(PERF_TFTP_BUILD_ABORT_COUNT, value(abortCount()));
  PerfMonCache::set(PERF_TFTP_ENCRYPT_COUNT, value(encryptCount()));
}
