// The process-wide hooks of one cluster process type (how the manager makes its children, how a
// per-cluster process makes its clients and raises its alarm): installed by the service at
// start-up, or by a test, and read by the processes on the router thread. One slot per hook type;
// install and read may come from different threads, so both take the slot's lock.
#pragma once

#include <mutex>
#include <utility>

template <class Hooks>
class InstalledHooks {
 public:
  static void install(Hooks hooks) {
    Slot& slot = theSlot();
    std::scoped_lock guard(slot.lock);
    slot.hooks = std::move(hooks);
  }

  // A copy of the installed hooks, with `fillDefaults(hooks)` filling in what was not installed
  // (the real children); it runs after the lock is released.
  template <class FillDefaults>
  [[nodiscard]] static Hooks current(FillDefaults fillDefaults) {
    Hooks hooks;
    {
      Slot& slot = theSlot();
      std::scoped_lock guard(slot.lock);
      hooks = slot.hooks;
    }
    fillDefaults(hooks);
    return hooks;
  }

 private:
  struct Slot {
    std::mutex lock;
    Hooks hooks;  // guarded by lock
  };
  static Slot& theSlot() {
    static Slot slot;
    return slot;
  }
};
