// The counter store index and its categories (see CPIStore.h).
#include "perfmon/CPIStore.h"

#include <cerrno>
#include <cstdlib>
#include <cwctype>
#include <optional>

#include "perfmon/DOMParserHelper.h"
#include "perfmon/PITrace.h"
#include "perfmon/PIUtil.h"
#include "perfmon/ProductInfo.h"

namespace perfmon {

using xercesc::DOMNode;

namespace {

// A switch is on unless its attribute says "false" in any case.
bool switchOn(DOMParserHelper& parser, DOMNode* node, const wchar_t* name) {
  std::wstring value;
  // getNodeAttribute returns nonzero when the attribute is missing, so an absent switch also
  // counts as on; only a present value equal to "false" turns it off.
  return parser.getNodeAttribute(node, name, value) != 0 || !equalsNoCase(value, L"false");
}

std::wstring categoryFilePath(const std::wstring& value) {
  // A value with any forward or back slash is used as given. A bare file name is put under the
  // store folder, so "cpu.xml" becomes "/usr/local/vx/conf/cpu.xml".
  if (value.find_first_of(L"/\\") != std::wstring::npos) {
    return value;
  }
  return do_cast(std::string(kPIStoreFolder)) + value;
}

}  // namespace

CPISTOREBase& CPISTOREBase::instance() {
  // Function-local static: built on the first call to instance() and destroyed at process exit,
  // together with both stores it owns.
  static CPISTOREBase store;
  return store;
}

CPISTOREBase::CPISTOREBase()
    : m_writer(std::make_unique<CPIStore>()), m_reader(std::make_unique<CPIStore>()) {}

CPIStore::~CPIStore() {
  // When the public m_bManagedDestroy flag is set, the destructor skips destroy(). destroy()
  // itself does nothing on a store that was never initialised.
  if (!m_bManagedDestroy) {
    destroy();
  }
}

// The profile is cached in m_nBoxConfig, where 3 means undetermined. The value is never 3 after
// the first call, so the install API is queried once per store. The result is 0 or 1 for the two
// recognised standalone products, and 2 for co-resident.
int CPIStore::get_system_profile() {
  if (m_nBoxConfig != 3) {
    return m_nBoxConfig;
  }
  try {
    ProductInfo* info = productInfo();
    if (info == nullptr) {
      throw "no product information";
    }
    if (info->isDeployedCoresident()) {
      m_nBoxConfig = 2;
      PI_TRACE(PI_TRACE_LEVEL_ERROR,
               "[CRITIAL INFO]: platform install api isDeployedCoresident()= true");
    } else if (info->isDeployedStandalone()) {
      PI_TRACE(PI_TRACE_LEVEL_ERROR,
               "[CRITIAL INFO]: platform install api isDeployedStandalone()= true");
      // Only the first listed product is examined. A name that is neither recognised one leaves 3,
      // which later becomes 0.
      if (const std::optional<std::string> product = info->firstProduct()) {
        const std::wstring wide = do_cast(*product);
        PI_TRACE(PI_TRACE_LEVEL_ERROR, L"[CRITIAL INFO]: platform install api prods[%d]=%ls", 0,
                 wide.c_str());
        if (equalsNoCase(wide, L"Telvane")) {
          m_nBoxConfig = 0;
        } else if (equalsNoCase(wide, L"OrvixConnection")) {
          m_nBoxConfig = 1;
        }
      }
    }
  } catch (...) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR, "Platform Install API has fatal error!!!");
  }
  PI_TRACE(PI_TRACE_LEVEL_ERROR,
           "[CRITIAL INFO]: Platform Box Configuration :%d (0: Telvane, 1: OrvixConnection, 2: "
           "co-resident, 3: undetermined)",
           m_nBoxConfig);
  // An undetermined profile falls back to 0 and is stored. This is how the cache above stops later
  // calls from asking again.
  if (m_nBoxConfig == 3) {
    m_nBoxConfig = 0;
  }
  return m_nBoxConfig;
}

// Returns 0 to disable and 1 to enable. Each known product is disabled only on a box configured
// for the other product, so profile 2 enables both. For example, on profile 1 the first product
// gives 0 and the second gives 1. An empty or unknown product id always gives 1.
int CPIStore::get_pi_config_flag(const std::wstring& productId) {
  const int profile = get_system_profile();
  if (equalsNoCase(productId, L"Telvane")) {
    return profile == 1 ? 0 : 1;
  }
  if (equalsNoCase(productId, L"OrvixConnection")) {
    return profile == 0 ? 0 : 1;
  }
  return 1;
}

