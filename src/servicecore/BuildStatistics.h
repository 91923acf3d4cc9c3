// The configuration-file builder's statistics: per kind of file the number built and the
// milliseconds their content took, the files built by the current build call, files signed and
// encrypted, builds given up for a pending group change, and the builds' millisecond clock. The
// builders update them (configuration thread and request-time device builds at once), the change
// handling takes removed files off them (configuration thread), the service's timer thread
// copies them into the performance counters every second. Every member is atomic.
#pragma once

#include <array>
#include <atomic>
#include <string_view>

// The clock builds are timed with: seconds x 1000 + microseconds / 1000 of the time of day, in
// unsigned 32-bit arithmetic (it wraps); 0 when the time of day cannot be read.
unsigned long GetTickCount();
// The same reckoning for a given time of day.
unsigned long tickCountOf(long seconds, long microseconds);
// Milliseconds between two readings, across a wrap; 0 counts as 1 so a build is never free.
unsigned long elapsedTicks(unsigned long start, unsigned long end);

class BuildStatistics {
 public:
  enum class Kind { Devices, Units, Softkeys, Dialrules, FeatureControlPolicies, ServiceProfiles };
  static constexpr int kKinds = 6;
  // Every kind, in the order of Kind.
  static constexpr std::array<Kind, kKinds> kAllKinds = {Kind::Devices,
                                                         Kind::Units,
                                                         Kind::Softkeys,
                                                         Kind::Dialrules,
                                                         Kind::FeatureControlPolicies,
                                                         Kind::ServiceProfiles};

  // The service's one set of statistics.
  static BuildStatistics& instance();

  // A build of all files of the kind starts (for devices: a selection inside a full build).
  void reset(Kind kind);
  // One content build took elapsedMs; counted adds one file to the kind's count (a single-file
  // update adds only its time).
  void record(Kind kind, unsigned long elapsedMs, bool counted);
  [[nodiscard]] int count(Kind kind) const;
  [[nodiscard]] int time(Kind kind) const;
  // One file of the kind left the file cache for good.
  void removeFile(Kind kind) { decrement(m_count[index(kind)]); }

  // Files built by the current build call.
  void resetBuilt() { m_iBuiltCount = 0; }
  void addBuilt() { ++m_iBuiltCount; }
  [[nodiscard]] int builtCount() const { return m_iBuiltCount; }

  // Files signed by builds that are no updates; reset when a full build starts.
  void resetSigned() { m_iBuildSignCount = 0; }
  void addSigned() { ++m_iBuildSignCount; }
  [[nodiscard]] int signCount() const { return m_iBuildSignCount; }
  void removeSigned() { decrement(m_iBuildSignCount); }

  // Encrypted files signed by builds that are no updates; reset with the signed files.
  void resetEncrypted() { m_iEncryptCount = 0; }
  void addEncrypted() { ++m_iEncryptCount; }
  [[nodiscard]] int encryptCount() const { return m_iEncryptCount; }
  void removeEncrypted() { decrement(m_iEncryptCount); }

  // The cached record of a shared file of the kind (unit, dial rule, softkey template, feature
  // control policy, service profile) was removed because its row was deleted: one file fewer of
  // the kind, and one signed file fewer when its XML form was the signed one (".cnf.xml.sgn").
  void sharedFileRemoved(Kind kind, std::string_view xmlFileName);
  // The cached record of a deleted device was removed: one signed file fewer when its XML form
  // was signed (".cnf.xml.sgn"), one encrypted file fewer when its encrypted form was signed
  // (".cnf.xml.enc.sgn"). The device count is left alone.
  void deviceFilesRemoved(std::string_view xmlFileName, std::string_view encFileName);

  // Builds given up for a pending group change; never reset.
  int addAbort() { return ++m_iBuildAbortCount; }
  [[nodiscard]] int abortCount() const { return m_iBuildAbortCount; }

  // Timer thread: the counts into "BuildUnitCount", "BuildDeviceCount", "BuildSignCount",
  // "BuildSoftkeyCount", "BuildDialruleCount", "BuildServiceProfileCount",
  // "BuildFeaturePolicyCount", "TftpBuildAbortCount" and "TftpEncryptCount".
  void copyToCounters() const;

 private:
  static int index(Kind kind) { return static_cast<int>(kind); }
  // One fewer, never below 0: the counter store takes the counts as unsigned values, where a
  // removal that was never counted would show as four billion.
  static void decrement(std::atomic<int>& count);

  std::array<std::atomic<int>, kKinds> m_count{};
  std::array<std::atomic<int>, kKinds> m_time{};
  std::atomic<int> m_iBuiltCount{0};
  std::atomic<int> m_iBuildSignCount{0};
  std::atomic<int> m_iEncryptCount{0};
  std::atomic<int> m_iBuildAbortCount{0};
};
