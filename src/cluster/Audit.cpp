// The route-map audit process.
#include "cluster/Audit.h"

#include <sys/time.h>

#include "cluster/StartProcess.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "runtime/SdlProcessControl.h"
#include "runtime/SdlStartSig.h"

namespace {

constexpr auto kDetail = SDI_TFTP_SDL_APP | SDI_LEVEL_DETAILED;
// Thirty days of 86400 seconds, so the intervals are in seconds: 7776000 is traced as 3 months,
// and 45 days (3888000) as 1, because the division truncates.
constexpr std::uint32_t kSecondsPerMonth = 2592000;

}  // namespace

SdlProcessType Audit::myType = SdlProcessControl::createProcessType("Audit", sizeof(Audit));
SdlStateMachine<Audit> Audit::FSM{myType.name(), myType.number(), 4};
SdlState Audit::wait{"wait"};
// The state table is static and shared by every Audit; the first constructor builds it and later
// ones skip it.
bool Audit::mInitialized = false;

SdlProcessId Audit::create(const SdlProcessId& parent, const AuditParams& params,
                           unsigned periodMillis) {
  return startClusterProcess<Audit>([&] { return new Audit(parent, params, periodMillis); });
}

Audit::Audit(const SdlProcessId& parent, const AuditParams& params, unsigned periodMillis)
    : SdlThreadedProcess(myType, parent, false, nullptr, nullptr, CodeYellowTypeNone),
      m_Params(params),
      m_periodMillis(periodMillis) {
  if (!mInitialized) {
    initSdlStateMachine();
    mInitialized = true;
  }
}

// The start state accepts only the start signal; wait accepts the timer, the interval update and
// the stop request.
void Audit::initSdlStateMachine() {
  FSM.state(SdlState::start);
  FSM.input(SdlStartSig::myType.id);
  FSM.transition(&Audit::StartTransition, 1);
  FSM.state(wait);
  FSM.input(AuditTimer::myType.id);
  FSM.transition(&Audit::wait_AuditTimer, 1);
  FSM.input(UpdateAuditParams::myType.id);
  FSM.transition(&Audit::wait_UpdateAuditParams, 1);
  FSM.input(AuditStopReq::myType.id);
  FSM.transition(&Audit::wait_AuditStopReq, 1);
  FSM.definitionDone();
}

// The timer is armed once at start and again at the end of each audit run.
void Audit::startAuditTimer() { startTimer(m_timer, m_periodMillis); }

std::uint32_t Audit::getAuditInterval(SearchResult result) const {
  // Searching is aged like FileNotFound and Fail like Busy; any other result gets 0xFFFFFFFF.
  switch (result) {
    case Searching:
    case FileNotFound:
      return m_Params.getIntervalFNF();
    case Fail:
    case Busy:
      return m_Params.getIntervalBusy();
    case FileFound:
      return m_Params.getIntervalFileFound();
    default:
      return 0xFFFFFFFF;
  }
}

// The timestamp and the three intervals are taken together, so the whole run uses one time and one
// set of intervals.
AuditAppObject Audit::makeAuditAppObject() const {
  AuditAppObject context;
  ::gettimeofday(&context.tv, nullptr);
  context.intervalFileFound = getAuditInterval(FileFound);
  context.intervalFNF = getAuditInterval(FileNotFound);
  context.intervalBusy = getAuditInterval(Busy);
  return context;
}

void Audit::StartTransition(SdlSignal&) {
  startAuditTimer();
  nextState(wait);
}

void Audit::wait_AuditTimer(SdlSignal&) {
  const SDIScope scope("Audit::wait_AuditTimer", SDI_TFTP_SDL_APP);
  tracef(kDetail, "Auditing CRMDB.");
  AuditAppObject context = makeAuditAppObject();
  m_routeMap.Audit(&context);
  // exchange clears the flag and tests it in one step, so a change flagged after this point stays
  // set for the next run.
  if (ClusterRouteMapImpl::m_needPersist.exchange(false)) {
    m_routeMap.Persist();
  }
  startAuditTimer();
}

void Audit::wait_UpdateAuditParams(SdlSignal& signal) {
  const auto& update = static_cast<const UpdateAuditParams&>(signal);
  // Only the found-file interval follows the configuration; the other two keep their values.
  m_Params = AuditParams(update.auditParams.getIntervalFileFound(), m_Params.getIntervalFNF(),
                         m_Params.getIntervalBusy());
  tracef(kDetail, "File found audit interval set to [%d] months",
         static_cast<int>(m_Params.getIntervalFileFound() / kSecondsPerMonth));
}

void Audit::wait_AuditStopReq(SdlSignal&) {
  // The flag is read without clearing it, since the process stops right after.
  if (ClusterRouteMapImpl::m_needPersist) {
    m_routeMap.Persist();
  }
  AuditStopRsp answer;
  // The answer goes to the parent before stopProcess ends the process.
  output(answer, mkParent, kNormalPriority);
  stopProcess();
}
