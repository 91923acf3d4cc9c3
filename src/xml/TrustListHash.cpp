// The trust-list hash text and its lock.
#include "xml/TrustListHash.h"

#include "servicecore/RWLock.h"

namespace {

RWLock trustListHashLock;
std::string trustListHash;  // guarded by trustListHashLock

}  // namespace

std::string TrustListHash::get() {
  RWLockReadGuard read(trustListHashLock);
  return trustListHash;
}

void TrustListHash::set(const std::string& hash) {
  RWLockWriteGuard write(trustListHashLock);
  trustListHash = hash;
}
