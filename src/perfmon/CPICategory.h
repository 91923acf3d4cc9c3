// A performance category: a named group of counter classes defined by the category's own XML
// file, which the store index names. Loading it builds one CPIClass per class definition and, in
// the writing process, creates the classes' areas; it also carries the writer crash check whose
// heartbeat the writer interface advances. Loaded and destroyed under the writer interface's
// init mutex; its maps are read without a lock afterwards.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "perfmon/CPIClass.h"
#include "perfmon/ExAppCrashCheck.h"

namespace perfmon {

struct tagPIClassNameId {
  wchar_t classDisplayName[1024];
  std::uint32_t classEnum;
  std::uint32_t classId;
};

inline constexpr int kCategoryAlreadyLoaded = -2001;
inline constexpr int kCategoryNotInitialised = -2000;
inline constexpr int kCategoryClassSetNotInitialised = -2021;

class CPICategory {
 public:
  CPICategory();
  virtual ~CPICategory();
  CPICategory(const CPICategory&) = delete;
  CPICategory& operator=(const CPICategory&) = delete;

  int init(const std::wstring& name, const std::wstring& xmlFile, bool writer, int enableFlag);
  int loadXmlFile();

  CPIClass* getPIClassByEnum(int classEnum) const;
  CPIClass* getPIClassByDisplayName(const std::wstring& name) const;
  int getPIClassSet(std::list<tagPIClassNameId>& list) const;

  bool isInitDone() const { return m_bInitialized; }
  bool isCreator() const { return m_bWriter; }
  int getEnableFlag() const { return m_nEnableFlag; }
  bool isReadEnabled() const { return m_nEnableFlag == 1 || m_nEnableFlag == 3; }
  bool isWriteEnabled() const { return m_nEnableFlag == 1 || m_nEnableFlag == 2; }
  int getCreatorPid() const;
  int getNumOfPIClass() const;
  bool isWebQuery(std::wstring& url) const;
  bool writerCrashedLastTime() const { return m_bWriterCrashed; }
  const std::wstring& name() const { return m_sCategoryName; }
  const std::wstring& normalizedName() const { return m_sNormalizedCategoryName; }
  const std::wstring& language() const { return m_sLanguage; }
  ExAppCrashCheck* crashCheck() const { return m_pAppCrashCheck.get(); }

  int dump(bool includeInstances);
  int destroy();

 private:
  struct tagPICategoryCtrlBlk {
    int m_nCreatorID = -1;
    int m_nNumOfPIClass = 0;
  };

  void makeCrashCheck();

  bool m_bInitialized = false;
  int m_nEnableFlag = 1;
  std::wstring m_sCategoryName;
  std::wstring m_sCategoryXmlFileName;
  std::wstring m_sNormalizedCategoryName;
  std::unique_ptr<tagPICategoryCtrlBlk> m_pPICategoryCtrlBlk;
  std::map<std::wstring, CPIClass*> m_mapPIClassDisplayNames;
  std::map<int, CPIClass*> m_mapPIClassEnums;
  // Owns every class and its configuration record, in document order.
  std::list<std::pair<std::unique_ptr<tagCPIClassCtrBlk>, std::unique_ptr<CPIClass>>>
      m_mapPIClassCtrls;
  std::wstring m_sLanguage;
  bool m_bWriter = false;
  std::unique_ptr<ExAppCrashCheck> m_pAppCrashCheck;
  bool m_bWriterCrashed = false;
  std::wstring m_sQueryModel;
  std::wstring m_sQueryBaseURL;
};

}  // namespace perfmon
