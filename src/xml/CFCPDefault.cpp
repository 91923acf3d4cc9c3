// The latest feature version stamp and its lock.
#include "xml/CFCPDefault.h"

#include <mutex>

namespace {

std::mutex stampLock;
std::string m_latestVStamp;  // guarded by stampLock

}  // namespace

std::string CFCPDefault::latestVStamp() {
  std::scoped_lock guard(stampLock);
  return m_latestVStamp;
}

void CFCPDefault::setLatestVStamp(const std::string& stamp) {
  std::scoped_lock guard(stampLock);
  m_latestVStamp = stamp;
}
