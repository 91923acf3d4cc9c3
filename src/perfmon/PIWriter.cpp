// The writer interface of the counter store (see PIWriter.h).
#include "perfmon/PIWriter.h"

#include <cerrno>
#include <mutex>
#include <string>

#include "perfmon/CPIStore.h"
#include "perfmon/PITrace.h"
#include "perfmon/PIUtil.h"

namespace perfmon {

namespace {

// Serialises statsInit, statsDestroy and both category checks. Being recursive, it lets a thread
// that already holds it lock it again without deadlocking.
std::recursive_mutex g_PIStoreInitMutex;

// The writer-side store can be null. Each caller checks for that before using it.
CPIStore* writerStore() { return CPISTOREBase::instance().g_PIStoreWriterSide(); }

// Used only to label traced parameters. Any value outside the six single actions is traced as
// UNKNOWN_ACTION.
const wchar_t* actionName(int action) {
  switch (action) {
    case CREATE_INSTANCE:
      return L"CREATE_INSTANCE";
    case DELETE_INSTANCE:
      return L"DELETE_INSTANCE";
    case INCREMENT:
      return L"INCREMENT";
    case DECREMENT:
      return L"DECREMENT";
    case SET_VALUE:
      return L"SET_VALUE";
    case CLEAR:
      return L"CLEAR";
    default:
      return L"UNKNOWN_ACTION";
  }
}

// The bulk enum has no values 0 or 1, so CREATE_INSTANCE and DELETE_INSTANCE values in a batch are
// traced as UNKNOWN_ACTION.
const wchar_t* bulkActionName(int action) {
  switch (action) {
    case BULK_INCREMENT:
      return L"BULK_INCREMENT";
    case BULK_DECREMENT:
      return L"BULK_DECREMENT";
    case BULK_SET_VALUE:
      return L"BULK_SET_VALUE";
    case BULK_CLEAR:
      return L"BULK_CLEAR";
    default:
      return L"UNKNOWN_ACTION";
  }
}

// Lets the trace and exception paths print a null caller string as "null" instead of dereferencing
// it.
std::wstring shown(const char* text) {
  return text != nullptr ? do_cast(std::string(text)) : L"null";
}

// Checks three conditions in order: the category exists, its init is done, and writing is enabled.
// The first one that fails is traced and gives false, so a category is used only if it passes all
// three.
bool checkWritingCategoryImpl_(CPICategory* category, const std::wstring& name) {
  if (category == nullptr) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             L"::checkWritingCategoryImpl_() FATAL, not active category (%ls), this process is not "
             L"a updater",
             name.c_str());
    return false;
  }
  if (!category->isInitDone()) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             L"::checkWritingCategoryImpl_() Fatal error,category(%ls) is not  initialized",
             name.c_str());
    return false;
  }
  if (!category->isWriteEnabled()) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             L"::checkWritingCategoryImpl_() Fatal error,category(%ls) is configured update",
             name.c_str());
    return false;
  }
  return true;
}

// The store is resolved under the init mutex: a statsInit on another thread may be changing it
// (docs/design.md §7). The mutex is not held while the class works.
CPICategory* checkWritingCategory() {
  std::scoped_lock lock(g_PIStoreInitMutex);
  CPIStore* store = writerStore();
  // A null store and a store whose init is not done are treated alike: no category is returned and
  // nothing is changed.
  if (store == nullptr || !store->isInitDone()) {
    PI_TRACE(
        PI_TRACE_LEVEL_ERROR,
        "::checkWritingCategory() Fatal error,statsInit is not called or initialization failed");
    return nullptr;
  }
  // The default family always works on the store's current active category; no name is involved.
  CPICategory* category = store->getCurrentActiveCategory();
  return checkWritingCategoryImpl_(category, store->getCurrentActiveCategoryName()) ? category
                                                                                    : nullptr;
}

CPICategory* checkWritingCategoryExt(const std::wstring& name) {
  std::scoped_lock lock(g_PIStoreInitMutex);
  CPIStore* store = writerStore();
  if (store == nullptr || !store->isInitDone()) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             L"::checkWritingCategoryExt(%ls) Fatal error,statsInit is not called or "
             L"initialization failed",
             name.c_str());
    return nullptr;
  }
  // A name the store does not know yields null here, which checkWritingCategoryImpl_ then traces
  // as "not active category".
  CPICategory* category = store->getPICategory(name);
  return checkWritingCategoryImpl_(category, name) ? category : nullptr;
}

