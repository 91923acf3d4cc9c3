// Selects the inter-node links a process watches: one link when node and application are both
// non-zero, every link matching the non-zero one otherwise, every link when both are zero.
#pragma once

#include "runtime/SdlTypes.h"

struct SdlLinkId {
  SdlNodeId nodeId = 0;
  SdlAppId appId = 0;
};
