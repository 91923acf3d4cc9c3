/*
 * Creates the owned queue: a ring for kMsgQueueCirc, a list for any other kind.
 */
#include "runtime/SdlMsgQueue.h"

#include "runtime/SdlMsgQueueCirc.h"
#include "runtime/SdlMsgQueueList.h"

void SdlMsgQueue::initSdlMsgQueue(SdlMsgQueueType type) {
  if (type == kMsgQueueCirc) {
    mQueue = std::make_unique<SdlMsgQueueCirc>();
  } else {
    mQueue = std::make_unique<SdlMsgQueueList>();
  }
}
