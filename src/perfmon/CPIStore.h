// The counter store: the process's view of the platform's performance categories. It reads the
// store index "/usr/local/vx/conf/PIStore.xml" (categories, their files, enable flags, product
// filter, trace switches) and loads the categories a process opens: the writer-side store one
// category per statsInit, the reader-side store every listed category. CPISTOREBase holds one of
// each per process. Changed only under the writer interface's init mutex.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>

#include "perfmon/CPICategory.h"
#include "perfmon/LRUCacheManager.h"

namespace perfmon {

class ITrace;

inline constexpr const char* kPIStoreFolder = "/usr/local/vx/conf/";
inline constexpr const char* kPIStoreIndexName = "PIStore.xml";
inline constexpr int kStoreNotInitialised = -2020;

struct tagCategoryInfoBlk {
  std::wstring sCategoryName;
  std::wstring sCategoryXmlFileName;
  bool bLoaded = false;
  pid_t nLoadtid = 0;
  int nEnableFlag = 1;
  std::unique_ptr<CPICategory> pPICategory;
};

class CPIStore {
 public:
  CPIStore() = default;
  virtual ~CPIStore();
  CPIStore(const CPIStore&) = delete;
  CPIStore& operator=(const CPIStore&) = delete;

  int writeInit(const std::wstring& categoryName, ITrace* trace);
  int readInit();
  // Throws a text when the index cannot be read or parsed.
  int loadXmlIndexFile();
  CPICategory* loadPICategory(tagCategoryInfoBlk& entry);
  int get_system_profile();
  int get_pi_config_flag(const std::wstring& productId);

  bool isInitDone() const { return m_bInitialized; }
  CPICategory* getCurrentActiveCategory() const {
    return m_bInitialized ? m_pCurrentActivePICategory : nullptr;
  }
  std::wstring getCurrentActiveCategoryName() const { return m_sCurrentActiveCategoryName; }
  int getNumOfActiveCategories() const { return m_nNumofActiveCategories; }
  int getNumOfPICategory() const;
  CPICategory* getPICategory(const std::wstring& name) const;
  int getPIcategoryNames(std::list<std::wstring>& names) const;
  bool isCategoryInited(const char* name, bool printError) const;
  CPIClass* getPIClassByEnum(int classEnum);
  CPIClass* getPIClassByDisplayName(const std::wstring& name);
  int dump(bool includeInstances);
  int destroy();

  bool m_bManagedDestroy = false;

 private:
  int loadIndexIfNeeded();

  int m_nBoxConfig = 3;
  bool m_bInitialized = false;
  bool m_bWriter = false;
  CPICategory* m_pCurrentActivePICategory = nullptr;
  std::wstring m_sCurrentActiveCategoryName;
  int m_nNumofActiveCategories = 0;
  std::map<std::wstring, tagCategoryInfoBlk> m_mapPICategoryNames;
  std::map<std::wstring, std::wstring> m_mapPIClassLists;
  LRUCacheManager<std::wstring, CPIClass, 100> m_CacheMgrForPIClassByDisplayName;
  LRUCacheManager<int, CPIClass, 100> m_CacheMgrForPIClassByEnum;
};

// The two stores of the process; created on first use, destroyed at process exit.
class CPISTOREBase {
 public:
  static CPISTOREBase& instance();
  CPIStore* g_PIStoreWriterSide() { return m_writer.get(); }
  CPIStore* g_PIStoreReaderSide() { return m_reader.get(); }

 private:
  CPISTOREBase();
  std::unique_ptr<CPIStore> m_writer;
  std::unique_ptr<CPIStore> m_reader;
};

}  // namespace perfmon
