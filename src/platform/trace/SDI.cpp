// Settings of one trace sink and the decision which lines it admits; settings may change while
// any thread asks willTrace.
#include "platform/trace/SDI.h"

#include <algorithm>
#include <bit>

namespace {

// The constructor turns on its chosen flags over this all-off start.
constexpr std::uint32_t kDefaultFlags = 0;

}  // namespace

// Empty name with mask 0, so no level is configured and levelAdmitted refuses every line until a
// level is set.
SDI::SDI() : SDI(nullptr, 0) {}

// A null name is stored as "". Enabled, time, level, user-mask display and the user-category check
// start on; every other flag starts off.
SDI::SDI(const char* name, SDI_SystemBitType mask)
    : m_mask(mask), m_flags(kDefaultFlags), m_name(name == nullptr ? "" : name) {
  setFlag(kEnabled, true);
  setFlag(kShowTime, true);
  setFlag(kShowTraceLevel, true);
  setFlag(kShowUserMask, true);
  setFlag(kUserBitmask, true);
}

// Atomic or/and, so concurrent changes to other flags are not lost.
void SDI::setFlag(Flag f, bool yes) {
  if (yes) {
    m_flags.fetch_or(f, std::memory_order_relaxed);
  } else {
    m_flags.fetch_and(~static_cast<std::uint32_t>(f), std::memory_order_relaxed);
  }
}

// Replaces only the low 16 category bits and keeps the rest. compare_exchange_weak reloads `old`
// on failure and may fail spuriously, hence the loop.
void SDI::setUserMask(SDI_SystemBitType userMask) {
  SDI_SystemBitType old = m_mask.load(std::memory_order_relaxed);
  while (!m_mask.compare_exchange_weak(old, (old & ~SDI_USER_MASK) | userMaskPart(userMask),
                                       std::memory_order_relaxed)) {
  }
}

// Keeps the category bits and replaces everything above them, including bits outside
// SDI_LEVEL_ALL.
void SDI::setSystemMask(SDI_SystemBitType systemMask) {
  SDI_SystemBitType old = m_mask.load(std::memory_order_relaxed);
  while (!m_mask.compare_exchange_weak(old, (old & SDI_USER_MASK) | (systemMask & ~SDI_USER_MASK),
                                       std::memory_order_relaxed)) {
  }
}

// Replaces categories and level together in one store.
void SDI::setMask(SDI_SystemBitType mask) { m_mask.store(mask, std::memory_order_relaxed); }
void SDI::setName(const char* name) { setText(&SDI::m_name, name); }
void SDI::setSupportNumLines(bool yes) { setFlag(kSupportNumLines, yes); }
void SDI::setShowTimeEnabled(bool yes) { setFlag(kShowTime, yes); }
void SDI::setIncludeSuffix(bool yes) { setFlag(kIncludeSuffix, yes); }
void SDI::setShowDateEnabled(bool yes) { setFlag(kShowDate, yes); }
void SDI::setShowTraceLevelEnabled(bool yes) { setFlag(kShowTraceLevel, yes); }
void SDI::setShowUserMaskEnabled(bool yes) { setFlag(kShowUserMask, yes); }
void SDI::setEnabled(bool yes) { setFlag(kEnabled, yes); }
void SDI::setTreatSystemLevelAsBitmaskEnabled(bool yes) { setFlag(kLevelAsBitmask, yes); }
void SDI::setUserBitmaskEnabled(bool yes) { setFlag(kUserBitmask, yes); }
void SDI::setClusterID(const char* clusterId) { setText(&SDI::m_clusterId, clusterId); }
void SDI::setCompressionEnabled(bool yes) { setFlag(kCompression, yes); }
void SDI::setNodeID(const char* nodeId) { setText(&SDI::m_nodeId, nodeId); }
void SDI::setVersion(const char* version) { setText(&SDI::m_version, version); }
void SDI::setSystemName(const char* systemName) { setText(&SDI::m_systemName, systemName); }
void SDI::setPrintHeader(bool yes) { setFlag(kPrintHeader, yes); }
void SDI::setDeviceTypeTrace(bool yes) { setFlag(kDeviceTypeTrace, yes); }
void SDI::setDeviceNameTrace(bool yes) { setFlag(kDeviceNameTrace, yes); }
void SDI::setNonDeviceIncld(bool yes) { setFlag(kNonDeviceIncld, yes); }
void SDI::setXmlTrace(bool yes) { setFlag(kXmlTrace, yes); }
void SDI::setUserCategory(SDI_SystemBitType userCategories) { setUserMask(userCategories); }
// Converts from the settings form: level 8 is stored as 8 << 16 = 0x80000.
void SDI::setTraceLevel(SDI_SystemBitType level) { setSystemMask(level << 16); }

