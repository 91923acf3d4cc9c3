/*
 * Builds, compares and prints process addresses. A name given for this application that matches a
 * registered local type becomes that type's number. Any other name is interned in a set that only
 * grows, so equal (name, application) pairs share one string pointer. compare and processName rely
 * on that sharing: two ids numbered 0 are equal only when they point at the same interned record.
 */
#include "runtime/SdlProcessId.h"

#include <cstdio>
#include <set>
#include <utility>

#include "runtime/SdlMutex.h"
#include "runtime/SdlProcessControl.h"
#include "runtime/SdlService.h"

namespace {

// The interned names: (name, application) records that only grow, so a reference handed out
// stays valid for the life of the process.
struct UnresolvedNameInfo {
  std::string processName;
  SdlAppId appId;
  bool operator<(const UnresolvedNameInfo& o) const {
    int c = processName.compare(o.processName);
    return c != 0 ? c < 0 : appId < o.appId;
  }
};

// insert answers the existing element for a duplicate pair; set nodes never move and the set is
// never freed, so the returned pointer lasts, and a null name is interned as "".
const std::string* intern(const char* name, SdlAppId app) {
  static SdlMutex mutex;
  static std::set<UnresolvedNameInfo>* names = new std::set<UnresolvedNameInfo>;
  SdlMutexGuard guard(mutex);
  auto it = names->insert(UnresolvedNameInfo{name != nullptr ? name : "", app}).first;
  return &it->processName;
}

template <class T>
int threeWay(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

SdlProcessId::SdlProcessId(SdlProcessNumber number, SdlProcessInstance instance)
    : SdlProcessId(SdlService::myNodeId, SdlService::myAppId, number, instance) {}

SdlProcessId::SdlProcessId(SdlNodeId node, SdlProcessNumber number, SdlProcessInstance instance)
    : SdlProcessId(node, SdlService::myAppId, number, instance) {}

SdlProcessId::SdlProcessId(SdlNodeId node, SdlAppId app, SdlProcessNumber number,
                           SdlProcessInstance instance)
    : mSdlNodeId(node), mSdlAppId(app), mSdlProcessNumber(number), mSdlProcessInstance(instance) {}

// The name constructors pass number 0, so unless the name is a local type the id is numbered 0 and
// told apart by its interned name.
SdlProcessId::SdlProcessId(SdlNodeId node, const char* name, SdlProcessInstance instance) {
  setProcessId(node, SdlService::myAppId, name, 0, instance);
}

SdlProcessId::SdlProcessId(const char* name) {
  setProcessId(SdlService::myNodeId, SdlService::myAppId, name, 0, 1);
}

SdlProcessId::SdlProcessId(SdlNodeId node, SdlAppId app, const char* name, SdlProcessNumber number,
                           SdlProcessInstance instance) {
  setProcessId(node, app, name, number, instance);
}

void SdlProcessId::setProcessId(SdlNodeId node, SdlAppId app, SdlProcessNumber number,
                                SdlProcessInstance instance) {
  mSdlProcessName = nullptr;
  mSdlNodeId = node;
  mSdlAppId = app;
  mSdlProcessNumber = number;
  mSdlProcessInstance = instance;
}

void SdlProcessId::setProcessId(SdlNodeId node, SdlAppId app, const char* name,
                                SdlProcessNumber number, SdlProcessInstance instance) {
  // Clears the name pointer first, so a name resolved to a local number leaves no pointer behind.
  setProcessId(node, app, 0, instance);
  if (app == SdlService::myAppId) {
    SdlProcessNumber local = SdlProcessControl::getProcessNumber(name);
    // getProcessNumber answers 0 both for unknown names and for "IllegalProcess", so that name is
    // interned like a foreign one.
    if (local != 0) {
      mSdlProcessNumber = local;
      return;
    }
  }
  mSdlProcessNumber = number;
  mSdlProcessName = intern(name, app);
}

int SdlProcessId::compare(const SdlProcessId& o) const {
  if (int c = threeWay(mSdlProcessInstance, o.mSdlProcessInstance)) {
    return c;
  }
  if (int c = threeWay(mSdlProcessNumber, o.mSdlProcessNumber)) {
    return c;
  }
  if (int c = threeWay(mSdlNodeId, o.mSdlNodeId)) {
    return c;
  }
  if (int c = threeWay(mSdlAppId, o.mSdlAppId)) {
    return c;
  }
  // Numbered ids are settled here whatever their names. With number 0 the interned pointers
  // decide: the same pointer means the same (name, application), and different names order by
  // address, not alphabetically.
  if (mSdlProcessNumber != 0) {
    return 0;
  }
  return threeWay(reinterpret_cast<std::uintptr_t>(mSdlProcessName),
                  reinterpret_cast<std::uintptr_t>(o.mSdlProcessName));
}

// The name pointer is not checked, so a named id whose four numbers are all 0 counts as null.
bool SdlProcessId::isNull() const {
  return mSdlNodeId == 0 && mSdlAppId == 0 && mSdlProcessNumber == 0 && mSdlProcessInstance == 0;
}

bool SdlProcessId::isLocal() const {
  return mSdlNodeId == SdlService::myNodeId && mSdlAppId == SdlService::myAppId;
}

void SdlProcessId::reset() { *this = SdlProcessId(); }

const char* SdlProcessId::processName() const {
  if (mSdlProcessName != nullptr) {
    return mSdlProcessName->c_str();
  }
  // Only ids of this application are looked up locally; getProcessName answers null for 0 and for
  // numbers not given, which leads to the fallback text.
  if (mSdlAppId == SdlService::myAppId) {
    if (const char* name = SdlProcessControl::getProcessName(mSdlProcessNumber)) {
      return name;
    }
  }
  return "UnknownProcessName";
}

char* SdlProcessId::printBrief(char* buffer, int size) const {
  if (buffer == nullptr || size <= 0) {
    return buffer;
  }
  std::snprintf(buffer, static_cast<size_t>(size), "[%u, %u, %u, %u]", mSdlNodeId, mSdlAppId,
                mSdlProcessNumber, mSdlProcessInstance);
  return buffer;
}

void SdlProcessId::printBrief(std::string& out) const {
  char buffer[256];
  // 256 bytes hold all four numbers in full; the text replaces the old contents of out.
  out = printBrief(buffer, sizeof buffer);
}

void SdlProcessId::print(std::string& out) const {
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer,
                "mSdlNodeId = %u\n mSdlAppId = %u\n mSdlProcessNumber = %u\n "
                "mSdlProcessInstance = %u\n",
                mSdlNodeId, mSdlAppId, mSdlProcessNumber, mSdlProcessInstance);
  // Appends to out rather than replacing it, unlike the string form of printBrief.
  out += buffer;
}