void advanceHeartBeat(CPICategory* category) {
  // The heartbeat is advanced on entry to every update, before any argument is checked. A category
  // with no crash check skips this step.
  if (ExAppCrashCheck* check = category->crashCheck()) {
    check->advanceHeartBeat();
  }
}

// Returns 1 for an unknown class enum and -1 for a bad counter id or an empty instance name.
// Returns 0 for an ignored duplicate singleton create or an unknown action; otherwise it returns
// whatever the class method returns.
int statsUpdateImpl_(CPICategory* category, int statObject_, std::uint32_t statInstance_,
                     std::uint32_t statVariable_, int statAction_, const char* string_,
                     std::uint32_t value_) {
  advanceHeartBeat(category);
  CPIClass* piClass = category->getPIClassByEnum(statObject_);
  if (piClass == nullptr) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             L"::statsUpdateImpl_(%ls) FATAL, Caller's error,inappropriate enum,unknown "
             L"PIClass(Enum=%d)",
             category->name().c_str(), statObject_);
    return 1;
  }
  const int index = piClass->getCounterIndexFromCounterId(statVariable_);
  // A counter id is valid only if it maps to an index in [0, getNumOfCounters()). For a class with
  // 4 counters, an id mapping to 4 or to a negative index is rejected.
  const bool validIndex =
      index >= 0 && static_cast<std::uint32_t>(index) < piClass->getNumOfCounters();
  // CREATE_INSTANCE and DELETE_INSTANCE do not address a counter, so statVariable_ is not checked
  // for them.
  if (!validIndex && static_cast<std::uint32_t>(statAction_) != CREATE_INSTANCE &&
      static_cast<std::uint32_t>(statAction_) != DELETE_INSTANCE) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             L"::statsUpdateImpl_(%ls) FATAL, Caller's error,inappropriate statVariable_ = %d  out "
             L"range of PIClass(Enum=%d)",
             category->name().c_str(), static_cast<int>(statVariable_), statObject_);
    return -1;
  }
  // Only the four value actions use c, and for those the index has already passed the range check.
  const auto c = static_cast<std::uint32_t>(index);
  switch (statAction_) {
    case CREATE_INSTANCE: {
      // The instance name is read only by CREATE_INSTANCE, which requires a non-null, non-empty
      // name.
      if (string_ == nullptr || *string_ == '\0') {
        PI_TRACE(PI_TRACE_LEVEL_ERROR,
                 L"::statsUpdateImpl_(%ls) ERROR, Caller's fault, caller try to call "
                 L"CREATE_INSTANCE with a NULL or empty instance name. PIClass(Enum=%d) with "
                 L"index(%d)",
                 category->name().c_str(), statObject_, static_cast<int>(statInstance_));
        return -1;
      }
      const std::wstring name = do_cast(std::string(string_));
      // Once a singleton class has an instance, a second create is traced and reported as success
      // (0) without changing anything.
      if (piClass->isSingleton() && piClass->getNumOfInstances() > 0) {
        PI_TRACE(PI_TRACE_LEVEL_ERROR,
                 L"::statsUpdateImpl_(%ls) WARNING, Caller's fault, caller try to call "
                 L"CREATE_INSTANCE for a singleton twice, the action is ignored . PIClass(Enum=%d) "
                 L"with name(%ls)",
                 category->name().c_str(), statObject_, name.c_str());
        return 0;
      }
      return piClass->createInstance(statInstance_, name);
    }
    case DELETE_INSTANCE:
      return piClass->deleteInstance(statInstance_);
    case INCREMENT:
      // Single updates pass true as the last argument, while the batch path passes false and holds
      // the class's write mutex itself.
      return piClass->incValue(statInstance_, c, value_, true);
    case DECREMENT:
      return piClass->decValue(statInstance_, c, value_, true);
    case SET_VALUE:
      return piClass->setValue(statInstance_, c, value_, true);
    case CLEAR:
      return piClass->clearValue(statInstance_, c, true);
    // An action value outside the enum returns 0 and is not traced.
    default:
      return 0;
  }
}