int CPIStore::loadXmlIndexFile() {
  PI_TRACE(PI_TRACE_LEVEL_DETAILED, "CPIStore::loadXmlIndexFile()");
  // This guard applies only to a store that is already initialised. loadIndexIfNeeded calls this
  // method only while the category map is empty.
  if (m_bInitialized) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "CPICategory::loadXmlIndexFile() is already loaded and initialized!!!");
    return -1;
  }
  const std::string path = storeFilePath(std::string(kPIStoreFolder) + kPIStoreIndexName);
  DOMParserHelper parser;
  // Encoding 0 keeps the parser's own encoding detection; only 1 forces UTF-8. A failed open or
  // parse throws rather than returning.
  if (parser.init(path.c_str(), 0) != 0) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR, "Fatal Error, XmlIndexFile [%s] could  not be opened,errorno=%d",
             path.c_str(), errno);
    // The text must outlive the throw: keep it in a static buffer.
    static thread_local std::string text;
    text =
        "Intended Fatal Error, CPIStore::loadXmlIndexFile() failed, please make sure the xml "
        "file is there : " +
        path;
    // Callers that catch this get a pointer into the thread's buffer. The next failure on the same
    // thread overwrites that text.
    throw text.c_str();
  }
  DOMNode* root = parser.getRootNode();
  if (root == nullptr) {
    return -1;
  }
  std::list<DOMNode*> lists;
  // The search is not recursive, so only direct children of the root are found. Only the first
  // CategoryList is used.
  parser.getChildrenOfName(root, std::wstring(L"CategoryList"), lists, false);
  if (lists.empty()) {
    return -1;
  }
  DOMNode* categoryList = lists.front();
  // The trace switches are set before the categories are read, so the traces in the loop below
  // already obey them.
  CPITraceBase::instance().setSwitches(switchOn(parser, categoryList, L"Trace"),
                                       switchOn(parser, categoryList, L"DetailedTrace"),
                                       switchOn(parser, categoryList, L"StandaloneFileTrace"));
  std::list<DOMNode*> categories;
  parser.getChildrenOfName(categoryList, std::wstring(L"Category"), categories, false);
  for (DOMNode* node : categories) {
    // EnableFlag defaults to "1" when absent. The other attributes stay empty if missing; an empty
    // ProductID then yields product flag 1.
    std::wstring name, file, flag = L"1", product;
    parser.getNodeAttribute(node, L"Name", name);
    parser.getNodeAttribute(node, L"XmlFilePath", file);
    parser.getNodeAttribute(node, L"EnableFlag", flag);
    parser.getNodeAttribute(node, L"ProductID", product);
    const int productFlag = get_pi_config_flag(product);
    // Conversion is base 10, so a non-numeric flag such as "abc" reads as 0 and disables the
    // category. Values outside 0..3, such as "7" or "-1", are reset to 1 below.
    int value = static_cast<int>(std::strtol(do_cast(flag).c_str(), nullptr, 10));
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             L"Important info only, Category[%ls]: productid_enable_flag=%d, system_enable_flag=%d",
             name.c_str(), productFlag, value);
    if (value < 0 || value > 3) {
      value = 1;
    }
    tagCategoryInfoBlk entry;
    entry.sCategoryName = name;
    entry.sCategoryXmlFileName = categoryFilePath(file);
    // The product filter overrides the file: a product flag of 0 forces the category off whatever
    // EnableFlag says.
    entry.nEnableFlag = productFlag == 1 ? value : 0;
    // try_emplace keeps the first entry for a repeated Name and silently drops later ones.
    m_mapPICategoryNames.try_emplace(name, std::move(entry));
  }
  return 0;
}

int CPIStore::loadIndexIfNeeded() {
  // A non-empty map means the index was read before, so the method returns 0 without touching
  // m_bInitialized. Exceptions thrown by loadXmlIndexFile pass through to the caller.
  if (!m_mapPICategoryNames.empty()) {
    return 0;
  }
  const int result = loadXmlIndexFile();
  if (result != 0) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR, "Fatal Error, loadXmlIndexFile() failed,errorno=%d", errno);
    m_bInitialized = false;
    return result;
  }
  PI_TRACE(PI_TRACE_LEVEL_DETAILED, "CPIStore::loadXmlIndexFile() successed!!");
  m_bInitialized = true;
  return 0;
}

