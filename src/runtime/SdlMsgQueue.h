// The seven-priority queue as its owners hold it: the router, each threaded process and the
// network service own one, of the kind SdlService::mSdlMsgQueueType names (ring for this
// service). Thread rules are those of SdlMsgQueueBase.
#pragma once

#include <memory>

#include "runtime/SdlMsgQueueBase.h"
#include "runtime/SdlTypes.h"

class SdlMsgQueue {
 public:
  explicit SdlMsgQueue(SdlMsgQueueType type) { initSdlMsgQueue(type); }

  // A ring queue for kMsgQueueCirc, a list queue for every other kind.
  void initSdlMsgQueue(SdlMsgQueueType type);
  SdlMsgQueueBase& queue() { return *mQueue; }
  const SdlMsgQueueBase& queue() const { return *mQueue; }

 private:
  std::unique_ptr<SdlMsgQueueBase> mQueue;
};
