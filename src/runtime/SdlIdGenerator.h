// Thread-safe registry that binds names to numeric ids and back: the signal-id registry (first
// generated id 501) and the state-id registry (first generated id 4). Filled mostly during static
// initialisation, read by every thread afterwards; every operation takes the registry's mutex.
#pragma once

#include <map>
#include <string>

#include "runtime/SdlMutex.h"
#include "runtime/SdlTypes.h"

class SdlIdGenerator {
 public:
  SdlIdGenerator() : SdlIdGenerator(0) {}
  explicit SdlIdGenerator(int startingValue);
  SdlIdGenerator(const SdlIdGenerator&) = delete;
  SdlIdGenerator& operator=(const SdlIdGenerator&) = delete;

  // The id bound to the name, binding the next free one on first use.
  SdlIdentifier idForName(const char* name);
  // Binds a fixed id; throws SdlExceptionBase "ID already defined" (id 0) when the id carries a
  // different name.
  void predefineIdForName(const char* name, SdlIdentifier id);
  // The name bound to the id, or "".
  const char* nameForId(SdlIdentifier id);
  bool isNameDefined(const char* name);
  SdlIdentifier nextId();
  // The last id given out (or the one before the first), without binding a new one.
  SdlIdentifier lastId();

 private:
  SdlRecursiveMutex mIdMutex;
  SdlIdentifier mNextIdentifier;                     // guarded by mIdMutex
  std::map<SdlIdentifier, const char*> mIdToString;  // guarded by mIdMutex; keys of mStringToId
  std::map<std::string, SdlIdentifier> mStringToId;  // guarded by mIdMutex
};
