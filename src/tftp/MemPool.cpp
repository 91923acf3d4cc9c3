// The request-context pool: growth to the serving limit, the round-robin draw and the return.
#include "tftp/MemPool.h"

#include "platform/trace/SDITrace.h"
#include "tftp/CReqContext.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>

namespace tftp {
namespace {

constexpr auto kPool = SDI_TFTP_SERVE | SDI_LEVEL_DETAILED;
constexpr auto kPoolError = SDI_TFTP_SERVE | SDI_LEVEL_ERROR;

unsigned long threadId() { return static_cast<unsigned long>(::pthread_self()); }

}  // namespace

// The vector holds kMaximumServingCount + 1 slots, indices 0 to 5000. Each slot stays empty until
// MemAlloc fills it.
MemPool::MemPool(std::function<unsigned()> maximum, std::function<void(CReqContext&)> onReturn)
    : m_maximum(std::move(maximum)), m_onReturn(std::move(onReturn)) {
  // Every slot exists from the start, so a context's address never moves.
  m_ElementArray.resize(kMaximumServingCount + 1);
}

MemPool::~MemPool() = default;

// The value from the callback is capped at 5000, which is the highest slot index. This keeps
// MemAlloc inside the vector.
unsigned MemPool::cappedMaximum() const { return std::min(m_maximum(), kMaximumServingCount); }

void MemPool::MemAlloc(unsigned maximum) {
  tracef(kPool, "TID[%08lx] MemPool::MemAlloc() In, Serving(%d), MaximumServingCount(%d)",
         threadId(), ServeCount, maximum);
  // The loop fills slots from ServeCount up to maximum inclusive. For example, a first call with
  // maximum 10 fills slots 0 to 10, giving ServeCount 11: the limit plus one spare. When maximum
  // is below ServeCount, nothing is added. A slot that already holds a context keeps it.
  for (unsigned i = ServeCount; i <= maximum; ++i) {
    MemPoolElement& slot = m_ElementArray[i];
    if (!slot.Buff) {
      slot.Buff = std::make_unique<CReqContext>();
      slot.Buff->m_iMemID = static_cast<int>(i);
    }
    ++ServeCount;
  }
  tracef(kPool, "TID[%08lx] MemPool::MemAlloc() Out, Serving(%d), MaximumServingCount(%d)",
         threadId(), ServeCount, maximum);
}

CReqContext* MemPool::getFromMemPool() {
  std::scoped_lock lock(m_lock);
  if (m_freed) {
    return nullptr;
  }
  const unsigned maximum = cappedMaximum();
  if (ServeCount == 0) {
    MemAlloc(maximum);
  }
  // The first pass scans the slots that already exist. If all are drawn and the limit has grown to
  // at least ServeCount, the pool grows and a second pass runs. Example: with ServeCount 11 and
  // maximum 15, slots 11 to 15 join and ServeCount becomes 16. With maximum 10, null is returned.
  for (int pass = 0; pass < 2; ++pass) {
    for (unsigned n = 0; n < ServeCount; ++n) {
      const unsigned i = (nextAvail + n) % ServeCount;
      MemPoolElement& slot = m_ElementArray[i];
      if (!slot.used) {
        slot.used = true;
        // The next draw starts after this slot, so reuse goes round the pool.
        nextAvail = (i + 1) % ServeCount;
        tracef(kPool, "Element[%d], Buff[%p], used[%d]", i, static_cast<void*>(slot.Buff.get()), 1);
        return slot.Buff.get();
      }
    }
    if (maximum < ServeCount) {
      return nullptr;
    }
    // The limit was raised: the slots up to the new maximum join the pool.
    MemAlloc(maximum);
  }
  return nullptr;
}

void MemPool::putToMemPool(CReqContext* context) {
  if (context == nullptr) {
    return;
  }
  // m_iMemID is the slot index set by MemAlloc.
  const unsigned i = static_cast<unsigned>(context->m_iMemID);
  {
    std::scoped_lock lock(m_lock);
    MemPoolElement* slot = i < m_ElementArray.size() ? &m_ElementArray[i] : nullptr;
    if (slot == nullptr || slot->Buff.get() != context) {
      // After MemFree, a context that does not match its slot is only traced. Before MemFree, it
      // aborts the process.
      if (m_freed) {
        tracef(kPoolError,
               "TID[%08lx] ***** MemPool::putToMemPool(%p) called during shutdown, "
               "m_element[%d].Buff = [%p] *****",
               threadId(), static_cast<void*>(context), i,
               slot ? static_cast<void*>(slot->Buff.get()) : nullptr);
        return;
      }
      tracef(kPoolError,
             "TID[%08lx] MemPool::putToMemPool(%p) m_element[%d].Buff = [%p] NOT same as p",
             threadId(), static_cast<void*>(context), i,
             slot ? static_cast<void*>(slot->Buff.get()) : nullptr);
      std::abort();
    }
    if (!slot->used) {
      tracef(kPoolError,
             "TID[%08lx] MemPool::putToMemPool(%p) m_element[%d].used = [%d] NOT true, "
             "m_element[%d].Buff = [%p]",
             threadId(), static_cast<void*>(context), i, 0, i, static_cast<void*>(context));
    }
  }
  // The serving count is given back before the slot can be drawn again.
  m_onReturn(*context);
  // m_onReturn ran without the pool lock held. The slot stays marked used until this point, so it
  // cannot be drawn while the callback runs.
  std::scoped_lock lock(m_lock);
  m_ElementArray[i].used = false;
}

void MemPool::MemFree() {
  std::scoped_lock lock(m_lock);
  tracef(kPool, "MemPool::MemFree(%d)", ServeCount);
  for (unsigned i = 0; i < ServeCount; ++i) {
    // A drawn context may still be referenced by a thread that has not given it back.
    if (!m_ElementArray[i].used) {
      // Only contexts that are not drawn are freed. Drawn contexts stay in their slots, so a later
      // putToMemPool still finds a matching Buff.
      m_ElementArray[i].Buff.reset();
    }
  }
  ServeCount = 0;
  m_freed = true;
  tracef(kPool, "MemPool::MemFree(%d)", ServeCount);
}

unsigned MemPool::serveCount() const {
  std::scoped_lock lock(m_lock);
  return ServeCount;
}

unsigned MemPool::inUse() const {
  std::scoped_lock lock(m_lock);
  // The count covers all 5001 slots, not just those below ServeCount. Drawn contexts are therefore
  // still counted after MemFree sets ServeCount to 0.
  return static_cast<unsigned>(std::count_if(m_ElementArray.begin(), m_ElementArray.end(),
                                             [](const MemPoolElement& e) { return e.used; }));
}

}  // namespace tftp
