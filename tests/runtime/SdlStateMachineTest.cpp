/*
 * Tests the SdlStateMachine transition table, which is filled by state, input and transition calls
 * in that order and closed with definitionDone. After that, fire looks up a row for the current
 * state and signal and calls the member function of the target object. Each declaration mistake
 * raises SdlExceptionStateMachine with its own error id, message and process name. Dispatch checks
 * the state's own rows first, then the star state's rows, then an all-signals row, and raises 99
 * when none applies.
 */
#include "runtime/SdlStateMachine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TestSignals.h"
#include "runtime/SdlProcessBase.h"
#include "runtime/SdlStartSig.h"

namespace runtime_test {
namespace {

// A stand-in for a process class: handlers record their name.
struct Target {
  // Each handler appends its own name, so a test can tell which row fired and in what order.
  void f(SdlSignal&) { calls.push_back("f"); }
  void g(SdlSignal&) { calls.push_back("g"); }
  void h(SdlSignal&) { calls.push_back("h"); }
  std::vector<std::string> calls;
};
using Table = SdlStateMachine<Target>;

const SdlState kWait("wait");
const SdlState kOther("other");
const SdlState kThird("third");

// One declaration mistake: the calls that make it, and the error id and message the exception must
// carry.
struct DeclarationCase {
  const char* name;
  std::function<void(Table&)> declare;
  int errorId;
  std::string message;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const DeclarationCase& c, std::ostream* out) { *out << c.name; }

class DeclarationErrorTest : public ::testing::TestWithParam<DeclarationCase> {};

TEST_P(DeclarationErrorTest, RaisesTheRuntimeExceptionWithItsIdAndText) {
  Table table("TestProcess", 6, 113);
  try {
    GetParam().declare(table);
    // Reached only if the declaration did not throw.
    FAIL() << "no exception";
  } catch (const SdlExceptionStateMachine& e) {
    EXPECT_EQ(e.mErrorId, GetParam().errorId);
    EXPECT_EQ(std::string(e.mMessage), GetParam().message);
    EXPECT_STREQ(e.mProcessName, "TestProcess");
  }
}

std::string duplicateText() {
  // The message includes kWait's id, which is not a fixed number here, so the expected text is
  // built at run time.
  return " FSM_DUPLICATE_TRANSITION_DEFINED: State(" + std::to_string(kWait.mId) +
         ",wait) Signal(Note0)";
}

INSTANTIATE_TEST_SUITE_P(StateMachine, DeclarationErrorTest,
                         ::testing::Values(DeclarationCase{"InputWithoutState",
                                                           [](Table& t) {
                                                             t.input(Data::myType.id);
                                                           },
                                                           20, "FSM_NO_SIGNAL_STATE_DEFINED"},
                                           DeclarationCase{"TwoInputs",
                                                           [](Table& t) {
                                                             t.state(kWait);
                                                             t.input(Data::myType.id);
                                                             // A second input right after another, with no
                                                             // transition between them, is rejected with error
                                                             // 30.
                                                             t.input(Go::myType.id);
                                                           },
                                                           30, "FSM_DUPLICATION_INPUTS_DEFINED"},
                                           DeclarationCase{"TransitionAfterState",
                                                           [](Table& t) {
                                                             t.state(kWait);
                                                             t.transition(&Target::f, 1);
                                                           },
                                                           40, "FSM_NO_PROCEEDING_INPUT"},
                                           DeclarationCase{"DuplicateTransition",
                                                           [](Table& t) {
                                                             t.state(kWait);
                                                             t.input(Data::myType.id);
                                                             t.transition(&Target::f, 1);
                                                             t.state(kWait);
                                                             t.input(Data::myType.id);
                                                             t.transition(&Target::g, 1);
                                                           },
                                                           45, duplicateText()},
                                           DeclarationCase{"NoStartState",
                                                           [](Table& t) {
                                                             t.state(kWait);
                                                             t.input(Data::myType.id);
                                                             t.transition(&Target::f, 1);
                                                             // Without a start state that takes the start signal,
                                                             // definitionDone raises error 70.
                                                             t.definitionDone();
                                                           },
                                                           70, "NO_INPUT_FOR_START_SIGNAL"},
                                           DeclarationCase{"AllSignalsInStar",
                                                           [](Table& t) {
                                                             t.state(SdlState::start);
                                                             t.input(SdlStartSig::myType.id);
                                                             t.transition(&Target::f, 1);
                                                             t.state(SdlState::star);
                                                             // An all-signals input in the star state is rejected
                                                             // with error 80 at definitionDone.
                                                             t.input(kAllSignals);
                                                             t.transition(&Target::g, 1);
                                                             t.definitionDone();
                                                           },
                                                           80, "FSM_ALLSIGNALS_IN_STARSTATE"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A table with start, wait and other; (star, Go) -> g, (wait, Go) -> f, (wait, all) -> h.
Table& precedenceTable() {
  // A function-local static so all tests share one completed table; the lambda below declares its
  // rows exactly once, on first use.
  static Table table("Precedence", 7, 113);
  static bool declared = [] {
    table.state(SdlState::start);
    table.input(SdlStartSig::myType.id);
    table.transition(&Target::f, 1);
    table.state(kWait);
    table.input(Go::myType.id);
    table.transition(&Target::f, 1);
    // A second input and transition under the same state add another row without repeating
    // state().
    table.input(kAllSignals);
    table.transition(&Target::h, 1);
    table.state(kOther);
    table.input(Data::myType.id);
    table.transition(&Target::f, 1);
    table.state(SdlState::star);
    table.input(Go::myType.id);
    table.transition(&Target::g, 1);
    table.input(Stop::myType.id);
    table.transition(&Target::g, 1);
    table.definitionDone();
    return true;
  }();
  (void)declared;
  return table;
}

// Fires one signal at a fresh target and returns the handler that ran, or "" if none did.
std::string fired(const SdlState& state, SdlSignal&& signal) {
  Target target;
  precedenceTable().fire(target, state, signal);
  return target.calls.empty() ? "" : target.calls.back();
}

TEST(SdlStateMachineTest, OwnRowsBeatStarRowsWhichBeatAllSignalsRows) {
  // Traces: (wait, Go) uses wait's own row, f. Other has no Go row, so it falls to star, g. (wait,
  // Stop) takes star's g ahead of wait's all-signals h. (wait, Data) has neither an own nor a star
  // row, so h.
  EXPECT_EQ(fired(kWait, Go()), "f");
  EXPECT_EQ(fired(kOther, Go()), "g");
  EXPECT_EQ(fired(kWait, Stop()), "g");
  EXPECT_EQ(fired(kWait, Data()), "h");
}

TEST(SdlStateMachineTest, ASignalNamedNowhereOrInAnUndeclaredStateRaises99) {
  Target target;
  try {
    Unknown u;
    // Although wait has an all-signals row, Unknown appears in no row of the table, and the test
    // expects error 99 carrying the state id and signal id.
    precedenceTable().fire(target, kWait, u);
    FAIL();
  } catch (const SdlExceptionStateMachine& e) {
    EXPECT_EQ(e.mErrorId, 99);
    EXPECT_EQ(e.mState.mId, kWait.mId);
    EXPECT_EQ(e.mSignalId, Unknown::myType.id);
  }
  Data d;
  // kThird is not declared in this table, so dispatching in it also raises.
  EXPECT_THROW(precedenceTable().fire(target, kThird, d), SdlExceptionStateMachine);
}

TEST(SdlStateMachineTest, GroupsOfStatesShareTheirRows) {
  Table table("Groups", 8, 113);
  table.state(SdlState::start);
  table.input(SdlStartSig::myType.id);
  table.transition(&Target::f, 1);
  // State calls in a row with no input between them form a group: wait and other both receive the
  // Data and Go rows that follow.
  table.state(kWait);
  table.state(kOther);
  table.input(Data::myType.id);
  table.transition(&Target::g, 1);
  table.input(Go::myType.id);
  table.transition(&Target::h, 1);
  table.state(kThird);
  table.input(Data::myType.id);
  table.transition(&Target::f, 1);
  table.definitionDone();
  Target t;
  Data d;
  Go g;
  table.fire(t, kWait, d);
  table.fire(t, kOther, d);
  table.fire(t, kOther, g);
  table.fire(t, kThird, d);
  EXPECT_EQ(t.calls, (std::vector<std::string>{"g", "g", "h", "f"}));
  // Third declared only Data, so Go there finds no row and raises.
  EXPECT_THROW(table.fire(t, kThird, g), SdlExceptionStateMachine);
}

TEST(SdlStateMachineTest, DispatchBeforeDefinitionDoneRaises60AndAFailedCompletionStillDispatches) {
  Table table("Early", 9, 113);
  table.state(kWait);
  table.input(Data::myType.id);
  table.transition(&Target::f, 1);
  Target t;
  Data d;
  try {
    // Dispatching before definitionDone raises 60, even for a row that exists.
    table.fire(t, kWait, d);
    FAIL();
  } catch (const SdlExceptionStateMachine& e) {
    EXPECT_EQ(e.mErrorId, 60);
  }
  // This table has no start state, so completion throws, yet the table still dispatches
  // afterwards.
  EXPECT_THROW(table.definitionDone(), SdlExceptionStateMachine);
  table.fire(t, kWait, d);
  EXPECT_EQ(t.calls, std::vector<std::string>{"f"});
}

TEST(SdlStateMachineTest, ErrorLinesDescribeEachId) {
  EXPECT_STREQ(SdlSystemLog::stateMachineErrorDescription(99),
               " Description: A transition is not defined for the input signal. Check state "
               "machine definition in initStateMachine().");
  // Ids without a description get the generic text, which also begins with a space.
  EXPECT_STREQ(SdlSystemLog::stateMachineErrorDescription(12), " Unknown Error.");
}

}  // namespace
}  // namespace runtime_test