CPICategory* CPIStore::loadPICategory(tagCategoryInfoBlk& entry) {
  // An entry that already has a category object is refused with nullptr. This includes one whose
  // earlier init failed, so that entry is never retried.
  if (entry.pPICategory) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "CPIStore::loadPICategory() failed: pPICategory!=NULL, it was alredy loaded!!");
    return nullptr;
  }
  // m_bWriter must already be set, because it is passed to the category's init. Both writeInit and
  // readInit set it before calling here.
  entry.pPICategory = std::make_unique<CPICategory>();
  if (entry.pPICategory->init(entry.sCategoryName, entry.sCategoryXmlFileName, m_bWriter,
                              entry.nEnableFlag) == 0) {
    entry.bLoaded = true;
  }
  // The pointer is returned even when init failed. In that case bLoaded stays false, so a non-null
  // result alone does not mean the category loaded.
  return entry.pPICategory.get();
}

int CPIStore::writeInit(const std::wstring& categoryName, ITrace*) {
  PI_TRACE(PI_TRACE_LEVEL_DETAILED, L"----> %ls", L"CPIStore::writeInit");
  PI_TRACE(PI_TRACE_LEVEL_DETAILED, L"CategoryName(%ls)", categoryName.c_str());
  // The mode is set before the index loads so that the category init below sees writer mode.
  m_bWriter = true;
  const int loaded = loadIndexIfNeeded();
  if (loaded != 0) {
    return loaded;
  }
  auto it = m_mapPICategoryNames.find(categoryName);
  if (it == m_mapPICategoryNames.end()) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR, L" Category name [%ls] could not be found in XmlIndexFile.",
             categoryName.c_str());
    return -1;
  }
  tagCategoryInfoBlk& entry = it->second;
  // A second writeInit for the same category returns 0 and does not bump the active count.
  if (entry.bLoaded) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             L"[CRITIAL INFO]: category %ls was already loaded, no need to load again!!",
             categoryName.c_str());
    return 0;
  }
  if (CPICategory* category = loadPICategory(entry)) {
    // The first category opened by this store becomes the current active one; later categories
    // never replace it. The count includes categories whose init failed but whose object was
    // created.
    if (m_pCurrentActivePICategory == nullptr) {
      m_pCurrentActivePICategory = category;
      m_sCurrentActiveCategoryName = categoryName;
    }
    ++m_nNumofActiveCategories;
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             L"[SIGNIFICANT INFO]Category Name: %ls file: %ls enbled_flag: %d",
             entry.sCategoryName.c_str(), entry.sCategoryXmlFileName.c_str(), entry.nEnableFlag);
  } else {
    PI_TRACE(PI_TRACE_LEVEL_ERROR, L"Fatal Error, writeinit() loadPICategory(%ls) failed",
             categoryName.c_str());
  }
  // The method returns 0 once the category was found, even if loadPICategory failed.
  return 0;
}

int CPIStore::readInit() {
  PI_TRACE(PI_TRACE_LEVEL_DETAILED, L"----> %ls", L"CPIStore::readInit()");
  m_bWriter = false;
  const int loaded = loadIndexIfNeeded();
  if (loaded != 0) {
    return loaded;
  }
  for (auto& [name, entry] : m_mapPICategoryNames) {
    // Every listed category not yet loaded is opened. Entries left with a failed object from an
    // earlier init are reported and skipped. Unlike writeInit, this path does not set the active
    // category or the count.
    if (!entry.bLoaded && loadPICategory(entry) == nullptr) {
      PI_TRACE(PI_TRACE_LEVEL_ERROR, L"Fatal Error, readinit() loadPICategory(%ls) failed",
               name.c_str());
    }
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             L"[SIGNIFICANT INFO]Category Name: %ls file: %ls enbled_flag: %d",
             entry.sCategoryName.c_str(), entry.sCategoryXmlFileName.c_str(), entry.nEnableFlag);
  }
  return 0;
}

int CPIStore::getNumOfPICategory() const {
  // kStoreNotInitialised (-2020) cannot be confused with a count, which is never negative.
  return m_bInitialized ? static_cast<int>(m_mapPICategoryNames.size()) : kStoreNotInitialised;
}

CPICategory* CPIStore::getPICategory(const std::wstring& name) const {
  if (!m_bInitialized) {
    return nullptr;
  }
  auto it = m_mapPICategoryNames.find(name);
  // This returns nullptr for an unknown name or a category never opened. It can return an object
  // whose init failed; check isCategoryInited for that.
  return it != m_mapPICategoryNames.end() ? it->second.pPICategory.get() : nullptr;
}

