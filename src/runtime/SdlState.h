// A state of a process's state machine: a name and an id from the shared state-id registry, so
// that states of one name share one id across classes. "start" is 1, the any-state "star" 2 and
// the stay-in-state marker "thisState" 3; generated ids start at 4. Plain value; any thread.
#pragma once

#include "runtime/SdlTypes.h"

class SdlIdGenerator;

class SdlState {
 public:
  struct Predefined {};

  // Id from the registry (a new name gets the next free id above 3).
  explicit SdlState(const char* name);
  // Predefines the name with that id; "ID already defined" when the id has another name.
  SdlState(const char* name, SdlStateId id);
  // A state whose id is already fixed in the registry (the three built-in states).
  constexpr SdlState(const char* name, SdlStateId id, Predefined) : mName(name), mId(id) {}

  // The state-id registry, created on first use with "start", "star" and "thisState" bound.
  static SdlIdGenerator* stateIds();

  static const SdlState start;
  static const SdlState star;
  static const SdlState thisState;

  SdlString mName;
  SdlStateId mId;
};

inline constexpr SdlStateId kStartStateId = 1;
inline constexpr SdlStateId kStarStateId = 2;
inline constexpr SdlStateId kThisStateId = 3;
