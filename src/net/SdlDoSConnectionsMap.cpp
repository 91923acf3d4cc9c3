// Counting and refusing peers of a listener or a connection.
#include "net/SdlDoSConnectionsMap.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "net/SdlNetworkService.h"
#include "runtime/SdlService.h"
#include "runtime/SdlSystemLog.h"

namespace {

// The key ignores the port. An IPv4 address is copied whole, and its port is zeroed through
// sockaddr_in, whose port field overlays sin6_port. An IPv6 key keeps only family and address, so
// flow label and scope stay zero.
sockaddr_in6 keyOf(const void* addr, int family) {
  sockaddr_in6 key{};
  if (family == AF_INET) {
    std::memcpy(&key, addr, sizeof(sockaddr_in));
  } else {
    const auto* in6 = static_cast<const sockaddr_in6*>(addr);
    key.sin6_family = AF_INET6;
    key.sin6_addr = in6->sin6_addr;
  }
  reinterpret_cast<sockaddr_in*>(&key)->sin_port = 0;
  return key;
}

// A null text is replaced before inet_pton; text that does not parse leaves the address zero.
sockaddr_in6 keyOfText(const char* text, int family) {
  sockaddr_in6 key{};
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&key);
    in->sin_family = AF_INET;
    inet_pton(AF_INET, text != nullptr ? text : "", &in->sin_addr);
  } else {
    key.sin6_family = AF_INET6;
    inet_pton(AF_INET6, text != nullptr ? text : "", &key.sin6_addr);
  }
  return key;
}

void errorLine(const char* text) {
  if (SdlService::sdlSystemLog != nullptr) {
    SdlService::sdlSystemLog->sdlErrorTrace(text, nullptr, nullptr);
  }
}

}  // namespace

bool dosipv6cmp::operator()(const sockaddr_in6& a, const sockaddr_in6& b) const {
  if (a.sin6_family != b.sin6_family) {
    return a.sin6_family < b.sin6_family;
  }
  if (a.sin6_family == AF_INET) {
    const auto& a4 = reinterpret_cast<const sockaddr_in&>(a);
    const auto& b4 = reinterpret_cast<const sockaddr_in&>(b);
    return ntohl(a4.sin_addr.s_addr) < ntohl(b4.sin_addr.s_addr);
  }
  return std::memcmp(&a.sin6_addr, &b.sin6_addr, sizeof a.sin6_addr) < 0;
}

// Shared through the handle's pointer, so copies made afterwards see the same table.
bool SdlDoSConnectionsMap::createDoSData(const SdlProcessId& owner, unsigned interval,
                                         unsigned allowed, bool reset, unsigned maxMapSize) {
  if (mpDoSConnectionsData) {
    return false;
  }
  auto data = std::make_shared<DoSConnectionsData>();
  data->mOwner = owner;
  data->mInterval = interval;
  data->mConnsAllowed = allowed;
  data->mReset = reset;
  data->mMaxMapSize = maxMapSize;
  mpDoSConnectionsData = std::move(data);
  return true;
}

bool SdlDoSConnectionsMap::checkAddr(const ACE_INET_Addr& remote, unsigned units, bool* alarmed) {
  timeval now{};
  gettimeofday(&now, nullptr);
  if (alarmed != nullptr) {
    *alarmed = false;
  }
  DoSConnectionsData* data = mpDoSConnectionsData.get();
  if (data == nullptr) {
    return true;
  }
  std::scoped_lock guard(data->mMapMutex);
  auto& table = data->mDoSConnectionsMap;
  // A full table is emptied entirely rather than trimmed, and every peer starts over.
  if (data->mMaxMapSize != 0 && table.size() >= data->mMaxMapSize) {
    char text[128];
    std::snprintf(text, sizeof text, "DoSConnectionsMap at limit size = %zu. clearing..",
                  table.size());
    errorLine(text);
    table.clear();
  }
  DoSConnectionRecord& record = table[keyOf(remote.get_addr(), remote.get_type())];
  // The first check of an address creates its record and is always admitted.
  if (record.count == 0) {
    record.count = 1;
    record.attempts = units;
    record.lastAttempt = now;
    return true;
  }
  // With the global flag off, or after ignoreAddr, checks are only counted.
  if (!SdlNetworkService::mDoSFlag.load() || record.clear) {
    ++record.count;
    return true;
  }
  const long long elapsedMs = (now.tv_sec - record.lastAttempt.tv_sec) * 1000LL +
                              (now.tv_usec - record.lastAttempt.tv_usec) / 1000;
  const auto elapsed = static_cast<std::int32_t>(elapsedMs);
  // With interval 1000 ms, a check 1200 ms after the window start opens a new window and re-arms
  // the alarm. A negative elapsed time converts to a large unsigned value and also opens one.
  if (static_cast<std::uint32_t>(elapsed) >= data->mInterval) {
    record.alarm = true;
    record.attempts = units;
    record.lastAttempt = now;
    ++record.count;
    return true;
  }
  // With allowed 5 and units 1, checks are admitted until attempts reaches 5 within the window;
  // allowed 0 refuses every repeat inside it.
  if (data->mConnsAllowed != 0 && record.attempts < data->mConnsAllowed) {
    record.attempts += units;
    ++record.count;
    return true;
  }
  // The refusal is logged and reported once per window; the alarm re-arms only when a new window
  // opens.
  if (record.alarm) {
    char address[64] = "";
    remote.get_host_addr(address, sizeof address);
    char text[256];
    if (data->mConnsAllowed == 0) {
      std::snprintf(text, sizeof text, "Potential DoS Attacker %s (%d:0)", address, elapsed);
    } else {
      std::snprintf(text, sizeof text, "Potential DoS Attacker %s (%d:%u)", address, elapsed,
                    record.attempts);
    }
    errorLine(text);
    if (alarmed != nullptr) {
      *alarmed = true;
    }
    record.alarm = false;
  }
  // With reset on, each refusal restarts the window, so the address must stay quiet for a whole
  // interval.
  if (data->mReset) {
    record.lastAttempt = now;
  }
  return false;
}

void SdlDoSConnectionsMap::removeAddr(const char* addressText, int family) {
  DoSConnectionsData* data = mpDoSConnectionsData.get();
  if (data == nullptr) {
    return;
  }
  std::scoped_lock guard(data->mMapMutex);
  auto it = data->mDoSConnectionsMap.find(keyOfText(addressText, family));
  // Each removal undoes one counted check; the record disappears at zero.
  if (it != data->mDoSConnectionsMap.end() && --it->second.count == 0) {
    data->mDoSConnectionsMap.erase(it);
  }
}

void SdlDoSConnectionsMap::ignoreAddr(const char* addressText, int family) {
  DoSConnectionsData* data = mpDoSConnectionsData.get();
  if (data == nullptr) {
    return;
  }
  std::scoped_lock guard(data->mMapMutex);
  auto it = data->mDoSConnectionsMap.find(keyOfText(addressText, family));
  if (it != data->mDoSConnectionsMap.end()) {
    // Marks the address so later checks are only counted.
    it->second.clear = true;
  }
}

size_t SdlDoSConnectionsMap::size() const {
  DoSConnectionsData* data = mpDoSConnectionsData.get();
  if (data == nullptr) {
    return 0;
  }
  std::scoped_lock guard(data->mMapMutex);
  return data->mDoSConnectionsMap.size();
}
