// The service's map of pending bearer tokens (requestToTokenMap): an HTTP connection process
// enters a request's token under its transaction id before it passes the request on, the
// dynamic-file builder that answers looks it up, and the connection removes it when the answer
// arrives. Any thread; the map has its own read-write lock.
#pragma once

#include <string>

#include "servicecore/ThreadSafeMap.h"

using RequestTokenMap = ThreadSafeMap<unsigned long, std::string>;

// The one map of the process.
inline RequestTokenMap& requestToTokenMap() {
  static RequestTokenMap map;
  return map;
}