// Both callers check count against [0, kBulkCapacity] before calling, so every array[i] below
// stays within the batch.
int BulkStatsUpdateImpl_(CPICategory* category, int statObject_, std::uint32_t statInstance_,
                         StatDataArray& array, int count) {
  advanceHeartBeat(category);
  CPIClass* piClass = category->getPIClassByEnum(statObject_);
  if (piClass == nullptr) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             L"::BulkStatsUpdateImpl_(%ls) FATAL, Caller's error,inappropriate enum,unknown "
             L"PIClass(Enum=%d)",
             category->name().c_str(), statObject_);
    // An unknown class enum gives 1, the same code statsUpdateImpl_ uses.
    return 1;
  }
  // Without the class's write mutex the batch cannot be made atomic, so nothing is written and -1
  // is returned.
  std::recursive_mutex* mutex = piClass->writeMutex();
  if (mutex == nullptr) {
    PI_TRACE(
        PI_TRACE_LEVEL_ERROR,
        L"::BulkStatsUpdateImpl_(%ls) FATAL, ACE_Recursive_Thread_Mutex== NULL,  PIClass(Enum=%d)",
        category->name().c_str(), statObject_);
    return -1;
  }
  // The batch holds the class's write lock once for all its elements.
  std::scoped_lock lock(*mutex);
  // An empty batch still advances the heartbeat and takes the lock, then returns 0 without
  // touching any counter.
  if (count == 0) {
    return 0;
  }
  // The trace setting is read once per batch, so every element of one batch is traced, or none is.
  const bool traceParameters = CPITraceBase::instance().standaloneFileTrace();
  int result = 0;
  for (int i = 0; i < count; ++i) {
    // The element is copied out of the caller's storage. The operator[] assertion covers indices 0
    // to 99 in debug builds.
    const _StatData element = array[i];
    if (traceParameters) {
      PI_TRACE(PI_TRACE_LEVEL_ERROR,
               L"::BulkStatsUpdateImpl_[%d](%ls) parameters: category(%ls), statObject_(%d) "
               L"statInstance_(%d) statVariable_(%d) statAction_(%d)  value_(%d)",
               i, bulkActionName(element.statAction_), category->name().c_str(), statObject_,
               static_cast<int>(statInstance_), static_cast<int>(element.statVariable_),
               static_cast<int>(element.statAction_), static_cast<int>(element.value_));
    }
    const int index = piClass->getCounterIndexFromCounterId(element.statVariable_);
    // A bad counter id marks the batch result -1 and skips only that element; the elements after
    // it are still applied.
    if (index < 0 || static_cast<std::uint32_t>(index) >= piClass->getNumOfCounters()) {
      PI_TRACE(PI_TRACE_LEVEL_ERROR,
               L"::BulkStatsUpdateImpl_[%ld]() FATAL, Caller's error,inappropriate statVariable_ = "
               L"%d  out range of PIClass(Enum=%d) statInstance_(%d) category(%ls)",
               static_cast<long>(i), static_cast<int>(element.statVariable_), statObject_,
               static_cast<int>(statInstance_), category->name().c_str());
      result = -1;
      continue;
    }
    const auto c = static_cast<std::uint32_t>(index);
    switch (element.statAction_) {
      case BULK_INCREMENT:
        result = piClass->incValue(statInstance_, c, element.value_, false);
        break;
      case BULK_DECREMENT:
        result = piClass->decValue(statInstance_, c, element.value_, false);
        break;
      case BULK_SET_VALUE:
        result = piClass->setValue(statInstance_, c, element.value_, false);
        break;
      case BULK_CLEAR:
        result = piClass->clearValue(statInstance_, c, false);
        break;
      default:
        PI_TRACE(PI_TRACE_LEVEL_ERROR,
                 L"::BulkStatsUpdateImpl_[%d]() FATAL, Caller's error,inappropriate statAction_ = "
                 L"%d ,  PIClass(Enum=%d) statInstance_(%d) category (%ls)",
                 i, static_cast<int>(element.statAction_), statObject_,
                 static_cast<int>(statInstance_), category->name().c_str());
        result = -1;
        break;
    }
  }
  return result;
}

// Clears every class the category lists. A class the enum lookup cannot find is traced and
// skipped, and the function returns 0 in every case.
int statsClearAllImpl_(CPICategory* category) {
  advanceHeartBeat(category);
  // The class list is filled into a local copy first, then walked.
  std::list<tagPIClassNameId> classes;
  category->getPIClassSet(classes);
  for (const tagPIClassNameId& entry : classes) {
    CPIClass* piClass = category->getPIClassByEnum(static_cast<int>(entry.classEnum));
    if (piClass == nullptr) {
      PI_TRACE(PI_TRACE_LEVEL_ERROR,
               L"::statsClearAllImpl_(%ls) Fatal error, couldn't getPIClassByEnum enum =%d",
               category->name().c_str(), static_cast<int>(entry.classEnum));
      continue;
    }
    piClass->clearAll(false);
  }
  return 0;
}

