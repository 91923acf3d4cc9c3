// The trace settings record that SDIControl applies: filled by Read() of a concrete reader (the
// database reader of the service, a fake in tests). Used on the thread that sets the trace up
// or re-reads it. The device-name entries belong to the concrete reader, which allocates and
// releases them; this base never frees them.
#pragma once

class SDIBaseConfigData {
 public:
  SDIBaseConfigData();
  virtual ~SDIBaseConfigData() = default;

  SDIBaseConfigData(const SDIBaseConfigData&) = delete;
  SDIBaseConfigData& operator=(const SDIBaseConfigData&) = delete;

  // Fills the record; 0 on success, else the reader's error code.
  virtual int Read() = 0;

  static constexpr int kMaxDevices = 100;

  char m_clusterID[101];
  char m_nodeID[101];
  char m_Version[101];
  char m_sysName[101];
  char m_tempTraceName[21];
  char m_TraceFile[256];
  char m_TraceFinalPath[256];
  char* m_DeviceList[kMaxDevices];
  char m_clusterNodeID[101];
  char m_szHostName[257];
  bool m_bEnableTrace;
  bool m_bStringTrace;
  bool m_bShowTimeTrace;
  bool m_bIncludeSuffix;
  bool m_bShowTraceLevel;
  bool m_bShowUserMask;
  bool m_bEnableConsole;
  bool m_bFileTrace;
  bool m_bDevicetypeTrace;
  bool m_bDevicenameTrace;
  bool m_bNondeviceTrace;
  bool m_bSupportNumLines;
  bool m_bSupportNumMinutes;
  bool m_bCompressionEnabled;
  bool m_bShowClusterID;
  bool m_bUseFQFN;
  unsigned long m_uNumFiles;
  unsigned long m_uFileNumLines;
  unsigned long m_uFileNumMinutes;
  unsigned long m_uMaskTrace;
  unsigned long m_uEventLevel;
  unsigned long m_uUserMask;
  unsigned long m_uSysLevel;
  unsigned m_iDeviceCnt;
  unsigned m_uFileSize;
};
