/*
 * Defines the three built-in states and the shared state-id registry. The registry is built lazily
 * with "start", "star" and "thisState" bound to 1–3. Each named constructor either asks it for its
 * name's id or fixes that name to a given id.
 */
#include "runtime/SdlState.h"

#include "runtime/SdlIdGenerator.h"

// constinit with the tagged constexpr constructor makes these ready before any dynamic
// initialisation, without touching the registry.
constinit const SdlState SdlState::start{"start", kStartStateId, SdlState::Predefined{}};
constinit const SdlState SdlState::star{"star", kStarStateId, SdlState::Predefined{}};
constinit const SdlState SdlState::thisState{"thisState", kThisStateId, SdlState::Predefined{}};

SdlIdGenerator* SdlState::stateIds() {
  // Built on first use, whichever compile unit's states are initialised first.
  static SdlIdGenerator* ids = [] {
    auto* g = new SdlIdGenerator(3);
    g->predefineIdForName("start", kStartStateId);
    g->predefineIdForName("star", kStarStateId);
    g->predefineIdForName("thisState", kThisStateId);
    return g;
  }();
  return ids;
}

SdlState::SdlState(const char* name) : mName(name), mId(stateIds()->idForName(name)) {}

SdlState::SdlState(const char* name, SdlStateId id) : mName(name), mId(id) {
  stateIds()->predefineIdForName(name, id);
}
