// The holder of the process's trace objects, one per configuration instance id (SDI_CIID_APP 0
// to SDI_CIID_DNTRACELOG 5). Every caller of the trace library and the library itself ask it
// for a trace object; the service's entry point installs its own instance 0 with install().
// instance() reads without a lock when the object exists; creation and installation take `cs`.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/trace/SDIBase.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SingletonDestroyer.h"

template <class T>
class SDIGOFSingleton;

template <>
class SDIGOFSingleton<SDIBase> {
 public:
  // The trace object of `id`; instance 0 (created on first use: no name, level 0) for an id out
  // of range or without an object of its own. Never null.
  static SDIBase* instance(int id = SDI_CIID_APP);

  // Makes `object` the trace object of `id`, owned by the holder until exit, and clears the
  // slot's destroyed mark. Returns the object it replaces (the caller decides when it may be
  // deleted: other threads may still hold it), or `object` itself when `id` is out of range.
  static std::unique_ptr<SDIBase> install(int id, std::unique_ptr<SDIBase> object);

  // At exit the destroyers run from entry 5 down to 0: each deletes its object, clears the slot
  // and sets the slot's destroyed mark to 1.
  static std::atomic<SDIBase*> instances[SDI_CIID_COUNT];
  static std::atomic<int> instDestroyed[SDI_CIID_COUNT];
  static SingletonDestroyer<SDIBase> destroyer[SDI_CIID_COUNT];  // guarded by cs
  static std::recursive_mutex cs;

 private:
  static bool usable(int id);
};
