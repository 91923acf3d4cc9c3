// Scalar types, priorities and queue kinds shared by every part of the signal-process runtime
// (signals, process ids, state machines, queues). Plain values: usable from any thread.
#pragma once

#include <cstdint>

using SdlNodeId = std::uint32_t;
using SdlAppId = std::uint32_t;
using SdlProcessNumber = std::uint32_t;
using SdlProcessInstance = std::uint32_t;
using SdlSignalId = std::uint32_t;
using SdlStateId = std::uint32_t;
using SdlIdentifier = std::uint32_t;
using SdlSignalTagBase_TagId = std::uint32_t;
using SdlSignalSeq = std::uint32_t;
using SdlSignalName = const char*;
using SdlProcessName = const char*;
using SdlString = const char*;

// Queues serve a lower value first; 5 and any value outside 0..6 land in the lazy queue.
enum SignalPriority : std::int32_t {
  kDeletePriority = 0,
  kHighPriority = 1,
  kNormalPriority = 2,
  kLowPriority = 3,
  kLowestPriority = 4,
  kLazyPriority = 5,
  kDbUpdatePriority = 6,
};

enum SdlMsgQueueType {
  kMsgQueueList = 0,
  kMsgQueueCirc = 1,
  kMsgQueueUdp = 2,
  kMsgQueueTcp = 3,
  kMsgQueuePipe = 4,
};

// Pseudo signal id of a state's "every signal the table names" row.
inline constexpr SdlSignalId kAllSignals = 99999;
