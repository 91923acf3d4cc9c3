// The trace control of one configuration instance: reads the trace settings record, applies it
// to the instance's trace object and hands it the trace file (through add, so a trace object
// of the runtime's glue takes the file as its own). Used by the thread that creates it: the
// service's start-up and later its configuration thread for re-reads.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/trace/SDIControlBase.h"
#include "platform/trace/SDIMasks.h"

class SDI;
class SDIBase;
class SDIBaseConfigData;
class SDIFile;

class SDIControl : public SDIControlBase {
 public:
  // Codes of init, Init and RereadNow besides the record's own Read() codes.
  static constexpr int kNoRecord = -1;
  static constexpr int kNoTraceFolder = -2;
  static constexpr int kFileNotOpened = -3;

  // `name` names the trace (and the files when the record has no trace name). The record's
  // values replace `initialLevel`, `enableConsole`, `includeSuffix`, `useFQFN` and
  // `compression` once read; `defaultNumFiles` counts the files when the record says 0;
  // `showDate` adds the date to each line's stamp; `fileBaseName`, when given, starts the file
  // names in place of the record's trace name.
  SDIControl(const char* name, SDI_SystemBitType initialLevel, bool enableConsole,
             int defaultNumFiles, bool showDate, bool includeSuffix, bool useFQFN,
             _SDIConfigInstanceID_ instanceId, const char* fileBaseName, bool compression);
  ~SDIControl() override;

  SDIControl(const SDIControl&) = delete;
  SDIControl& operator=(const SDIControl&) = delete;

  // Takes ownership of `configData` (kept for RereadNow), reads it and applies it. Returns 0, the
  // record's Read() code, or one of the codes above; any non-zero result leaves IsError true.
  int init(SDIBaseConfigData* configData);

  // SDIControlBase
  int RereadNow() override;
  int Init() override;
  bool IsError() const override { return m_error.load(std::memory_order_relaxed); }

  // The file object handed to the instance last (null when file tracing is off); it belongs to
  // the instance.
  SDIFile* file() const { return m_file; }

 private:
  int apply();
  int applyFile(SDIBase& instance);
  void applySettings(SDI& sink) const;
  bool stillListed(const SDIBase& instance) const;

  // Constant after construction.
  const std::string m_name;
  const unsigned m_defaultNumFiles;
  const bool m_showDate;
  const _SDIConfigInstanceID_ m_instanceId;
  const std::string m_fileBaseName;

  std::unique_ptr<SDIBaseConfigData> m_config;
  std::atomic<bool> m_error{false};
  SDIFile* m_file = nullptr;       // not owned
  SDIBase* m_fileOwner = nullptr;  // the instance m_file was handed to; not owned
  std::string m_fileFolder;
  std::string m_fileBase;
};