// Runs `work` on a named category under its mutex, with the calling thread recorded for it.
// `clearTid` says whether the thread is cleared again afterwards.
template <typename Work>
int withNamedCategory(const char* caller, const char* szCategoryName_, bool clearTid, Work work) {
  // Callers reject a null name before they get here.
  const std::wstring name = do_cast(std::string(szCategoryName_));
  CPITraceBase& registry = CPITraceBase::instance();
  std::recursive_mutex* mutex = nullptr;
  // The per-category mutex comes from the trace registry entry that statsInit adds under this
  // name. If statsInit was never called for this name, or its entry was removed after a failed
  // open, the lookup fails and -1 is returned.
  if (registry.GetITraceObjMutexWithAsssociatedName(name, mutex) != 0 || mutex == nullptr) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             L"::%s() Fatal error, can not get Category(%ls) trace mutex, Did you even call "
             L"statsInit()??",
             do_cast(std::string(caller)).c_str(), name.c_str());
    return -1;
  }
  // Held for the check and for work. The init mutex is taken inside it by checkWritingCategoryExt,
  // so the lock order is category mutex, then init mutex.
  std::scoped_lock lock(*mutex);
  // The calling thread is recorded for the category before the category is checked and work runs.
  registry.UpdateITraceObjWithCurrentTid(name);
  CPICategory* category = checkWritingCategoryExt(name);
  if (category == nullptr) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR, L"::%s() Fatal error, can not get Category(%ls) pointer.",
             do_cast(std::string(caller)).c_str(), name.c_str());
    return -1;
  }
  const int result = work(category, name);
  // statsUpdateExt and statsClearAllExt pass true. BulkStatsUpdateExt passes false, which leaves
  // the thread recorded after the call.
  if (clearTid) {
    registry.UpdateITraceObjWithNullTid(name);
  }
  return result;
}

}  // namespace

// Example: "a/b(c)*d" becomes "a_b[c]:d". Only these five characters are changed; any other
// character is returned as it is.
char normalize_functor(char c) {
  switch (c) {
    case '*':
      return ':';
    case '/':
    case '\\':
      return '_';
    case '(':
      return '[';
    case ')':
      return ']';
    default:
      return c;
  }
}

int statsInit(ITrace* trace, const char* categoryName, bool managedDestroy) {
  // A null name is rejected before the init mutex is taken and before anything is registered.
  if (categoryName == nullptr) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "::statsInit() Fatal error, initialization failed with NULL Category name");
    return -1;
  }
  std::scoped_lock lock(g_PIStoreInitMutex);
  CPIStore* store = writerStore();
  if (store != nullptr) {
    // The destroy flag is stored even if the open below fails. statsDestroy later reads it to
    // decide whether to act.
    store->m_bManagedDestroy = managedDestroy;
  }
  const std::wstring name = do_cast(std::string(categoryName));
  CPITraceBase& registry = CPITraceBase::instance();
  // The trace object is registered before the store is opened, so that every failure path removes
  // it again through fail or the catch.
  registry.AddITraceObjWithAsssociatedName(name, trace, true);
  const auto fail = [&]() {
    registry.RemoveITraceObjWithAsssociatedName(name);
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             L"::statsInit() Fatal error, initialization failed with Category: %ls", name.c_str());
    return -1;
  };
  if (store == nullptr) {
    return fail();
  }
  int opened = 0;
  try {
    // A return value other than 0 is a failed open. The store may also throw, which the catch
    // below passes on to the caller.
    opened = store->writeInit(name, trace);
  } catch (...) {
    // The registration must not outlive a failed open; the text goes on to the caller.
    registry.RemoveITraceObjWithAsssociatedName(name);
    throw;
  }
  if (opened != 0) {
    return fail();
  }
  pid_t tid = 0;
  // The registered thread id is read back here only for the trace line below.
  registry.GetITraceObjTidWithAsssociatedName(name, tid);
  PI_TRACE(PI_TRACE_LEVEL_ERROR, L"[SIGNIFICANT INFO]Add ITraceObj for Category Name: %ls, tid:%ul",
           name.c_str(), static_cast<unsigned>(tid));
  CPICategory* active = store->getCurrentActiveCategory();
  // A successful open that leaves no active category still reports -1.
  if (active == nullptr) {
    return -1;
  }
  PI_TRACE(PI_TRACE_LEVEL_ERROR, "[SIGNIFICANT]::statsInit() enable_flag=%d",
           active->getEnableFlag());
  return 0;
}

