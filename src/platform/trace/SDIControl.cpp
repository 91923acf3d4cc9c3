// Applies the trace settings record to a trace instance and its trace file; runs on the thread
// that owns the control (start-up, configuration re-reads).
#include "platform/trace/SDIControl.h"

#include <algorithm>

#include "platform/PlatformPath.h"
#include "platform/trace/SDIBase.h"
#include "platform/trace/SDIBaseConfigData.h"
#include "platform/trace/SDIFile.h"
#include "platform/trace/SDIGOFSingleton.h"

namespace {

// The record's file size is in megabytes: m_uFileSize 5 gives 5 * 1048576 = 5242880 bytes per
// file.
constexpr std::uint64_t kBytesPerMegabyte = 1024 * 1024;

}  // namespace

// The default file count is clamped to at least 1, so 0 or -3 becomes 1. Null names become empty
// strings.
SDIControl::SDIControl(const char* name, SDI_SystemBitType initialLevel, bool enableConsole,
                       int defaultNumFiles, bool showDate, bool includeSuffix, bool useFQFN,
                       _SDIConfigInstanceID_ instanceId, const char* fileBaseName, bool compression)
    : m_name(name == nullptr ? "" : name),
      m_defaultNumFiles(static_cast<unsigned>(std::max(defaultNumFiles, 1))),
      m_showDate(showDate),
      m_instanceId(instanceId),
      m_fileBaseName(fileBaseName == nullptr ? "" : fileBaseName) {
  // Replaced by the record's values at init; nothing traces through the control before that.
  (void)initialLevel;
  (void)enableConsole;
  (void)includeSuffix;
  (void)useFQFN;
  (void)compression;
}

SDIControl::~SDIControl() = default;

int SDIControl::init(SDIBaseConfigData* configData) {
  // The control owns the record even when Read fails, so RereadNow can try again later.
  m_config.reset(configData);
  if (m_config == nullptr) {
    m_error = true;
    return kNoRecord;
  }
  const int readResult = m_config->Read();
  if (readResult != 0) {
    m_error = true;
    return readResult;
  }
  return Init();
}

int SDIControl::RereadNow() {
  if (m_config == nullptr) {
    return kNoRecord;
  }
  // A failed read keeps the settings in force; only applying them decides the error state.
  const int readResult = m_config->Read();
  return readResult != 0 ? readResult : Init();
}

int SDIControl::Init() {
  const int result = m_config == nullptr ? kNoRecord : apply();
  // The error flag is recomputed on every apply, so a later successful Init clears an earlier
  // failure.
  m_error = result != 0;
  return result;
}

void SDIControl::applySettings(SDI& sink) const {
  const SDIBaseConfigData& r = *m_config;
  sink.setName(m_name.c_str());
  sink.setMask(static_cast<SDI_SystemBitType>(r.m_uMaskTrace));
  sink.setEnabled(r.m_bEnableTrace);
  sink.setShowTimeEnabled(r.m_bShowTimeTrace);
  sink.setShowDateEnabled(m_showDate);
  sink.setIncludeSuffix(r.m_bIncludeSuffix);
  sink.setShowTraceLevelEnabled(r.m_bShowTraceLevel);
  sink.setShowUserMaskEnabled(r.m_bShowUserMask);
  sink.setSupportNumLines(r.m_bSupportNumLines);
  sink.setCompressionEnabled(r.m_bCompressionEnabled);
  sink.setClusterID(r.m_clusterID);
  sink.setNodeID(r.m_nodeID);
  sink.setVersion(r.m_Version);
  sink.setSystemName(r.m_sysName);
  sink.setDeviceTypeTrace(r.m_bDevicetypeTrace);
  sink.setDeviceNameTrace(r.m_bDevicenameTrace);
  sink.setNonDeviceIncld(r.m_bNondeviceTrace);
  // The count is capped at the array size: a count of 150 hands over only the 100 slots.
  sink.setDeviceList(
      r.m_DeviceList,
      std::min(r.m_iDeviceCnt, static_cast<unsigned>(SDIBaseConfigData::kMaxDevices)));
}

int SDIControl::apply() {
  SDIBase* instance = SDIGOFSingleton<SDIBase>::instance(m_instanceId);
  // Settings reach the instance before the file step, so mask and enable take effect even when the
  // file cannot be set up.
  applySettings(*instance);
  if (m_config->m_bFileTrace) {
    return applyFile(*instance);
  }
  // m_file is only touched while it is still listed in the same instance. Otherwise the instance
  // may have replaced and deleted it, and the pointer is just forgotten.
  if (stillListed(*instance)) {
    instance->remove(m_file);
  }
  m_file = nullptr;
  m_fileOwner = nullptr;
  return 0;
}

bool SDIControl::stillListed(const SDIBase& instance) const {
  // Only pointer values are compared and m_file is never dereferenced, so a stale pointer does no
  // harm here.
  if (m_file == nullptr || m_fileOwner != &instance) {
    return false;
  }
  for (int i = 0; i < instance.entries(); ++i) {
    if (instance.get(i) == m_file) {
      return true;
    }
  }
  return false;
}

int SDIControl::applyFile(SDIBase& instance) {
  const SDIBaseConfigData& r = *m_config;
  if (r.m_TraceFile[0] == '\0') {
    return kNoTraceFolder;
  }
  const std::string folder = platform::platformPath(r.m_TraceFile);
  // The base name comes from the constructor's fileBaseName first, then the record's temporary
  // trace name, then the trace name.
  const std::string base = !m_fileBaseName.empty()        ? m_fileBaseName
                           : r.m_tempTraceName[0] != '\0' ? std::string(r.m_tempTraceName)
                                                          : m_name;
  const unsigned numFiles =
      r.m_uNumFiles == 0 ? m_defaultNumFiles : static_cast<unsigned>(r.m_uNumFiles);
  // A size of 0 is taken as 1 megabyte.
  const std::uint64_t maxBytes = std::max(r.m_uFileSize, 1u) * kBytesPerMegabyte;

  // Same folder and name: keep writing the same files under the new limits.
  if (stillListed(instance) && folder == m_fileFolder && base == m_fileBase) {
    applySettings(*m_file);
    m_file->setNumFiles(numFiles);
    m_file->setMaxFileBytes(maxBytes);
    return 0;
  }
  auto file = std::make_unique<SDIFile>(folder, base, numFiles, maxBytes);
  applySettings(*file);
  // On failure the unique_ptr deletes the new object, and the previously handed file stays listed
  // and recorded.
  if (!file->open()) {
    return kFileNotOpened;
  }
  // The pointer is recorded before release, because release hands ownership to the instance. add
  // then replaces any listed file object.
  m_file = file.get();
  m_fileOwner = &instance;
  m_fileFolder = folder;
  m_fileBase = base;
  // The instance owns the file from here on (a glue trace object may replace and delete it).
  instance.add(file.release());
  return 0;
}
