// This server's process-node id ("NULL" when it has none): the service's trace start-up sets it
// on the main thread before any other thread starts; the parameter queries bind it and the
// gateway files look their node up by it. Read by any thread after start-up.
#pragma once

#include <string>

inline std::string nodeId;
