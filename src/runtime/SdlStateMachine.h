// The transition table of process class T: (state, signal id) to a member function of T,
// declared once by the class's initSdlStateMachine() through state / input / transition and
// closed by definitionDone(), then consulted for every signal the process receives. Declaration
// runs on the thread that constructs the first process of the class; afterwards the table is
// read-only and may be dispatched from several threads at once (threaded classes): the one-entry
// lookup cache is therefore kept per thread, keyed by the table's serial number.
#pragma once

#include <cstdint>
#include <cstdio>
#include <list>
#include <map>

#include "runtime/SdlExceptionStateMachine.h"
#include "runtime/SdlIdGenerator.h"
#include "runtime/SdlSignal.h"
#include "runtime/SdlState.h"

class SdlStateMachineBase {
 public:
  // Writes the text as a runtime error line when the signal-trace log exists.
  static void sdlErrorTrace(const char* text);

 protected:
  // A number no other table of this process has had, so a freed table's cached cells are never
  // taken for a new table's at the same address.
  static std::uint64_t nextSerial();
};

struct SdlStateSignalPair {
  SdlStateId mState;
  SdlSignalId mSignalId;
  bool mStarState = false;
  bool operator<(const SdlStateSignalPair& o) const {
    return mState != o.mState ? mState < o.mState : mSignalId < o.mSignalId;
  }
};

template <class T>
class SdlStateMachine : public SdlStateMachineBase {
 public:
  using TransitionFunctionPtr = void (T::*)(SdlSignal&);
  struct TransitionFunctionElem {
    TransitionFunctionPtr ptr = nullptr;
    int traceFlag = 1;
  };
  enum smType { mkStateType = 0, mkInputType = 1, mkTransitionType = 2 };

  SdlStateMachine(SdlProcessName processName, SdlProcessNumber processNumber, int /*sizeHint*/)
      : mProcessName(processName), mProcessNumber(processNumber), mSerial(nextSerial()) {}

  void state(const SdlState& s) {
    if (mLastType != mkStateType && !mStateList.empty()) {
      mStateList.clear();
    }
    if (s.mId == kStartStateId) {
      mStartDefined = true;
    }
    mLastType = mkStateType;
    mStateList.push_back(s.mId);
    mAllStatesList.push_back(s);
  }

  void input(SdlSignalId id) {
    if (mLastType == mkInputType) {
      throw SdlExceptionStateMachine(SdlExceptionStateMachine::kDuplicateInputs,
                                     "FSM_DUPLICATION_INPUTS_DEFINED", mProcessName, id);
    }
    mLastType = mkInputType;
    if (mStateList.empty()) {
      throw SdlExceptionStateMachine(SdlExceptionStateMachine::kNoSignalState,
                                     "FSM_NO_SIGNAL_STATE_DEFINED", mProcessName, id);
    }
    mInitSignal = id;
    mAllSignalsList.push_back(id);
  }

  void transition(TransitionFunctionPtr f, int traceFlag) {
    if (mLastType != mkInputType) {
      throw SdlExceptionStateMachine(SdlExceptionStateMachine::kNoProceedingInput,
                                     "FSM_NO_PROCEEDING_INPUT", mProcessName);
    }
    mLastType = mkTransitionType;
    for (SdlStateId s : mStateList) {
      TransitionFunctionElem& cell = mTableToTransitions[SdlStateSignalPair{s, mInitSignal}];
      if (cell.ptr != nullptr) {
        char text[512];
        std::snprintf(
            text, sizeof text, " FSM_DUPLICATE_TRANSITION_DEFINED: State(%u,%s) Signal(%s)", s,
            SdlState::stateIds()->nameForId(s), SdlSignalType::getSignalName(mInitSignal));
        throw SdlExceptionStateMachine(SdlExceptionStateMachine::kDuplicateTransition, text,
                                       mProcessName);
      }
      cell = TransitionFunctionElem{f, traceFlag};
      if (s == kStarStateId) {
        mStarStateSignalsList.push_back(mInitSignal);
      }
    }
  }