// Every exception is caught, traced together with errno and the parameters, and turned into -1, so
// callers only ever see a return code.
int statsUpdate(int statObject_, std::uint32_t statInstance_, std::uint32_t statVariable_,
                StatAction statAction_, const char* string_, std::uint32_t value_) {
  try {
    if (CPITraceBase::instance().standaloneFileTrace()) {
      PI_TRACE(PI_TRACE_LEVEL_ERROR,
               L"::statsUpdate(%ls) parameters: statObject_(%d) statInstance_(%d) "
               L"statVariable_(%d) statAction_(%d) string_(%ls) value_(%d)",
               actionName(statAction_), statObject_, static_cast<int>(statInstance_),
               static_cast<int>(statVariable_), static_cast<int>(statAction_),
               shown(string_).c_str(), static_cast<int>(value_));
    }
    // checkWritingCategory takes the init mutex only while it resolves the category; the update
    // itself runs without that mutex.
    CPICategory* category = checkWritingCategory();
    if (category == nullptr) {
      PI_TRACE(PI_TRACE_LEVEL_ERROR,
               "::statsUpdate() Fatal error, can not get default category pointer.");
      return -1;
    }
    return statsUpdateImpl_(category, statObject_, statInstance_, statVariable_, statAction_,
                            string_, value_);
  } catch (...) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "::statsUpdate() Fatal error, there is exception, last error code: %d", errno);
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             L"::statsUpdate() parameters: statObject_(%d) statInstance_(%d) statVariable_(%d) "
             L"statAction_(%d) string_(%ls) value_(%d)",
             statObject_, static_cast<int>(statInstance_), static_cast<int>(statVariable_),
             static_cast<int>(statAction_), shown(string_).c_str(), static_cast<int>(value_));
    return -1;
  }
}

int statsUpdate(std::uint32_t statInstance_, std::uint32_t statVariable_, StatAction statAction_,
                const char* string_, std::uint32_t value_) {
  // The short form fixes the class enum at 1.
  return statsUpdate(1, statInstance_, statVariable_, statAction_, string_, value_);
}

int statsUpdateExt(const char* szCategoryName_, int statObject_, std::uint32_t statInstance_,
                   std::uint32_t statVariable_, StatAction statAction_, const char* string_,
                   std::uint32_t value_) {
  // A null category name gives -1 without any trace.
  if (szCategoryName_ == nullptr) {
    return -1;
  }
  try {
    // The named category's mutex is held for the whole update, and the thread is cleared again
    // afterwards (clearTid true).
    return withNamedCategory(
        "statsUpdateExt", szCategoryName_, true,
        [&](CPICategory* category, const std::wstring& name) {
          if (CPITraceBase::instance().standaloneFileTrace()) {
            PI_TRACE(PI_TRACE_LEVEL_ERROR,
                     L"::statsUpdateExt(%ls) parameters: category(%ls), statObject_(%d) "
                     L"statInstance_(%d) statVariable_(%d) statAction_(%d) string_(%ls) "
                     L"value_(%d)",
                     actionName(statAction_), name.c_str(), statObject_,
                     static_cast<int>(statInstance_), static_cast<int>(statVariable_),
                     static_cast<int>(statAction_), shown(string_).c_str(),
                     static_cast<int>(value_));
          }
          return statsUpdateImpl_(category, statObject_, statInstance_, statVariable_, statAction_,
                                  string_, value_);
        });
  } catch (...) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "::statsUpdateExt() Fatal error, there is exception, last error code: %d", errno);
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             L"::statsUpdateExt() parameters: category(%ls), statObject_(%d) statInstance_(%d) "
             L"statVariable_(%d) statAction_(%d) string_(%ls) value_(%d)",
             shown(szCategoryName_).c_str(), statObject_, static_cast<int>(statInstance_),
             static_cast<int>(statVariable_), static_cast<int>(statAction_), shown(string_).c_str(),
             static_cast<int>(value_));
    return -1;
  }
}

int statsUpdateExt(const char* szCategoryName_, std::uint32_t statInstance_,
                   std::uint32_t statVariable_, StatAction statAction_, const char* string_,
                   std::uint32_t value_) {
  return statsUpdateExt(szCategoryName_, 1, statInstance_, statVariable_, statAction_, string_,
                        value_);
}