int CPIStore::getPIcategoryNames(std::list<std::wstring>& names) const {
  if (!m_bInitialized) {
    return kStoreNotInitialised;
  }
  // Names are appended to whatever the list already holds, in the map's sorted key order.
  for (const auto& [name, entry] : m_mapPICategoryNames) {
    names.push_back(name);
  }
  return 0;
}

bool CPIStore::isCategoryInited(const char* name, bool printError) const {
  if (!m_bInitialized || name == nullptr) {
    return false;
  }
  const std::wstring wide = do_cast(std::string(name));
  auto it = m_mapPICategoryNames.find(wide);
  if (it == m_mapPICategoryNames.end()) {
    if (printError) {
      PI_TRACE(PI_TRACE_LEVEL_ERROR, L"Category name [%ls] is NOT found in loaded XmlIndexFile.",
               wide.c_str());
    }
    return false;
  }
  // The answer is true only for a category whose init succeeded, not merely one that is listed or
  // has an object.
  return it->second.bLoaded;
}

CPIClass* CPIStore::getPIClassByEnum(int classEnum) {
  if (!m_bInitialized) {
    return nullptr;
  }
  // Hits come from the cache. On a miss, categories are scanned in name order and the first match
  // wins and is cached. Misses are not cached, so a repeated miss scans every loaded category
  // again.
  if (CPIClass* cached = m_CacheMgrForPIClassByEnum.find(classEnum)) {
    return cached;
  }
  for (auto& [name, entry] : m_mapPICategoryNames) {
    if (entry.pPICategory) {
      if (CPIClass* found = entry.pPICategory->getPIClassByEnum(classEnum)) {
        m_CacheMgrForPIClassByEnum.insert(classEnum, found);
        return found;
      }
    }
  }
  return nullptr;
}

CPIClass* CPIStore::getPIClassByDisplayName(const std::wstring& name) {
  if (!m_bInitialized) {
    return nullptr;
  }
  // The same cache-then-scan scheme as getPIClassByEnum, keyed by display name.
  if (CPIClass* cached = m_CacheMgrForPIClassByDisplayName.find(name)) {
    return cached;
  }
  for (auto& [category, entry] : m_mapPICategoryNames) {
    if (entry.pPICategory) {
      if (CPIClass* found = entry.pPICategory->getPIClassByDisplayName(name)) {
        m_CacheMgrForPIClassByDisplayName.insert(name, found);
        return found;
      }
    }
  }
  return nullptr;
}

int CPIStore::dump(bool includeInstances) {
  CPITraceScope scope(PI_TRACE_LEVEL_DETAILED, L"CPIStore::dump()");
  if (!m_bInitialized) {
    PI_TRACE(PI_TRACE_LEVEL_NONE, "CPIStore Not initalized!!");
    // The scope is ended explicitly on both return paths.
    scope.end_trace();
    return -1;
  }
  PI_TRACE(PI_TRACE_LEVEL_NONE, "CPIStore NumOfPICategory = %d",
           static_cast<int>(m_mapPICategoryNames.size()));
  for (auto& [name, entry] : m_mapPICategoryNames) {
    PI_TRACE(PI_TRACE_LEVEL_NONE, L"\r\nCategory Name: %ls file: %ls enbled_flag: %d", name.c_str(),
             entry.sCategoryXmlFileName.c_str(), entry.nEnableFlag);
    if (entry.pPICategory) {
      entry.pPICategory->dump(includeInstances);
    } else if (m_bWriter) {
      PI_TRACE(PI_TRACE_LEVEL_NONE,
               "Not the active Category in the write mode, thus not loaded and can not be dumped");
    }
  }
  scope.end_trace();
  return 0;
}

int CPIStore::destroy() {
  if (!m_bInitialized) {
    return -1;
  }
  // The caches point into the categories: empty them before the classes go.
  m_CacheMgrForPIClassByDisplayName.clear();
  m_CacheMgrForPIClassByEnum.clear();
  for (auto& [name, entry] : m_mapPICategoryNames) {
    entry.pPICategory.reset();
  }
  m_mapPICategoryNames.clear();
  m_mapPIClassLists.clear();
  m_pCurrentActivePICategory = nullptr;
  m_nNumofActiveCategories = 0;
  m_bInitialized = false;
  return 0;
}

}  // namespace perfmon
