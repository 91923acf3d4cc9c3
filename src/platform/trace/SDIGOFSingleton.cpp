// Storage and look-up of the per-instance-id trace objects; the fast path reads the atomic slots
// without a lock, creation and installation hold `cs`.
#include "platform/trace/SDIGOFSingleton.h"

std::atomic<SDIBase*> SDIGOFSingleton<SDIBase>::instances[SDI_CIID_COUNT] = {};
std::atomic<int> SDIGOFSingleton<SDIBase>::instDestroyed[SDI_CIID_COUNT] = {};
std::recursive_mutex SDIGOFSingleton<SDIBase>::cs;
// Defined after the slots so that it is destroyed first, while the slots still exist.
SingletonDestroyer<SDIBase> SDIGOFSingleton<SDIBase>::destroyer[SDI_CIID_COUNT];

bool SDIGOFSingleton<SDIBase>::usable(int id) {
  return id >= 0 && id < SDI_CIID_COUNT &&
         instances[id].load(std::memory_order_acquire) != nullptr &&
         instDestroyed[id].load(std::memory_order_acquire) == 0;
}

SDIBase* SDIGOFSingleton<SDIBase>::instance(int id) {
  if (usable(id)) {
    return instances[id].load(std::memory_order_acquire);
  }
  std::scoped_lock guard(cs);
  if (!usable(SDI_CIID_APP)) {
    auto* created = new SDIBase(nullptr, SDI_LEVEL_NONE);
    // A destroyed instance 0 was deleted by its destroyer already; nothing to release here.
    destroyer[SDI_CIID_APP].release();
    destroyer[SDI_CIID_APP].set(created, &instances[SDI_CIID_APP], &instDestroyed[SDI_CIID_APP]);
    instDestroyed[SDI_CIID_APP].store(0, std::memory_order_release);
    instances[SDI_CIID_APP].store(created, std::memory_order_release);
  }
  const int chosen = id > SDI_CIID_APP && usable(id) ? id : SDI_CIID_APP;
  return instances[chosen].load(std::memory_order_acquire);
}

std::unique_ptr<SDIBase> SDIGOFSingleton<SDIBase>::install(int id,
                                                           std::unique_ptr<SDIBase> object) {
  if (id < 0 || id >= SDI_CIID_COUNT || object == nullptr) {
    return object;
  }
  std::scoped_lock guard(cs);
  std::unique_ptr<SDIBase> previous(destroyer[id].release());
  SDIBase* installed = object.release();
  destroyer[id].set(installed, &instances[id], &instDestroyed[id]);
  instDestroyed[id].store(0, std::memory_order_release);
  instances[id].store(installed, std::memory_order_release);
  return previous;
}
