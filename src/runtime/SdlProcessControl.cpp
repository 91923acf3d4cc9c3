/*
 * Keeps one registry for the whole program, built on first use, that maps type names to numbers,
 * numbers to type records and live process ids to process objects. createProcessType gives each
 * new name the next free number, and createDummyProcessType installs a type at the number an id
 * already carries. startProcess then numbers each instance from its type's counter and enters it
 * in the instance table; processStopped removes it, and getProcessInstance finds it. Writes hold
 * threadMutex, while getProcessName and getProcessType read type slots without it, bounded by
 * nextSdlProcessNumber.
 */
#include "runtime/SdlProcessControl.h"

#include <atomic>
#include <map>
#include <string>

#include "runtime/SdlMutex.h"
#include "runtime/SdlProcessBase.h"
#include "runtime/SdlService.h"

namespace {

// Slot for one type number: its type record, null until a type takes the number, and the next
// instance number to hand out.
struct ProcessTypeInfo {
  SdlProcessType* sdlProcessType = nullptr;
  SdlProcessInstance nextInstanceId = 1;
};

// Built on first registration (static initialisation) and never freed.
struct Registry {
  // Recursive, so a thread that already holds it may lock it again through another of these
  // functions.
  SdlRecursiveMutex threadMutex;
  ProcessTypeInfo processTypeInfo[SdlProcessControl::kMaxProcessTypes];  // guarded
  // Atomic because the unlocked readers bound their index by it; it is one past the highest number
  // given, so 6 once the built-ins exist.
  std::atomic<SdlProcessNumber> nextSdlProcessNumber{1};
  std::map<std::string, unsigned> nameToNumMap;            // guarded by threadMutex
  std::map<SdlProcessId, SdlProcessBase*> mInstanceTable;  // guarded by threadMutex
};

Registry& registry() {
  // A function-local static is initialised once even if the first calls race; the Registry is
  // allocated on the heap and never deleted.
  static Registry* r = [] {
    auto* made = new Registry;
    const char* builtIns[] = {"IllegalProcess",  "SdlNetworkService", "ApplicationRoot",
                              "SdlTimerService", "SdlLinkService",    "SdlResolverService"};
    // Covers 0 to 5 inclusive, one record per builtIns entry, so each index is its number, e.g.
    // "SdlTimerService" gets 3.
    for (unsigned n = 0; n <= SdlProcessControl::lastSystemProcessNumber; ++n) {
      auto* data = new SdlProcessTypeData;
      data->sdlProcessNumber = n;
      data->sdlProcessName = builtIns[n];
      data->processDisposalRule = SdlProcessType::SaveOnStop;
      data->startSignalRule = SdlProcessType::StartSignalNotRequired;
      made->processTypeInfo[n].sdlProcessType = new SdlProcessType(data);
      made->nameToNumMap[builtIns[n]] = n;
    }
    made->nextSdlProcessNumber = SdlProcessControl::lastSystemProcessNumber + 1;
    return made;
  }();
  return *r;
}

}  // namespace

SdlProcessType SdlProcessControl::createProcessType(const char* name,
                                                    SdlProcessType::StartSignalRule ssr,
                                                    SdlProcessType::ProcessDisposalRule pdr,
                                                    int sizeOfSdlProcess) {
  Registry& r = registry();
  SdlRecursiveMutexGuard guard(r.threadMutex);
  // A name already registered answers its existing type; the rules and size passed this time are
  // ignored.
  auto found = r.nameToNumMap.find(name);
  if (found != r.nameToNumMap.end()) {
    return *r.processTypeInfo[found->second].sdlProcessType;
  }
  SdlProcessNumber number = r.nextSdlProcessNumber;
  // With the table full the null handle is answered and the counter stays put, so every later new
  // name also gets the null type.
  if (number >= kMaxProcessTypes) {
    return SdlProcessType();
  }
  auto* data = new SdlProcessTypeData;
  data->sdlProcessNumber = number;
  data->sdlProcessName = name;
  data->processDisposalRule = pdr;
  data->startSignalRule = ssr;
  data->sizeOfSdlProcess = sizeOfSdlProcess;
  r.processTypeInfo[number].sdlProcessType = new SdlProcessType(data);
  r.processTypeInfo[number].nextInstanceId = 1;
  r.nameToNumMap[name] = number;
  r.nextSdlProcessNumber = number + 1;
  return *r.processTypeInfo[number].sdlProcessType;
}

SdlProcessType SdlProcessControl::createProcessType(const char* name, int sizeOfSdlProcess) {
  return createProcessType(name, SdlProcessType::StartSignalRequired, SdlProcessType::DeleteOnStop,
                           sizeOfSdlProcess);
}