// The copy is built outside the lock and swapped in under it. The count is published for
// deviceAdmitted's lock-free check.
void SDI::setDeviceList(char* const* devices, unsigned count) {
  std::vector<std::string> names;
  for (unsigned i = 0; devices != nullptr && i < count; ++i) {
    if (devices[i] != nullptr) {
      names.emplace_back(devices[i]);
    }
  }
  std::scoped_lock guard(m_textLock);
  m_devices = std::move(names);
  m_deviceCount.store(m_devices.size(), std::memory_order_relaxed);
}

int SDI::EventLevel(SDI_SystemBitType mask) const {
  // Keeps the SDI_EVENT_ALL bits and moves them down by 26 to give the severity number.
  return static_cast<int>((mask & SDI_EVENT_ALL) >> 26);
}

// Order matters: with no configured level nothing passes, even a line without level bits, and only
// then does a line without level bits pass.
bool SDI::levelAdmitted(SDI_SystemBitType lineLevel) const {
  const SDI_SystemBitType configured = systemMask();
  if (configured == 0) {
    return false;
  }
  if (lineLevel == 0) {
    return true;
  }
  if (flag(kLevelAsBitmask)) {
    return (lineLevel & configured) != 0;
  }
  // Threshold: the most detailed configured level admits itself and every level below it.
  const SDI_SystemBitType highest = std::bit_floor(configured);
  // Example: configured 0x0A0000 gives highest 0x080000, and highest | (highest - 1) = 0x0FFFFF,
  // limited to SDI_LEVEL_ALL. So a line at 0x040000 passes and one at 0x100000 does not.
  const SDI_SystemBitType admitted = (highest | (highest - 1)) & SDI_LEVEL_ALL;
  return (lineLevel & admitted) != 0;
}

bool SDI::willTrace(SDI_SystemBitType mask) const {
  if (!enabled() || !levelAdmitted(systemMaskPart(mask))) {
    return false;
  }
  const SDI_SystemBitType categories = userMaskPart(mask);
  // A line without categories, or a sink with the category check off, passes on level alone;
  // otherwise one shared category bit is enough.
  return categories == 0 || !flag(kUserBitmask) || (categories & userMask()) != 0;
}

bool SDI::deviceAdmitted(const char* device) const {
  // The atomic count lets the usual no-filter case return without taking the mutex.
  if (!flag(kDeviceNameTrace) || m_deviceCount.load(std::memory_order_relaxed) == 0) {
    return true;
  }
  if (device == nullptr || *device == '\0') {
    return flag(kNonDeviceIncld);
  }
  std::scoped_lock guard(m_textLock);
  return std::find(m_devices.begin(), m_devices.end(), device) != m_devices.end();
}

bool SDI::willTraceLayer(const char* device, SDI_SystemBitType userMask,
                         SDI_SystemBitType level) const {
  // The settings-form level is shifted back into the high bits before the willTrace check.
  return willTrace(userMaskPart(userMask) | systemMaskPart(level << 16)) && deviceAdmitted(device);
}

// Returns a copy taken under the lock, so a concurrent setter never hands out a half-written
// string.
std::string SDI::text(const std::string SDI::*member) const {
  std::scoped_lock guard(m_textLock);
  return this->*member;
}

void SDI::setText(std::string SDI::*member, const char* value) {
  std::scoped_lock guard(m_textLock);
  this->*member = value == nullptr ? "" : value;
}

std::string SDI::name() const { return text(&SDI::m_name); }
std::string SDI::clusterID() const { return text(&SDI::m_clusterId); }
std::string SDI::nodeID() const { return text(&SDI::m_nodeId); }
std::string SDI::version() const { return text(&SDI::m_version); }
std::string SDI::systemName() const { return text(&SDI::m_systemName); }

std::vector<std::string> SDI::deviceList() const {
  std::scoped_lock guard(m_textLock);
  return m_devices;
}