// Acts only if the store exists and statsInit was last called with managedDestroy set; otherwise
// it returns -1 and leaves the store untouched.
int statsDestroy() {
  std::scoped_lock lock(g_PIStoreInitMutex);
  CPIStore* store = writerStore();
  if (store == nullptr || !store->m_bManagedDestroy) {
    return -1;
  }
  store->destroy();
  return 0;
}

int BulkStatsUpdate(int statObject_, std::uint32_t statInstance_, StatDataArray& statsDataArray_,
                    int numOfElementsFilled_) {
  try {
    // The category is resolved before the count is checked, so an unavailable category gives -1
    // even for a valid count.
    CPICategory* category = checkWritingCategory();
    if (category == nullptr) {
      PI_TRACE(PI_TRACE_LEVEL_ERROR,
               "::BulkStatsUpdate() Fatal error, can not get default category pointer.");
      return -1;
    }
    // The batch holds exactly 100 elements: a count outside that is refused before any work.
    if (numOfElementsFilled_ < 0 || numOfElementsFilled_ > kBulkCapacity) {
      return -1;
    }
    return BulkStatsUpdateImpl_(category, statObject_, statInstance_, statsDataArray_,
                                numOfElementsFilled_);
  } catch (...) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "::BulkStatsUpdate() Fatal error, there is exception, last error code: %d", errno);
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "::BulkStatsUpdate() parameters: statObject_(%d) statInstance_(%d) "
             "numOfElementsFilled_(%d)",
             statObject_, static_cast<int>(statInstance_), numOfElementsFilled_);
    return -1;
  }
}

int BulkStatsUpdateExt(const char* szCategoryName_, int statObject_, std::uint32_t statInstance_,
                       StatDataArray& statsDataArray_, int numOfElementsFilled_) {
  if (szCategoryName_ == nullptr) {
    return -1;
  }
  try {
    return withNamedCategory(
        "BulkStatsUpdateExt", szCategoryName_, false,
        [&](CPICategory* category, const std::wstring&) {
          // Unlike BulkStatsUpdate, the count is checked inside the category mutex, after the
          // category has been resolved.
          if (numOfElementsFilled_ < 0 || numOfElementsFilled_ > kBulkCapacity) {
            return -1;
          }
          return BulkStatsUpdateImpl_(category, statObject_, statInstance_, statsDataArray_,
                                      numOfElementsFilled_);
        });
  } catch (...) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "::BulkStatsUpdateExt() Fatal error, there is exception, last error code: %d", errno);
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             L"::BulkStatsUpdateExt() parameters: category(%ls), statObject_(%d)  "
             L"statInstance_(%d) numOfElementsFilled_(%d)",
             shown(szCategoryName_).c_str(), statObject_, static_cast<int>(statInstance_),
             numOfElementsFilled_);
    return -1;
  }
}

int statsClearAll() {
  // The scope traces the call at the detailed level; end_trace closes it on every path that
  // reaches the end.
  CPITraceScope scope(PI_TRACE_LEVEL_DETAILED, L"statsClearAll()");
  // Stays -1 unless the default category is found and cleared.
  int result = -1;
  try {
    CPICategory* category = checkWritingCategory();
    if (category == nullptr) {
      PI_TRACE(PI_TRACE_LEVEL_ERROR,
               "::statsClearAll() Fatal error, can not get default category pointer.");
    } else {
      result = statsClearAllImpl_(category);
    }
  } catch (...) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "::statsClearAll() Fatal error, there is exception, last error code: %d", errno);
    result = -1;
  }
  scope.end_trace();
  return result;
}

int statsClearAllExt(const char* szCategoryName_) {
  CPITraceScope scope(PI_TRACE_LEVEL_DETAILED, L"statsClearAllExt()");
  // A null name returns -1 before try, so that path skips the explicit end_trace call.
  if (szCategoryName_ == nullptr) {
    return -1;
  }
  int result = -1;
  try {
    // The whole clear runs under the named category's mutex, and the thread is cleared afterwards.
    result = withNamedCategory(
        "statsClearAllExt", szCategoryName_, true,
        [](CPICategory* category, const std::wstring&) { return statsClearAllImpl_(category); });
  } catch (...) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "::statsClearAllExt() Fatal error, there is exception, last error code: %d", errno);
    PI_TRACE(PI_TRACE_LEVEL_ERROR, L"::statsClearAllExt() parameters: category(%ls)",
             shown(szCategoryName_).c_str());
    result = -1;
  }
  scope.end_trace();
  return result;
}

}  // namespace perfmon
