// The fixed pool of TFTP request contexts: created on first use, grown to the serving limit plus
// one (the listen thread's spare) and by the finished requests still waiting for their release,
// capped at 5001 contexts, never shrunk. The listen thread
// draws; any thread (request workers, I/O workers, the clean-up thread, the configuration
// thread) returns. Thread-safe: one mutex guards the slots.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tftp {

struct CReqContext;

class MemPool {
 public:
  static constexpr unsigned kMaximumServingCount = 5000;

  // maximum gives how many contexts may be drawn besides the spare (the serving limit, plus the
  // finished requests not yet returned); onReturn runs for every context returned, before its
  // slot is freed (the server gives back a serving count still held there).
  MemPool(std::function<unsigned()> maximum, std::function<void(CReqContext&)> onReturn);
  ~MemPool();
  MemPool(const MemPool&) = delete;
  MemPool& operator=(const MemPool&) = delete;

  // A free context, or null when every context is drawn and the limit allows no more.
  [[nodiscard]] CReqContext* getFromMemPool();
  // Gives a drawn context back to its slot.
  void putToMemPool(CReqContext* context);
  // At shut-down: frees every context not drawn; drawn ones stay valid until returned.
  void MemFree();

  [[nodiscard]] unsigned serveCount() const;
  [[nodiscard]] unsigned inUse() const;

 private:
  struct MemPoolElement {
    std::unique_ptr<CReqContext> Buff;
    bool used = false;
  };
  // Caller holds m_lock.
  void MemAlloc(unsigned maximum);
  [[nodiscard]] unsigned cappedMaximum() const;

  const std::function<unsigned()> m_maximum;
  const std::function<void(CReqContext&)> m_onReturn;
  mutable std::mutex m_lock;
  std::vector<MemPoolElement> m_ElementArray;  // guarded by m_lock; slots 0..ServeCount-1
  unsigned ServeCount = 0;                     // guarded by m_lock
  unsigned nextAvail = 0;                      // guarded by m_lock
  bool m_freed = false;                        // guarded by m_lock
};

}  // namespace tftp