void SdlProcessControl::createDummyProcessType(const SdlProcessId& id, const char* name) {
  Registry& r = registry();
  SdlRecursiveMutexGuard guard(r.threadMutex);
  // The number comes from the id; any record already in that slot is replaced and its instance
  // counter restarts at 1.
  SdlProcessNumber number = id.mSdlProcessNumber;
  if (number >= kMaxProcessTypes) {
    return;
  }
  auto* data = new SdlProcessTypeData;
  data->sdlProcessNumber = number;
  data->sdlProcessName = name;
  data->processDisposalRule = SdlProcessType::SaveOnStop;
  data->startSignalRule = SdlProcessType::StartSignalNotRequired;
  r.processTypeInfo[number].sdlProcessType = new SdlProcessType(data);
  r.processTypeInfo[number].nextInstanceId = 1;
  r.nameToNumMap[name] = number;
  // Raised only when the dummy number is at or past the counter, so createProcessType never hands
  // out that number again; a dummy at 40 with the counter at 10 sets it to 41, skipping 10 to 39.
  if (r.nextSdlProcessNumber <= number) {
    r.nextSdlProcessNumber = number + 1;
  }
}

SdlProcessId SdlProcessControl::startProcess(SdlProcessBase* process) {
  Registry& r = registry();
  SdlRecursiveMutexGuard guard(r.threadMutex);
  SdlProcessNumber number = process->getProcessNumber();
  // The modulo keeps the index inside the table; any number below 1024 uses its own slot.
  ProcessTypeInfo& info = r.processTypeInfo[number % kMaxProcessTypes];
  SdlProcessId id(SdlService::myNodeId, SdlService::myAppId, number, info.nextInstanceId);
  // Instances start at 1 and wrap from 0xFFFFFFFF back to 1, so the counter never yields 0.
  info.nextInstanceId = info.nextInstanceId == 0xFFFFFFFFu ? 1 : info.nextInstanceId + 1;
  // An entry already stored under the same id is overwritten.
  r.mInstanceTable[id] = process;
  return id;
}

void SdlProcessControl::processStopped(const SdlProcessId& pid) {
  Registry& r = registry();
  SdlRecursiveMutexGuard guard(r.threadMutex);
  r.mInstanceTable.erase(pid);
}

SdlProcessBase* SdlProcessControl::getProcessInstance(const SdlProcessId& pid) {
  Registry& r = registry();
  SdlRecursiveMutexGuard guard(r.threadMutex);
  auto it = r.mInstanceTable.find(pid);
  return it == r.mInstanceTable.end() ? nullptr : it->second;
}

const char* SdlProcessControl::getProcessName(unsigned number) {
  Registry& r = registry();
  // Type entries are never changed once made, so no lock is needed to read one.
  if (number == 0 || number >= r.nextSdlProcessNumber.load() || number >= kMaxProcessTypes) {
    return nullptr;
  }
  SdlProcessType* type = r.processTypeInfo[number].sdlProcessType;
  return type != nullptr ? type->name() : nullptr;
}

unsigned SdlProcessControl::getProcessNumber(const char* name) {
  if (name == nullptr) {
    return 0;
  }
  Registry& r = registry();
  SdlRecursiveMutexGuard guard(r.threadMutex);
  auto it = r.nameToNumMap.find(name);
  return it == r.nameToNumMap.end() ? 0 : it->second;
}

SdlProcessType SdlProcessControl::getProcessType(unsigned number) {
  Registry& r = registry();
  if (number >= 1 && number < r.nextSdlProcessNumber.load() && number < kMaxProcessTypes &&
      r.processTypeInfo[number].sdlProcessType != nullptr) {
    return *r.processTypeInfo[number].sdlProcessType;
  }
  return SdlProcessType();
}

void SdlProcessControl::getSdlProcessTypes(std::list<SdlProcessType>& types) {
  Registry& r = registry();
  SdlRecursiveMutexGuard guard(r.threadMutex);
  // Starts at slot 0, so "IllegalProcess" is listed too; empty slots left below a dummy number are
  // skipped.
  for (unsigned n = 0; n < r.nextSdlProcessNumber.load() && n < kMaxProcessTypes; ++n) {
    if (r.processTypeInfo[n].sdlProcessType != nullptr) {
      types.push_back(*r.processTypeInfo[n].sdlProcessType);
    }
  }
}

size_t SdlProcessControl::liveProcessCount() {
  Registry& r = registry();
  SdlRecursiveMutexGuard guard(r.threadMutex);
  return r.mInstanceTable.size();
}