  void definitionDone() {
    mDefinitionComplete = true;
    if (!mStartDefined) {
      throw SdlExceptionStateMachine(SdlExceptionStateMachine::kNoStartSignal,
                                     "NO_INPUT_FOR_START_SIGNAL", mProcessName);
    }
    // Star rows first, then all-signals rows: a state's own row beats the star row, which beats
    // the state's all-signals row.
    for (SdlSignalId x : mStarStateSignalsList) {
      TransitionFunctionElem star = mTableToTransitions[SdlStateSignalPair{kStarStateId, x}];
      for (const SdlState& s : mAllStatesList) {
        bindIfUnbound(s.mId, x, star);
      }
    }
    for (const SdlState& s : mAllStatesList) {
      auto all = mTableToTransitions.find(SdlStateSignalPair{s.mId, kAllSignals});
      if (all == mTableToTransitions.end()) {
        continue;
      }
      TransitionFunctionElem cell = all->second;
      for (SdlSignalId x : mAllSignalsList) {
        bindIfUnbound(s.mId, x, cell);
      }
    }
    if (mTableToTransitions.count(SdlStateSignalPair{kStarStateId, kAllSignals}) != 0) {
      throw SdlExceptionStateMachine(SdlExceptionStateMachine::kAllSignalsInStar,
                                     "FSM_ALLSIGNALS_IN_STARSTATE", mProcessName, SdlState::star,
                                     kAllSignals);
    }
    mAllSignalsList.clear();
    mAllStatesList.clear();
    mStarStateSignalsList.clear();
  }

  // Runs the handler of (current state, signal) on `process`: the body of each class's
  // fireSignal. Throws 60 before definitionDone and 99 when the table has no bound cell.
  void fire(T& process, const SdlState& current, SdlSignal& signal) {
    const SdlSignalId id = signal.mSignalId;
    if (!mDefinitionComplete) {
      throw SdlExceptionStateMachine(SdlExceptionStateMachine::kDefinitionNotDone,
                                     "FSM_DEFINITION_NOT_DONE", mProcessName, current, id);
    }
    thread_local Cache cache;
    if (cache.serial != mSerial || cache.state != current.mId || cache.signal != id) {
      auto it = mTableToTransitions.find(SdlStateSignalPair{current.mId, id});
      if (it == mTableToTransitions.end() || it->second.ptr == nullptr) {
        throw SdlExceptionStateMachine(SdlExceptionStateMachine::kNoTransition,
                                       "FSM_NO_TRANSITION_DEFINED", mProcessName, current, id);
      }
      cache = Cache{mSerial, current.mId, id, it->second};
    }
    (process.*(cache.elem.ptr))(signal);
  }

  ~SdlStateMachine() {
    mStateList.clear();
    mAllStatesList.clear();
    mStarStateSignalsList.clear();
    mAllSignalsList.clear();
    mTableToTransitions.clear();
  }

  std::map<SdlStateSignalPair, TransitionFunctionElem> mTableToTransitions;
  smType mLastType = mkStateType;
  bool mDefinitionComplete = false;
  bool mStartDefined = false;
  SdlSignalId mInitSignal = 0;
  SdlProcessName mProcessName;
  SdlProcessNumber mProcessNumber;
  std::list<SdlStateId> mStateList;
  std::list<SdlState> mAllStatesList;
  std::list<SdlSignalId> mStarStateSignalsList;
  std::list<SdlSignalId> mAllSignalsList;

 private:
  struct Cache {
    std::uint64_t serial = 0;
    SdlStateId state = 0;
    SdlSignalId signal = 0;
    TransitionFunctionElem elem;
  };

  void bindIfUnbound(SdlStateId s, SdlSignalId x, const TransitionFunctionElem& from) {
    TransitionFunctionElem& cell = mTableToTransitions[SdlStateSignalPair{s, x}];
    if (cell.ptr == nullptr) {
      cell = from;
    }
  }

  const std::uint64_t mSerial;
};
