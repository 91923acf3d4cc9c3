// Performance category: the category file, its classes and its crash check (see CPICategory.h).
#include "perfmon/CPICategory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cwctype>

#include "perfmon/DOMParserHelper.h"
#include "perfmon/PITrace.h"
#include "perfmon/PIUtil.h"

namespace perfmon {

using xercesc::DOMNode;

namespace {

// Decimal value of an attribute: narrowed, signed, no digits giving 0.
int decimal(const std::wstring& text) {
  // strtol stops at the first non-digit: "12abc" gives 12, and "" or "abc" gives 0.
  return static_cast<int>(std::strtol(do_cast(text).c_str(), nullptr, 10));
}

// Only spaces are trimmed, not tabs or newlines; an all-blank or empty text gives an empty string.
std::wstring trimBlanks(const std::wstring& text) {
  const std::size_t first = text.find_first_not_of(L' ');
  if (first == std::wstring::npos) {
    return {};
  }
  // For "  ab " the first kept index is 2 and the last is 3, so the substring has length 3 - 2 + 1
  // = 2, "ab".
  return text.substr(first, text.find_last_not_of(L' ') - first + 1);
}

// The value starts empty, so a missing attribute gives an empty string.
std::wstring attribute(DOMParserHelper& parser, DOMNode* node, const wchar_t* name) {
  std::wstring value;
  parser.getNodeAttribute(node, name, value);
  return value;
}

// DisplayName, help text and language code from an element's first DisplayInfo child.
void readDisplayInfo(DOMParserHelper& parser, DOMNode* node, int language, wchar_t* displayName,
                     wchar_t* help, int& languageCode) {
  // Only the first DisplayInfo child counts; with none, the caller's display name, help and
  // language code keep whatever they held.
  std::list<DOMNode*> infos;
  parser.getChildrenOfName(node, std::wstring(L"DisplayInfo"), infos, false);
  if (infos.empty()) {
    return;
  }
  // The display name is trimmed of spaces but the help text is not; both are capped at 1024 wide
  // characters.
  name_copyW(displayName, trimBlanks(attribute(parser, infos.front(), L"DisplayName")).c_str(),
             1024);
  name_copyW(help, attribute(parser, infos.front(), L"HelpText").c_str(), 1024);
  // The language code comes from the category's Language attribute, not from the DisplayInfo
  // element.
  languageCode = language;
}

}  // namespace

CPICategory::CPICategory() : m_pPICategoryCtrlBlk(std::make_unique<tagPICategoryCtrlBlk>()) {}

CPICategory::~CPICategory() { destroy(); }

// The lock and shared-memory names are built from the trimmed, normalised category name, so all
// processes that name the category the same way share one crash check.
void CPICategory::makeCrashCheck() {
  std::wstring trimmed = trimBlanks(m_sCategoryName);
  m_sNormalizedCategoryName = normalizeString(trimmed);
  const std::string base = do_cast(L"/dev/shm/Category_" + m_sNormalizedCategoryName + L"_Mutex");
  m_pAppCrashCheck = std::make_unique<ExAppCrashCheck>(m_bWriter, base + "_crash_checker",
                                                       base + "_crash_checker_mmf");
  if (m_bWriter) {
    // The writer checks whether its own previous run ended without a clean stop; a reader checks
    // the same through the shared heartbeat area.
    m_bWriterCrashed = m_pAppCrashCheck->isWriterCrashed(true);
  } else {
    m_bWriterCrashed = m_pAppCrashCheck->ReaderSideCheck_WriterCrash(true, false);
  }
  PI_TRACE(PI_TRACE_LEVEL_ERROR,
           m_bWriter ? L"{Debug infomation}: look from writer side, writer crashed last time : %ls"
                     : L"{Debug infomation}: look from reader side, writer crashed last time : %ls",
           m_bWriterCrashed ? L"true" : L"false");
}

// The crash check is made only on the first init; a later init after destroy builds it again,
// because destroy resets it.
int CPICategory::init(const std::wstring& name, const std::wstring& xmlFile, bool writer,
                      int enableFlag) {
  PI_TRACE(PI_TRACE_LEVEL_DETAILED, L"----> %ls", L"CPICategory::init()");
  PI_TRACE(PI_TRACE_LEVEL_DETAILED, L"name:%ls, xmlfile :%ls", name.c_str(), xmlFile.c_str());
  m_sCategoryName = name;
  m_sCategoryXmlFileName = xmlFile;
  m_bWriter = writer;
  m_nEnableFlag = enableFlag;
  // Skipped when a crash check already exists, so calling init twice does not replace the one the
  // classes point to.
  if (!m_pAppCrashCheck) {
    makeCrashCheck();
  }
  const int result = loadXmlFile();
  if (result != 0) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "Fatal Error, CPICategory::init() loadxmlfile failed, errorno=%d", errno);
    return result;
  }
  // Only the writing process creates the class areas; readers just load the definitions.
  if (m_bWriter) {
    // createMMF throws when an area cannot be created; that reaches statsInit's caller.
    for (auto& [config, piClass] : m_mapPIClassCtrls) {
      piClass->createMMF();
    }
  }
  // Set only after the XML loaded and, for a writer, every area was created; all lookups return
  // nothing until then.
  m_bInitialized = true;
  return result;
}

