// One trace sink of the application-trace library with its settings: masks, enabled, name,
// what a line shows, device filter. SDIBase (the trace objects) and SDIFile (the trace files)
// derive from it. Settings are written by the trace control (start-up, re-read) while any
// thread asks willTrace: flags and masks are atomics, the texts sit under one mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/trace/SDIMasks.h"

class SDI {
 public:
  SDI();
  // `mask` holds the initial user categories and level bits.
  SDI(const char* name, SDI_SystemBitType mask);
  virtual ~SDI() = default;

  SDI(const SDI&) = delete;
  SDI& operator=(const SDI&) = delete;

  // The user-category part (low 16 bits) and the level part of a mask.
  static SDI_SystemBitType userMaskPart(SDI_SystemBitType mask) { return mask & SDI_USER_MASK; }
  static SDI_SystemBitType systemMaskPart(SDI_SystemBitType mask) { return mask & SDI_LEVEL_ALL; }

  // Settings.
  virtual void setUserMask(SDI_SystemBitType userMask);
  virtual void setSystemMask(SDI_SystemBitType systemMask);
  virtual void setMask(SDI_SystemBitType mask);
  virtual void setName(const char* name);
  virtual void setSupportNumLines(bool yes);
  virtual void setShowTimeEnabled(bool yes);
  virtual void setIncludeSuffix(bool yes);
  virtual void setShowDateEnabled(bool yes);
  virtual void setShowTraceLevelEnabled(bool yes);
  virtual void setShowUserMaskEnabled(bool yes);
  virtual void setEnabled(bool yes);
  // Off (the default): the configured level is a threshold, admitting its own level and every
  // more severe one. On: only the configured level bits themselves are admitted.
  virtual void setTreatSystemLevelAsBitmaskEnabled(bool yes);
  // On (the default): a line must share a user category with the settings. Off: any category.
  virtual void setUserBitmaskEnabled(bool yes);

  // Whether a line with this mask (user categories and level) is to be written. A line without
  // category bits is judged by its level alone; a line without level bits is admitted whenever
  // some level is configured.
  virtual bool willTrace(SDI_SystemBitType mask) const;
  // As willTrace, for a layer line of a device; `level` is the level bits shifted right by 16.
  // With device-name trace on and a device list set, only listed devices are traced, and lines
  // without a device only when non-device lines are included.
  virtual bool willTraceLayer(const char* device, SDI_SystemBitType userMask,
                              SDI_SystemBitType level) const;

  virtual void setClusterID(const char* clusterId);
  virtual void setCompressionEnabled(bool yes);
  virtual void setNodeID(const char* nodeId);
  virtual void setVersion(const char* version);
  virtual void setSystemName(const char* systemName);
  virtual void setPrintHeader(bool yes);
  virtual void setDeviceTypeTrace(bool yes);
  virtual void setDeviceNameTrace(bool yes);
  virtual void setNonDeviceIncld(bool yes);
  virtual void setXmlTrace(bool yes);
  // Same as setUserMask.
  virtual void setUserCategory(SDI_SystemBitType userCategories);
  // The level as the settings store it: the level bits shifted right by 16 (8 = significant).
  virtual void setTraceLevel(SDI_SystemBitType level);
  // Copies `count` names (null entries skipped); the caller keeps its array.
  virtual void setDeviceList(char* const* devices, unsigned count);

  // A trace file answers true; trace objects and plain sinks false.
  virtual bool isForFileDirect() const { return false; }

  // The event severity of a mask (0 emergency ... 7 debug).
  virtual int EventLevel(SDI_SystemBitType mask) const;

  SDI_SystemBitType mask() const { return m_mask.load(std::memory_order_relaxed); }
  SDI_SystemBitType userMask() const { return userMaskPart(mask()); }
  SDI_SystemBitType systemMask() const { return systemMaskPart(mask()); }
  bool enabled() const { return flag(kEnabled); }
  bool showIncludeSuffix() const { return flag(kIncludeSuffix); }
  bool showTime() const { return flag(kShowTime); }
  bool showDate() const { return flag(kShowDate); }
  bool showTraceLevel() const { return flag(kShowTraceLevel); }
  bool showUserMask() const { return flag(kShowUserMask); }
  bool supportNumLines() const { return flag(kSupportNumLines); }
  bool compressionEnabled() const { return flag(kCompression); }
  bool printHeader() const { return flag(kPrintHeader); }
  bool deviceTypeTrace() const { return flag(kDeviceTypeTrace); }
  bool deviceNameTrace() const { return flag(kDeviceNameTrace); }
  bool nonDeviceIncld() const { return flag(kNonDeviceIncld); }
  bool xmlTrace() const { return flag(kXmlTrace); }

  std::string name() const;
  std::string clusterID() const;
  std::string nodeID() const;
  std::string version() const;
  std::string systemName() const;
  std::vector<std::string> deviceList() const;

 private:
  enum Flag : std::uint32_t {
    kEnabled = 1u << 0,
    kIncludeSuffix = 1u << 1,
    kShowTime = 1u << 2,
    kShowDate = 1u << 3,
    kShowTraceLevel = 1u << 4,
    kShowUserMask = 1u << 5,
    kSupportNumLines = 1u << 6,
    kLevelAsBitmask = 1u << 7,
    kUserBitmask = 1u << 8,
    kCompression = 1u << 9,
    kPrintHeader = 1u << 10,
    kDeviceTypeTrace = 1u << 11,
    kDeviceNameTrace = 1u << 12,
    kNonDeviceIncld = 1u << 13,
    kXmlTrace = 1u << 14,
  };

  bool flag(Flag f) const { return (m_flags.load(std::memory_order_relaxed) & f) != 0; }
  void setFlag(Flag f, bool yes);
  bool levelAdmitted(SDI_SystemBitType lineLevel) const;
  bool deviceAdmitted(const char* device) const;
  std::string text(const std::string SDI::*member) const;
  void setText(std::string SDI::*member, const char* value);

  std::atomic<SDI_SystemBitType> m_mask;
  std::atomic<std::uint32_t> m_flags;

  mutable std::mutex m_textLock;
  std::string m_name;                         // guarded by m_textLock
  std::string m_clusterId;                    // guarded by m_textLock
  std::string m_nodeId;                       // guarded by m_textLock
  std::string m_version;                      // guarded by m_textLock
  std::string m_systemName;                   // guarded by m_textLock
  std::vector<std::string> m_devices;         // guarded by m_textLock
  std::atomic<std::size_t> m_deviceCount{0};  // m_devices.size(), read without the lock
};
