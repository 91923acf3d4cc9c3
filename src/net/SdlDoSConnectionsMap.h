// The connection-rate guard: per remote address, what reached a listener (connections) or a
// connection (bytes or datagrams) within a time window, refusing an address past its allowance
// while SdlNetworkService::mDoSFlag is on. A handle shares its data with the listener and every
// connection accepted from it; each operation holds the data's own mutex. Any thread.
#pragma once

#include <netinet/in.h>
#include <sys/time.h>

#include <ace/INET_Addr.h>

#include <map>
#include <memory>
#include <mutex>

#include "runtime/SdlProcessId.h"

struct DoSConnectionRecord {
  timeval lastAttempt{};
  unsigned count = 0;
  unsigned attempts = 0;
  bool clear = false;
  bool alarm = true;
};

// Orders peers by family, then address; port, flow label and scope play no part.
struct dosipv6cmp {
  bool operator()(const sockaddr_in6& a, const sockaddr_in6& b) const;
};

struct DoSConnectionsData {
  SdlProcessId mOwner;
  unsigned mInterval = 0;
  unsigned mConnsAllowed = 0;
  bool mReset = false;
  unsigned mMaxMapSize = 0;
  std::mutex mMapMutex;
  std::map<sockaddr_in6, DoSConnectionRecord, dosipv6cmp> mDoSConnectionsMap;  // guarded
};

class SdlDoSConnectionsMap {
 public:
  // False, with nothing changed, when the handle already holds data.
  bool createDoSData(const SdlProcessId& owner, unsigned interval, unsigned allowed, bool reset,
                     unsigned maxMapSize);
  // Counts the check; true when the address is admitted. `alarmed` (may be null) is set on the
  // first refusal of a window.
  bool checkAddr(const ACE_INET_Addr& remote, unsigned units, bool* alarmed);
  bool checkAddr(const ACE_INET_Addr& remote, bool* alarmed) {
    return checkAddr(remote, 1, alarmed);
  }
  void removeAddr(const char* addressText, int family);
  void ignoreAddr(const char* addressText, int family);

  bool hasData() const { return mpDoSConnectionsData != nullptr; }
  // Records held (for tests and diagnostics).
  size_t size() const;

 private:
  std::shared_ptr<DoSConnectionsData> mpDoSConnectionsData;
};