int CPICategory::loadXmlFile() {
  CPITraceScope scope(PI_TRACE_LEVEL_DETAILED, L"CPICategory::loadXmlFile()");
  // A second load would add every class again, so it is refused with kCategoryAlreadyLoaded.
  if (m_bInitialized) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR, "CPICategory has already loaded xml file!!!");
    return kCategoryAlreadyLoaded;
  }
  PI_TRACE(PI_TRACE_LEVEL_DETAILED, L"CPICategory::loadXmlFile() Category: [%ls] xmlfile: [%ls] ",
           m_sCategoryName.c_str(), m_sCategoryXmlFileName.c_str());
  const std::string path = storeFilePath(do_cast(m_sCategoryXmlFileName));
  struct stat info {};
  // A missing path, or a directory or other non-regular file, is refused before the parser is
  // opened.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR, L"ERROR, xmlfile [%ls] for category[%ls] is not there!!!",
             m_sCategoryXmlFileName.c_str(), m_sCategoryName.c_str());
    return -1;
  }
  DOMParserHelper parser;
  const int parsed = parser.init(path.c_str(), 1);
  if (parsed != 0) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR, L"Fatal Error, xmlfile [%ls] could not opened, errorno=%d",
             m_sCategoryXmlFileName.c_str(), errno);
    return parsed;
  }
  DOMNode* root = parser.getRootNode();
  if (root == nullptr) {
    return -1;
  }
  const std::wstring fileCategory = attribute(parser, root, L"CategoryName");
  // The file's CategoryName must match the name the caller gave, ignoring letter case; otherwise
  // nothing is loaded.
  if (!equalsNoCase(fileCategory, m_sCategoryName)) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             L"Fatal Error, category name does not match: in PISTore.xml[%ls], here it is [%ls]",
             m_sCategoryName.c_str(), fileCategory.c_str());
    return -1;
  }
  m_sLanguage = attribute(parser, root, L"Language");
  m_sQueryModel = attribute(parser, root, L"Model");
  m_sQueryBaseURL = attribute(parser, root, L"BaseURL");
  const int language = decimal(m_sLanguage);

  std::list<DOMNode*> classes;
  parser.getChildrenOfName(root, std::wstring(L"PIClass"), classes, false);
  m_pPICategoryCtrlBlk->m_nNumOfPIClass = static_cast<int>(classes.size());
  // The creator id is this process's pid, in a reader as well as in the writer.
  m_pPICategoryCtrlBlk->m_nCreatorID = static_cast<int>(::getpid());
  for (DOMNode* node : classes) {
    auto config = std::make_unique<tagCPIClassCtrBlk>();
    config->m_nClassEnum =
        static_cast<std::uint32_t>(decimal(attribute(parser, node, L"ClassEnum")));
    config->m_nClassId = static_cast<std::uint32_t>(decimal(attribute(parser, node, L"ClassId")));
    name_copyW(config->m_szClassName, attribute(parser, node, L"ClassName").c_str(), 256);
    // Only HasInstance equal to "true" in any case gives a multi-instance class; otherwise the
    // class is a singleton with an initial size of 1 and no growth.
    const bool many = equalsNoCase(attribute(parser, node, L"HasInstance"), L"true");
    config->m_bSingleton = !many;
    config->m_nNumOfInstanceInitialSize =
        many ? static_cast<std::uint32_t>(decimal(attribute(parser, node, L"InitialSize"))) : 1;
    config->m_nNumOfInstanceIncrementalSize =
        many ? static_cast<std::uint32_t>(decimal(attribute(parser, node, L"IncrementalSize"))) : 0;
    // The per-class thread mutex is used unless LockType is "NoLock" in any case; a missing
    // LockType means locked.
    config->m_bThreadLock = !equalsNoCase(attribute(parser, node, L"LockType"), L"NoLock");
    readDisplayInfo(parser, node, language, config->m_szDisplayName, config->m_szDisplayhelp,
                    config->m_languageCode);
    std::list<DOMNode*> counters;
    parser.getChildrenOfName(node, std::wstring(L"PICounter"), counters, false);
    config->m_nNumOfCounters = static_cast<std::uint32_t>(counters.size());

    // The class keeps a raw pointer to config; moving the unique_ptr into the list at the end
    // keeps that address valid.
    auto piClass =
        std::make_unique<CPIClass>(this, m_sCategoryName, config.get(), m_pAppCrashCheck.get());
    CPIClass* raw = piClass.get();
    // emplace keeps the first class for a repeated display name or enum, so a later duplicate is
    // reachable only through m_mapPIClassCtrls.
    m_mapPIClassDisplayNames.emplace(config->m_szDisplayName, raw);
    m_mapPIClassEnums.emplace(static_cast<int>(config->m_nClassEnum), raw);
    for (DOMNode* counterNode : counters) {
      auto def = std::make_unique<_tagCPICounterDef>();
      def->m_nCounterId =
          static_cast<std::uint32_t>(decimal(attribute(parser, counterNode, L"CounterId")));
      name_copyW(def->m_szCounterName, attribute(parser, counterNode, L"CounterName").c_str(), 256);
      readDisplayInfo(parser, counterNode, language, def->m_szDisplayName, def->m_szDisplayHelp,
                      def->m_languageCode);
      // Counter definitions are added in document order; the class derives each one's index from
      // its id.
      raw->addPICounterDef(std::move(def));
    }
    m_mapPIClassCtrls.emplace_back(std::move(config), std::move(piClass));
  }
  scope.end_trace();
  return 0;
}

