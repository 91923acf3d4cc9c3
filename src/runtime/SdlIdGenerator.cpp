/*
 * Binds names to ids in two maps kept in step under one recursive mutex, so that idForName can
 * call nextId while holding it. The id map's name pointers point into the string map's own keys,
 * which std::map keeps at fixed addresses. Generated ids skip any id already bound to a name, so a
 * predefined id is not handed out again.
 */
#include "runtime/SdlIdGenerator.h"

#include <cstring>

#include "runtime/SdlExceptionBase.h"

SdlIdGenerator::SdlIdGenerator(int startingValue)
    : mNextIdentifier(static_cast<SdlIdentifier>(startingValue)) {}

SdlIdentifier SdlIdGenerator::idForName(const char* name) {
  SdlRecursiveMutexGuard guard(mIdMutex);
  // The map's own key is the text nameForId hands out, so callers' buffers may be transient.
  auto entry = mStringToId.try_emplace(name != nullptr ? name : "", 0).first;
  // Non-zero means the name was bound before; zero is the placeholder try_emplace just inserted.
  if (entry->second != 0) {
    return entry->second;
  }
  entry->second = nextId();
  mIdToString[entry->second] = entry->first.c_str();
  return entry->second;
}

void SdlIdGenerator::predefineIdForName(const char* name, SdlIdentifier id) {
  {
    SdlRecursiveMutexGuard guard(mIdMutex);
    const char*& bound = mIdToString[id];
    // Binding an id again under the same name is allowed. An id that carries another name leads to
    // the throw, which comes after the guard's scope, so the mutex is released first.
    if (bound == nullptr || std::strcmp(bound, name) == 0) {
      auto entry = mStringToId.insert_or_assign(name, id).first;
      bound = entry->first.c_str();
      return;
    }
  }
  throw SdlExceptionBase(0, "ID already defined");
}

const char* SdlIdGenerator::nameForId(SdlIdentifier id) {
  SdlRecursiveMutexGuard guard(mIdMutex);
  auto it = mIdToString.find(id);
  return (it == mIdToString.end() || it->second == nullptr) ? "" : it->second;
}

bool SdlIdGenerator::isNameDefined(const char* name) {
  SdlRecursiveMutexGuard guard(mIdMutex);
  return mStringToId.count(name != nullptr ? name : "") != 0;
}

SdlIdentifier SdlIdGenerator::nextId() {
  SdlRecursiveMutexGuard guard(mIdMutex);
  for (;;) {
    ++mNextIdentifier;
    // Only an id with a name bound to it blocks; e.g. with start 500 and 502 predefined,
    // successive calls give 501, then 503.
    auto [it, inserted] = mIdToString.emplace(mNextIdentifier, nullptr);
    if (inserted || it->second == nullptr) {
      return mNextIdentifier;
    }
  }
}

SdlIdentifier SdlIdGenerator::lastId() {
  SdlRecursiveMutexGuard guard(mIdMutex);
  return mNextIdentifier;
}
