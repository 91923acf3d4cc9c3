// A map guarded by its own RWLock whose operations return copies, so no caller holds a
// reference into it. The service object's requestToTokenMap parks the bearer token of an HTTPS
// request under its transaction id between the HTTP connection process that read the request
// and the dynamic-file builder that answers it. Any thread.
#pragma once

#include <map>

#include "servicecore/RWLock.h"

template <class Key, class Value>
class ThreadSafeMap {
 public:
  // An id already present keeps its existing value.
  void insertToMap(const Key& id, const Value& value) {
    RWLockWriteGuard guard(mapRWLock);
    genericMap.emplace(id, value);
  }

  // A copy of the value stored for id, or a default value when id is absent.
  Value getFromMap(const Key& id) {
    RWLockReadGuard guard(mapRWLock);
    auto it = genericMap.find(id);
    return it != genericMap.end() ? it->second : Value();
  }

  void eraseFromMap(const Key& id) {
    RWLockWriteGuard guard(mapRWLock);
    genericMap.erase(id);
  }

 private:
  RWLock mapRWLock;
  std::map<Key, Value> genericMap;  // guarded by mapRWLock
};