CPIClass* CPICategory::getPIClassByEnum(int classEnum) const {
  if (!m_bInitialized) {
    return nullptr;
  }
  auto it = m_mapPIClassEnums.find(classEnum);
  return it != m_mapPIClassEnums.end() ? it->second : nullptr;
}

CPIClass* CPICategory::getPIClassByDisplayName(const std::wstring& name) const {
  if (!m_bInitialized) {
    return nullptr;
  }
  auto it = m_mapPIClassDisplayNames.find(name);
  return it != m_mapPIClassDisplayNames.end() ? it->second : nullptr;
}

int CPICategory::getPIClassSet(std::list<tagPIClassNameId>& list) const {
  if (!m_bInitialized) {
    return kCategoryClassSetNotInitialised;
  }
  // A category not fully enabled reports no classes but still succeeds.
  if (m_nEnableFlag != 1) {
    return 0;
  }
  // Classes are listed in ascending enum order, not document order.
  for (const auto& [classEnum, piClass] : m_mapPIClassEnums) {
    tagPIClassNameId entry{};
    piClass->getDisplayName(entry.classDisplayName, 1024);
    entry.classEnum = piClass->getClassEnum();
    entry.classId = piClass->getClassId();
    list.push_back(entry);
  }
  return 0;
}

int CPICategory::getCreatorPid() const {
  return m_bInitialized ? m_pPICategoryCtrlBlk->m_nCreatorID : kCategoryNotInitialised;
}

// Like getPIClassSet, reports 0 classes unless the enable flag is exactly 1.
int CPICategory::getNumOfPIClass() const {
  return m_bInitialized && m_nEnableFlag == 1 ? m_pPICategoryCtrlBlk->m_nNumOfPIClass : 0;
}

bool CPICategory::isWebQuery(std::wstring& url) const {
  // Only the "http-pull" model, in any case, gives a URL; url is left untouched otherwise.
  if (!m_bInitialized || !equalsNoCase(m_sQueryModel, L"http-pull")) {
    return false;
  }
  url = m_sQueryBaseURL;
  return true;
}

int CPICategory::dump(bool includeInstances) {
  CPITraceScope scope(PI_TRACE_LEVEL_DETAILED, L"CPICategory::dump()");
  if (!m_bInitialized) {
    PI_TRACE(PI_TRACE_LEVEL_NONE, "CPICategory Not initalized!!");
    scope.end_trace();
    return -1;
  }
  // Without a crash check the heartbeat is reported as 0.
  const std::uint32_t heartbeat = m_pAppCrashCheck ? m_pAppCrashCheck->readHeartBeat() : 0;
  PI_TRACE(PI_TRACE_LEVEL_NONE,
           "CPICategory CreatorId=%d NumOfPIClass = %d heartbeat = %ld enable_flag=%d",
           m_pPICategoryCtrlBlk->m_nCreatorID, m_pPICategoryCtrlBlk->m_nNumOfPIClass,
           static_cast<long>(heartbeat), m_nEnableFlag);
  PI_TRACE(PI_TRACE_LEVEL_NONE, L"Writer crashed last time : %ls",
           m_bWriterCrashed ? L"true" : L"false");
  PI_TRACE(PI_TRACE_LEVEL_NONE, L" Name = %ls Language = %ls FilePath= %ls",
           m_sCategoryName.c_str(), m_sLanguage.c_str(), m_sCategoryXmlFileName.c_str());
  for (auto& [config, piClass] : m_mapPIClassCtrls) {
    piClass->dump(includeInstances, false);
  }
  scope.end_trace();
  return 0;
}

int CPICategory::destroy() {
  // The lookup maps hold raw pointers into the classes, so they are emptied before the classes are
  // destroyed.
  m_mapPIClassDisplayNames.clear();
  m_mapPIClassEnums.clear();
  // Classes first: they refer to their configuration records and to the crash check.
  for (auto& [config, piClass] : m_mapPIClassCtrls) {
    piClass.reset();
  }
  m_mapPIClassCtrls.clear();
  m_pAppCrashCheck.reset();
  // Clearing the flag lets a later init load the XML again.
  m_bInitialized = false;
  return 0;
}

}  // namespace perfmon
